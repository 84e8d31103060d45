// Process entry: the locale gate, the record unlock, then the mode chosen by the
// program's own path.
#include <windows.h>

#include "installer/installer_window.h"
#include "platform/own_path.h"
#include "startup/deployment.h"
#include "startup/locale_gate.h"
#include "startup/setup_record.h"
#include "uninstaller/uninstaller_window.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                   int showCommand) {
  bool blocked = IsBlockedLocale(LocaleBlockRussian | LocaleBlockThai | LocaleBlockChinese |
                                LocaleBlockArabic);

  // A refused container leaves the record as stored; start-up goes on regardless.
  UnlockSetupRecord(&WritableProgramRecord());

  // A path that does not fit stays empty rather than cut: the run is then the
  // installer's, which cannot open its own file and says so.
  char ModulePath[PathCapacity];
  OwnProgramPath(ModulePath);

  bool uninstall = FindNoCase(ModulePath, "uninst") != 0;
  // Without switches this reads nothing and the run is the interactive one.
  int early = StartDeployment(commandLine, uninstall ? UninstallerSwitches : InstallerSwitches,
                              ModulePath, blocked);
  if (early >= 0) return early;
  if (blocked) return 0;  // silently, as the gate always has

  if (uninstall) return UninstallerMain(instance, previousInstance, commandLine, showCommand);
  return RunInstaller(instance, previousInstance, commandLine, showCommand);
}
