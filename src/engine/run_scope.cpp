#include "engine/run_scope.h"

#include <cstdio>
#include <cstring>

#include "archive/file_table.h"
#include "engine/registry_folder.h"
#include "startup/setup_record.h"

namespace {

struct RunScopeState {
  RunScope scope = RunScope::PerMachine;
  bool commonShortcuts = false;
} run;

// The Administrators group's SID: SECURITY_NT_AUTHORITY, 32, 544.
constexpr DWORD BuiltinDomainRid = 32;
constexpr DWORD AdminsAliasRid = 544;
// TOKEN_INFORMATION_CLASS TokenElevation, for headers that predate it.
constexpr int TokenElevationClass = 20;
// KF_FLAG_CREATE, CSIDL_LOCAL_APPDATA and CSIDL_FLAG_CREATE, for the same headers.
constexpr DWORD KnownFolderCreate = 0x00008000;
constexpr int LocalAppDataFolder = 0x001c;
constexpr int FolderCreate = 0x8000;
// The system's folder for per-user programs (FOLDERID_UserProgramFiles).
const GUID UserProgramFilesId = {0x5cd7aee2, 0x2219, 0x4a67, {0xb8, 0x5d, 0x6c, 0x9c, 0xe1, 0x56, 0x60, 0xcb}};
const char ShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char ProgramsSubfolder[] = "\\Programs";

// A system DLL's export. A DLL not yet loaded is loaded by its full path in
// the system folder, so that one of that name beside a downloaded setup is
// never used; it stays loaded for the run.
FARPROC Export(const char* module, const char* name) {
  HMODULE loaded = GetModuleHandleA(module);
  if (loaded == nullptr) {
    char path[MAX_PATH];
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    int added = snprintf(path + length, MAX_PATH - length, "\\%s", module);
    if (added < 0 || added >= static_cast<int>(MAX_PATH - length)) return nullptr;
    loaded = LoadLibraryA(path);
  }
  return loaded != nullptr ? GetProcAddress(loaded, name) : nullptr;
}

template <typename Fn>
Fn ExportAs(const char* module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(Export(module, name)));
}

// The elevation the token says (Vista and later); false when it cannot say.
bool TokenSaysElevated(bool* elevated) {
  typedef BOOL(WINAPI * OpenTokenFn)(HANDLE, DWORD, PHANDLE);
  typedef BOOL(WINAPI * TokenInfoFn)(HANDLE, int, void*, DWORD, DWORD*);
  auto openToken = ExportAs<OpenTokenFn>("ADVAPI32.DLL", "OpenProcessToken");
  auto tokenInfo = ExportAs<TokenInfoFn>("ADVAPI32.DLL", "GetTokenInformation");
  if (openToken == nullptr || tokenInfo == nullptr) return false;
  HANDLE token;
  if (!openToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD value = 0, size = 0;
  bool known = tokenInfo(token, TokenElevationClass, &value, sizeof value, &size) != 0;
  CloseHandle(token);
  *elevated = value != 0;
  return known;
}

// Membership of the Administrators group (Windows 2000 to XP); false when it
// cannot be asked.
bool AdministratorsMember(bool* member) {
  typedef BOOL(WINAPI * AllocateSidFn)(PSID_IDENTIFIER_AUTHORITY, BYTE, DWORD, DWORD, DWORD, DWORD, DWORD,
                                       DWORD, DWORD, DWORD, PSID*);
  typedef BOOL(WINAPI * MembershipFn)(HANDLE, PSID, PBOOL);
  typedef PVOID(WINAPI * FreeSidFn)(PSID);
  auto allocateSid = ExportAs<AllocateSidFn>("ADVAPI32.DLL", "AllocateAndInitializeSid");
  auto membership = ExportAs<MembershipFn>("ADVAPI32.DLL", "CheckTokenMembership");
  auto freeSid = ExportAs<FreeSidFn>("ADVAPI32.DLL", "FreeSid");
  if (allocateSid == nullptr || membership == nullptr || freeSid == nullptr) return false;
  SID_IDENTIFIER_AUTHORITY nt = {SECURITY_NT_AUTHORITY};
  PSID admins = nullptr;
  if (!allocateSid(&nt, 2, BuiltinDomainRid, AdminsAliasRid, 0, 0, 0, 0, 0, 0, &admins)) return false;
  BOOL isMember = FALSE;
  bool known = membership(nullptr, admins, &isMember) != 0;
  freeSid(admins);
  *member = isMember != FALSE;
  return known;
}

// A wide path in the ANSI code page into dir; false when it does not fit or a
// character has no ANSI form (the path would name another folder).
bool AnsiPath(const wchar_t* wide, char* dir, size_t size) {
  BOOL lossy = FALSE;
  int length = WideCharToMultiByte(CP_ACP, 0, wide, -1, dir, static_cast<int>(size), nullptr, &lossy);
  if (length == 0 || lossy) {
    dir[0] = '\0';
    return false;
  }
  return true;
}

// The system's own folder for per-user programs (Windows 7 and later).
bool KnownUserProgramFiles(char* dir, size_t size) {
  typedef HRESULT(WINAPI * KnownFolderFn)(const GUID&, DWORD, HANDLE, wchar_t**);
  typedef void(WINAPI * TaskFreeFn)(void*);
  auto knownFolder = ExportAs<KnownFolderFn>("SHELL32.DLL", "SHGetKnownFolderPath");
  auto taskFree = ExportAs<TaskFreeFn>("OLE32.DLL", "CoTaskMemFree");
  if (knownFolder == nullptr || taskFree == nullptr) return false;
  wchar_t* path = nullptr;
  HRESULT result = knownFolder(UserProgramFilesId, KnownFolderCreate, nullptr, &path);
  bool found = SUCCEEDED(result) && path != nullptr && AnsiPath(path, dir, size);
  taskFree(path);  // null is allowed
  return found && dir[0] != '\0';
}

// The local application data folder + "\Programs", made when missing.
bool LocalProgramsFolder(char* dir, size_t size) {
  char base[MAX_PATH];
  if (!SystemFolderPath(LocalAppDataFolder | FolderCreate, base, sizeof base) &&
      !ReadFolderValue(HKEY_CURRENT_USER, ShellFoldersKey, "Local AppData", base, sizeof base))
    return false;
  int length = snprintf(dir, size, "%s%s", base, ProgramsSubfolder);
  if (length < 0 || static_cast<size_t>(length) >= size) {
    dir[0] = '\0';
    return false;
  }
  CreateDirectoryA(dir, nullptr);  // an existing folder is no error
  return true;
}

}  // namespace

bool SystemFolderPath(int folder, char* dir, size_t size) {
  typedef HRESULT(WINAPI * FolderPathFn)(HWND, int, HANDLE, DWORD, char*);
  auto folderPath = ExportAs<FolderPathFn>("SHELL32.DLL", "SHGetFolderPathA");
  char path[MAX_PATH];
  if (folderPath == nullptr || FAILED(folderPath(nullptr, folder, nullptr, 0, path)) || path[0] == '\0')
    return false;
  int length = snprintf(dir, size, "%s", path);
  return length > 0 && static_cast<size_t>(length) < size;
}

namespace {

typedef BOOL(WINAPI * OpenTokenFn)(HANDLE, DWORD, PHANDLE);
typedef BOOL(WINAPI * DuplicateFn)(HANDLE, DWORD, LPSECURITY_ATTRIBUTES, SECURITY_IMPERSONATION_LEVEL, TOKEN_TYPE,
                                   PHANDLE);
typedef BOOL(WINAPI * TokenInfoFn)(HANDLE, int, void*, DWORD, DWORD*);
typedef BOOL(WINAPI * StartFn)(HANDLE, DWORD, const wchar_t*, wchar_t*, DWORD, void*, const wchar_t*, STARTUPINFOW*,
                               PROCESS_INFORMATION*);
// TOKEN_INFORMATION_CLASS TokenLinkedToken, for headers that predate it.
constexpr int TokenLinkedTokenClass = 19;

// The token of the shell's process (Explorer's): the desktop's user as that
// user signed in. Null without a shell.
HANDLE ShellToken(OpenTokenFn openToken) {
  typedef HWND(WINAPI * ShellWindowFn)();
  auto shellWindow = ExportAs<ShellWindowFn>("USER32.DLL", "GetShellWindow");
  HWND shell = shellWindow != nullptr ? shellWindow() : nullptr;
  DWORD shellId = 0;
  if (shell == nullptr || GetWindowThreadProcessId(shell, &shellId) == 0 || shellId == 0) return nullptr;
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, shellId);
  if (process == nullptr) return nullptr;
  HANDLE token = nullptr;
  if (!openToken(process, TOKEN_DUPLICATE, &token)) token = nullptr;
  CloseHandle(process);
  return token;
}

// The limited token the system linked to this run's raised one. Null when there is none.
HANDLE LinkedLimitedToken(OpenTokenFn openToken) {
  auto tokenInfo = ExportAs<TokenInfoFn>("ADVAPI32.DLL", "GetTokenInformation");
  HANDLE own = nullptr;
  if (tokenInfo == nullptr || !openToken(GetCurrentProcess(), TOKEN_QUERY, &own)) return nullptr;
  HANDLE linked = nullptr;
  DWORD size = 0;
  if (!tokenInfo(own, TokenLinkedTokenClass, &linked, sizeof linked, &size)) linked = nullptr;
  CloseHandle(own);
  return linked;
}

}  // namespace

bool StartAsDesktopUser(const char* command) {
  auto openToken = ExportAs<OpenTokenFn>("ADVAPI32.DLL", "OpenProcessToken");
  auto duplicate = ExportAs<DuplicateFn>("ADVAPI32.DLL", "DuplicateTokenEx");
  auto start = ExportAs<StartFn>("ADVAPI32.DLL", "CreateProcessWithTokenW");
  if (openToken == nullptr || duplicate == nullptr || start == nullptr) return false;
  wchar_t wide[1024];
  if (MultiByteToWideChar(CP_ACP, 0, command, -1, wide, sizeof wide / sizeof wide[0]) == 0) return false;
  // The shell's user first; without a shell, this run's own limited token.
  HANDLE token = ShellToken(openToken);
  if (token == nullptr) token = LinkedLimitedToken(openToken);
  if (token == nullptr) return false;
  HANDLE primary = nullptr;
  bool started = false;
  if (duplicate(token, TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT |
                           TOKEN_ADJUST_SESSIONID,
                nullptr, SecurityImpersonation, TokenPrimary, &primary)) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION run = {};
    started = start(primary, 0, nullptr, wide, 0, nullptr, nullptr, &startup, &run) != 0;
    if (started) {
      CloseHandle(run.hThread);
      CloseHandle(run.hProcess);
    }
    CloseHandle(primary);
  }
  CloseHandle(token);
  return started;
}

void SetRunScope(RunScope scope, bool commonShortcuts) {
  run.scope = scope;
  run.commonShortcuts = commonShortcuts;
}

RunScope CurrentRunScope() { return run.scope; }

HKEY UninstallRoot() { return run.scope == RunScope::PerUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

const char* UninstallRootName() { return run.scope == RunScope::PerUser ? "HKCU" : "HKLM"; }

bool CommonShortcuts() { return run.commonShortcuts; }

ScopeSetting SetupScopeSetting(bool* defaultPerUser) {
  *defaultPerUser = false;
  TableMarker marker;
  if (ReadTableMarker(ProgramRecord().formatMarker, &marker) != MarkerKind::Table) return ScopeSetting::Machine;
  *defaultPerUser = (marker.flags & MarkerDefaultPerUser) != 0;
  switch (marker.flags & MarkerScopeMask) {
    case MarkerScopeUser: return ScopeSetting::User;
    case MarkerScopeEither: return ScopeSetting::Either;
    default: return ScopeSetting::Machine;
  }
}

bool IsNtFamily() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

bool HoldsAdministratorRights() {
  if (!IsNtFamily()) return true;
  bool rights = false;
  if (TokenSaysElevated(&rights)) return rights;
  if (AdministratorsMember(&rights)) return rights;
  // NT 4 cannot be asked; its setups always ran with the rights they needed.
  return true;
}

bool UserProgramsFolder(char* dir, size_t size) {
  return KnownUserProgramFiles(dir, size) || LocalProgramsFolder(dir, size);
}
