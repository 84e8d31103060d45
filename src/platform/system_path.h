// How a path of the runtime (UTF-8, full: "C:\dir\name" or "\\server\share\name")
// becomes the form the system's file calls take: UTF-16 for the wide calls
// of the NT family, or the ANSI code page of a 9x system where the path has
// an exact form there. Pure: the 9x conversion runs through the converter
// its caller passes (the system's own in the runtime, a table in the tests).
#pragma once

#include <cstddef>
#include <cstdint>

// The longest path the system's calls take as it is, in UTF-16 units, NUL not
// counted; a longer one needs the "\\?\" prefix, and then only the wide calls
// take it.
inline constexpr size_t MaxPlainPathUnits = 259;

enum class PathStatus : uint8_t {
  Ok,
  BadUtf8,        // not valid UTF-8
  NoRoom,         // the form (with its NUL) does not fit the output
  NotPrefixable,  // longer than MaxPlainPathUnits, and not a full path the prefix can carry
                  // (no drive or share, a '/', or a "." or ".." component, which the prefix
                  // would hand to the file system as names)
  NoAnsiForm,     // a character the code page cannot hold exactly
};

// The UTF-16 form of path for the wide calls, NUL-ended, into out of capacity
// units: the path as it is up to MaxPlainPathUnits units, else behind "\\?\"
// ("\\?\UNC\" for a share). *written (may be null): the units without the NUL.
PathStatus WidePathOf(const char* path, uint16_t* out, size_t capacity, size_t* written);

// The system's two conversions of its ANSI code page, as the 9x calls need
// them: WideCharToMultiByte without best fit and MultiByteToWideChar.
struct AnsiConverter {
  // units of UTF-16 to ANSI into out (capacity bytes, no NUL written); the
  // bytes written (0 when it failed); *usedDefault true when a character had
  // no form and the default character stands in for it.
  size_t (*toAnsi)(void* context, const uint16_t* text, size_t units, char* out, size_t capacity, bool* usedDefault);
  // bytes of ANSI to UTF-16 into out (capacity units, no NUL written); the
  // units written (0 when it failed).
  size_t (*toWide)(void* context, const char* text, size_t bytes, uint16_t* out, size_t capacity);
  void* context;
};

// The exact ANSI form of path into out (capacity bytes, NUL-ended): taken
// only when no default character stood in and converting it back gives the
// same UTF-16, so that a look-alike ("O" for "Ω") never names another file.
// NoRoom also for a path longer than MaxPlainPathUnits, which the ANSI calls
// never take.
PathStatus AnsiPathOf(const char* path, const AnsiConverter& converter, char* out, size_t capacity);
