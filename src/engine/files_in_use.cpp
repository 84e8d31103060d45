#include "engine/files_in_use.h"

#include <windows.h>

#include <cstring>

#include "platform/unicode_text.h"

namespace {

// The Restart Manager's types, as its header declares them; the DLL is only
// loaded at run time, so that the program still starts on systems without it.
constexpr int RmSessionKeyChars = 32 + 1;
constexpr int RmAppNameChars = 255 + 1;
constexpr int RmServiceNameChars = 63 + 1;

struct RmUniqueProcess {
  DWORD processId;
  FILETIME processStartTime;
};

struct RmProcessInfo {
  RmUniqueProcess process;
  WCHAR appName[RmAppNameChars];
  WCHAR serviceShortName[RmServiceNameChars];
  int applicationType;
  ULONG appStatus;
  DWORD terminalServicesSessionId;
  BOOL restartable;
};

typedef DWORD(WINAPI* RmStartSessionFn)(DWORD*, DWORD, WCHAR*);
typedef DWORD(WINAPI* RmRegisterResourcesFn)(DWORD, UINT, const WCHAR**, UINT, RmUniqueProcess*, UINT,
                                             const WCHAR**);
typedef DWORD(WINAPI* RmGetListFn)(DWORD, UINT*, UINT*, RmProcessInfo*, DWORD*);
typedef DWORD(WINAPI* RmEndSessionFn)(DWORD);

struct RestartManager {
  RmStartSessionFn start;
  RmRegisterResourcesFn registerResources;
  RmGetListFn getList;
  RmEndSessionFn end;
};

// The Restart Manager from the system folder, or false where there is none.
bool LoadRestartManager(RestartManager* rm) {
  char path[MAX_PATH];
  UINT length = GetSystemDirectoryA(path, MAX_PATH);
  const char name[] = "\\RSTRTMGR.DLL";
  if (length == 0 || length + sizeof name > MAX_PATH) return false;
  memcpy(path + length, name, sizeof name);
  HMODULE library = LoadLibraryA(path);  // stays loaded for the run
  if (library == nullptr) return false;
  rm->start = reinterpret_cast<RmStartSessionFn>(reinterpret_cast<void*>(GetProcAddress(library, "RmStartSession")));
  rm->registerResources = reinterpret_cast<RmRegisterResourcesFn>(
      reinterpret_cast<void*>(GetProcAddress(library, "RmRegisterResources")));
  rm->getList = reinterpret_cast<RmGetListFn>(reinterpret_cast<void*>(GetProcAddress(library, "RmGetList")));
  rm->end = reinterpret_cast<RmEndSessionFn>(reinterpret_cast<void*>(GetProcAddress(library, "RmEndSession")));
  return rm->start != nullptr && rm->registerResources != nullptr && rm->getList != nullptr && rm->end != nullptr;
}

}  // namespace

bool FindFileHolder(const char* path, char* name, bool utf8) {
  name[0] = '\0';
  RestartManager rm;
  if (!LoadRestartManager(&rm)) return false;
  WCHAR widePath[MAX_PATH];
  if (utf8 ? Utf8ToUtf16(path, strlen(path), reinterpret_cast<uint16_t*>(widePath), MAX_PATH, nullptr) != TextStatus::Ok
           : MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, MAX_PATH) == 0)
    return false;
  DWORD session = 0;
  WCHAR key[RmSessionKeyChars] = {};
  if (rm.start(&session, 0, key) != ERROR_SUCCESS) return false;
  bool found = false;
  const WCHAR* files[1] = {widePath};
  // A few holders at most are named; the first with a name is enough.
  RmProcessInfo holders[4];
  UINT needed = 0;
  UINT count = sizeof holders / sizeof holders[0];
  DWORD reasons = 0;
  if (rm.registerResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
    // With more holders than slots the list is not filled: the holder stays unnamed.
    if (rm.getList(session, &needed, &count, holders, &reasons) == ERROR_SUCCESS) {
      for (UINT i = 0; i < count && !found; ++i) {
        holders[i].appName[RmAppNameChars - 1] = 0;
        found = holders[i].appName[0] != 0 &&
                WideCharToMultiByte(CP_ACP, 0, holders[i].appName, -1, name, FileHolderNameSize, nullptr,
                                    nullptr) > 0;
      }
    }
  }
  rm.end(session);
  if (!found) name[0] = '\0';
  return found;
}

bool DeleteAtRestart(const char* path) {
  typedef BOOL(WINAPI * MoveFileExFn)(const char*, const char*, DWORD);
  auto moveLater = reinterpret_cast<MoveFileExFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("KERNEL32.DLL"), "MoveFileExA")));
  return moveLater != nullptr && moveLater(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}
