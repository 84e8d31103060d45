// Process entry: the locale gate, the record unlock, then the mode chosen by the
// program's own path.
#include <windows.h>

#include "installer/installer_window.h"
#include "startup/deployment.h"
#include "startup/locale_gate.h"
#include "startup/setup_record.h"
#include "uninstaller/uninstaller_window.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                   int showCommand) {
  int blocked = IsBlockedLocale(LocaleBlockRussian | LocaleBlockThai | LocaleBlockChinese |
                                LocaleBlockArabic);

  // A refused container leaves the record as stored; start-up goes on regardless.
  UnlockSetupRecord(&TheSetupRecord);

  char ModulePath[256];
  DWORD length = GetModuleFileNameA(nullptr, ModulePath, sizeof ModulePath);
  if (length >= sizeof ModulePath) length = sizeof ModulePath - 1;
  ModulePath[length] = '\0';  // older systems leave a cut path unterminated

  int uninstall = FindNoCase(ModulePath, "uninst") != 0;
  // Without switches this reads nothing and the run is the interactive one.
  int early = StartDeployment(commandLine, uninstall ? UninstallerSwitches : InstallerSwitches,
                              ModulePath, blocked);
  if (early >= 0) return early;
  if (blocked != 0) return 0;  // silently, as the gate always has

  if (uninstall) return UninstallerMain(instance, previousInstance, commandLine, showCommand);
  return RunInstaller(instance, previousInstance, commandLine, showCommand);
}
