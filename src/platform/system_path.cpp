// A runtime path in the form the system's calls take. Linked into the
// runtime: no STL, no allocation; the buffers are on the stack and sized for
// the plain form's limit.
#include "platform/system_path.h"

#include <cstring>

#include "platform/unicode_text.h"

namespace {

bool IsDrivePath(const char* path) {
  char c = path[0];
  return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':' && path[2] == '\\';
}

bool IsSharePath(const char* path) {
  return path[0] == '\\' && path[1] == '\\' && path[2] != '\0' && path[2] != '\\' && path[2] != '?' &&
         path[2] != '.';
}

bool HasPrefix(const char* path) { return strncmp(path, "\\\\?\\", 4) == 0; }

// True when no component of path (after its root) is "." or "..", and no '/'
// stands in it: the prefix hands the path on as it is, without the system's
// usual clean-up.
bool IsCleanPath(const char* path) {
  if (strchr(path, '/') != nullptr) return false;
  for (const char* at = path; at != nullptr; at = strchr(at, '\\')) {
    if (*at == '\\') ++at;
    size_t length = strcspn(at, "\\");
    if ((length == 1 && at[0] == '.') || (length == 2 && at[0] == '.' && at[1] == '.')) return false;
  }
  return true;
}

// Writes the ASCII text into out from *at on; false when it leaves no room.
bool PutAscii(const char* text, uint16_t* out, size_t capacity, size_t* at) {
  for (; *text != '\0'; ++text) {
    if (*at + 1 >= capacity) return false;
    out[(*at)++] = static_cast<uint8_t>(*text);
  }
  return true;
}

PathStatus StatusOf(TextStatus status) {
  return status == TextStatus::Ok ? PathStatus::Ok : status == TextStatus::NoRoom ? PathStatus::NoRoom : PathStatus::BadUtf8;
}

}  // namespace

PathStatus WidePathOf(const char* path, uint16_t* out, size_t capacity, size_t* written) {
  if (written != nullptr) *written = 0;
  size_t length = strlen(path), units = 0;
  if (!Utf16UnitsOf(path, length, &units)) return PathStatus::BadUtf8;
  if (units <= MaxPlainPathUnits || HasPrefix(path)) return StatusOf(Utf8ToUtf16(path, length, out, capacity, written));
  bool drive = IsDrivePath(path), share = IsSharePath(path);
  if ((!drive && !share) || !IsCleanPath(path)) return PathStatus::NotPrefixable;
  // "C:\x" becomes "\\?\C:\x"; "\\server\share\x" becomes "\\?\UNC\server\share\x".
  size_t at = 0;
  if (!PutAscii(drive ? "\\\\?\\" : "\\\\?\\UNC", out, capacity, &at)) return PathStatus::NoRoom;
  const char* rest = drive ? path : path + 1;  // a share keeps one of its two backslashes
  size_t restUnits = 0;
  PathStatus status = StatusOf(Utf8ToUtf16(rest, strlen(rest), out + at, capacity - at, &restUnits));
  if (status != PathStatus::Ok) return status;
  if (written != nullptr) *written = at + restUnits;
  return PathStatus::Ok;
}

PathStatus AnsiPathOf(const char* path, const AnsiConverter& converter, char* out, size_t capacity) {
  if (capacity > 0) out[0] = '\0';
  size_t length = strlen(path), units = 0;
  if (!Utf16UnitsOf(path, length, &units)) return PathStatus::BadUtf8;
  if (units > MaxPlainPathUnits) return PathStatus::NoRoom;
  uint16_t wide[MaxPlainPathUnits + 1];
  TextStatus converted = Utf8ToUtf16(path, length, wide, MaxPlainPathUnits + 1, nullptr);
  if (converted != TextStatus::Ok) return StatusOf(converted);
  if (units == 0) return capacity > 0 ? PathStatus::Ok : PathStatus::NoRoom;
  // A double-byte code page takes up to two bytes a unit.
  char ansi[2 * MaxPlainPathUnits + 2];
  bool usedDefault = false;
  size_t bytes = converter.toAnsi(converter.context, wide, units, ansi, sizeof ansi, &usedDefault);
  if (bytes == 0 || usedDefault) return PathStatus::NoAnsiForm;
  uint16_t back[MaxPlainPathUnits + 1];
  size_t backUnits = converter.toWide(converter.context, ansi, bytes, back, MaxPlainPathUnits + 1);
  if (backUnits != units || memcmp(back, wide, units * sizeof(uint16_t)) != 0) return PathStatus::NoAnsiForm;
  if (bytes + 1 > capacity) return PathStatus::NoRoom;
  memcpy(out, ansi, bytes);
  out[bytes] = '\0';
  return PathStatus::Ok;
}
