// Process entry: the locale gate, the record unlock, the publisher block, then
// the mode chosen by the program's own path.
#include <windows.h>

#include "installer/installer_window.h"
#include "platform/own_path.h"
#include "resource_ids.h"
#include "startup/deployment.h"
#include "startup/locale_gate.h"
#include "startup/publisher_block.h"
#include "startup/setup_record.h"
#include "uninstaller/uninstaller_window.h"

namespace {

// Takes the publisher block of the program's resources. A missing, damaged or
// wrongly sized block leaves the build-time values in use.
void LoadPublisherBlock() {
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(IDR_PUBLISHER_BLOCK), RT_RCDATA);
  HGLOBAL loaded = found != nullptr ? LoadResource(nullptr, found) : nullptr;
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes != nullptr) UseProgramPublisherBlock(static_cast<const uint8_t*>(bytes), SizeofResource(nullptr, found));
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                   int showCommand) {
  bool blocked = IsBlockedLocale(LocaleBlockRussian | LocaleBlockThai | LocaleBlockChinese |
                                LocaleBlockArabic);

  // A refused container leaves the record as stored; start-up goes on regardless.
  UnlockSetupRecord(&WritableProgramRecord());
  LoadPublisherBlock();

  // A path that does not fit stays empty rather than cut: the run is then the
  // installer's, which cannot open its own file and says so.
  char ModulePath[PathCapacity];
  OwnProgramPath(ModulePath);

  bool uninstall = SelectsUninstaller(ModulePath);
  // Without switches this reads nothing and the run is the interactive one.
  int early = StartDeployment(commandLine, uninstall ? UninstallerSwitches : InstallerSwitches,
                              ModulePath, blocked);
  if (early >= 0) return early;
  if (blocked) return 0;  // silently, as the gate always has

  if (uninstall) return UninstallerMain(instance, previousInstance, commandLine, showCommand);
  return RunInstaller(instance, previousInstance, commandLine, showCommand);
}
