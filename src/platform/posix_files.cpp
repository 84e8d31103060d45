// The Win32 file calls of the portable core, over POSIX descriptors.
#include "platform/win32_api.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

// Kept per thread, like the system's own last error. Each call below sets it when it fails.
// ReadFile, WriteFile, CloseHandle and GetModuleFileNameA leave it unchanged when they succeed;
// the others reset it to ERROR_SUCCESS.
thread_local DWORD LastError = ERROR_SUCCESS;

// Descriptor n travels as handle n + 1, so that no valid file is a null handle
// and none is INVALID_HANDLE_VALUE.
int DescriptorOf(HANDLE handle) {
  // A null handle gives -1, which every caller reports as ERROR_INVALID_HANDLE. Descriptor 3
  // travels as handle 4, and handle 4 gives back 3.
  intptr_t value = reinterpret_cast<intptr_t>(handle);
  if (value <= 0) return -1;
  return static_cast<int>(value - 1);
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd) + 1); }

void SetErrorFromErrno() {
  // Maps errno to the nearest Win32 code, and anything not listed becomes ERROR_GEN_FAILURE.
  switch (errno) {
    case ENOENT: LastError = ERROR_FILE_NOT_FOUND; break;
    case ENOTDIR: LastError = ERROR_PATH_NOT_FOUND; break;
    case EEXIST: LastError = ERROR_FILE_EXISTS; break;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: LastError = ERROR_ACCESS_DENIED; break;
    case EBADF: LastError = ERROR_INVALID_HANDLE; break;
    case EINVAL: LastError = ERROR_NEGATIVE_SEEK; break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: LastError = ERROR_DISK_FULL; break;
    default: LastError = ERROR_GEN_FAILURE; break;
  }
}

}  // namespace

HANDLE CreateFileA(const char* path, DWORD access, DWORD, void*, DWORD disposition, DWORD,
                   HANDLE) {
  // O_CLOEXEC keeps the descriptor from passing to a program this process executes. The sharing
  // mode, security attributes, flags and template are ignored.
  int flags = O_CLOEXEC;
  bool reads = (access & GENERIC_READ) != 0;
  bool writes = (access & GENERIC_WRITE) != 0;
  // Read plus write gives O_RDWR and write alone gives O_WRONLY. Anything else opens for reading,
  // including no access bits at all.
  flags |= reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
  switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    // OPEN_ALWAYS creates a missing file without truncating an existing one. Any other disposition
    // fails before the path is looked at.
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    default: LastError = ERROR_INVALID_PARAMETER; return INVALID_HANDLE_VALUE;
  }
  if (path == nullptr) {
    LastError = ERROR_PATH_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }
  // The 0644 mode counts only when the file is created, and the process umask still narrows it.
  int fd = open(path, flags, 0644);
  if (fd < 0) {
    SetErrorFromErrno();
    return INVALID_HANDLE_VALUE;
  }
  struct stat info;
  // open can succeed on a directory opened for reading, so directories are refused here with
  // ERROR_ACCESS_DENIED.
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    LastError = ERROR_ACCESS_DENIED;
    return INVALID_HANDLE_VALUE;
  }
  LastError = ERROR_SUCCESS;
  return HandleOf(fd);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD count, LPDWORD read, void*) {
  int fd = DescriptorOf(file);
  DWORD done = 0;
  BOOL ok = TRUE;
  if (fd < 0) {
    LastError = ERROR_INVALID_HANDLE;
    ok = FALSE;
  }
  // Repeats reads until count bytes arrive or the file ends, and retries a read interrupted by a
  // signal. TRUE with fewer bytes in *read means the end of the file was reached.
  while (ok && done < count) {
    ssize_t n = ::read(fd, static_cast<char*>(buffer) + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetErrorFromErrno();
      ok = FALSE;
    } else if (n == 0) {
      break;
    } else {
      done += static_cast<DWORD>(n);
    }
  }
  // *read is filled even on failure, with the bytes read before the error.
  if (read != nullptr) *read = done;
  return ok;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, LPDWORD written, void*) {
  int fd = DescriptorOf(file);
  DWORD done = 0;
  BOOL ok = TRUE;
  if (fd < 0) {
    LastError = ERROR_INVALID_HANDLE;
    ok = FALSE;
  }
  // Repeats writes after partial writes and interruptions. *written holds the bytes actually
  // written, even when the call fails.
  while (ok && done < count) {
    ssize_t n = ::write(fd, static_cast<const char*>(buffer) + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetErrorFromErrno();
      ok = FALSE;
    } else {
      done += static_cast<DWORD>(n);
    }
  }
  if (written != nullptr) *written = done;
  return ok;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
  int fd = DescriptorOf(file);
  if (fd < 0) {
    LastError = ERROR_INVALID_HANDLE;
    return INVALID_SET_FILE_POINTER;
  }
  int64_t offset = distance;
  if (distanceHigh != nullptr) {
    // The two halves form one signed 64-bit offset: high 0xFFFFFFFF with low 0xFFFFFFF6 gives -10.
    // Without distanceHigh, distance alone is sign-extended.
    offset = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                  static_cast<uint32_t>(distance));
  }
  // FILE_BEGIN and any unknown method are treated as SEEK_SET.
  int whence = method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : SEEK_SET;
  off_t at = lseek(fd, static_cast<off_t>(offset), whence);
  if (at < 0) {
    SetErrorFromErrno();
    return INVALID_SET_FILE_POINTER;
  }
  // A position whose low half equals INVALID_SET_FILE_POINTER is told apart by GetLastError, which
  // is ERROR_SUCCESS here.
  if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(at) >> 32);
  LastError = ERROR_SUCCESS;
  return static_cast<DWORD>(at);
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  struct stat info;
  int fd = DescriptorOf(file);
  if (fd < 0 || fstat(fd, &info) != 0) {
    LastError = ERROR_INVALID_HANDLE;
    return INVALID_FILE_SIZE;
  }
  uint64_t size = static_cast<uint64_t>(info.st_size);
  // Without sizeHigh, a file of 4 GiB or more gives only its low 32 bits.
  if (sizeHigh != nullptr) *sizeHigh = static_cast<DWORD>(size >> 32);
  LastError = ERROR_SUCCESS;
  return static_cast<DWORD>(size);
}

BOOL CloseHandle(HANDLE handle) {
  int fd = DescriptorOf(handle);
  // A close that fails reports ERROR_INVALID_HANDLE, whatever errno holds.
  if (fd < 0 || close(fd) != 0) {
    LastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  return TRUE;
}

DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size) {
  // Only the running program's own path (module null) is answered, read through the /proc/self/exe
  // link.
  if (module != nullptr || buffer == nullptr || size == 0) {
    LastError = ERROR_INVALID_PARAMETER;
    return 0;
  }
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n < 0) {
    SetErrorFromErrno();
    return 0;
  }
  // readlink adds no NUL. A path longer than size - 1 bytes is cut to that many bytes plus a NUL,
  // and the cut length is returned.
  DWORD length = static_cast<DWORD>(n) < size ? static_cast<DWORD>(n) : size - 1;
  std::memcpy(buffer, path, length);
  buffer[length] = '\0';
  return length;
}

DWORD GetLastError() { return LastError; }

void SetLastError(DWORD error) { LastError = error; }
