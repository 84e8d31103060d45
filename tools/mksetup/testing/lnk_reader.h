// Shell links (.lnk files): the binary layout Windows' shell writes, read back
// for what a shortcut points at. A header of 76 bytes with flags, then in
// order the optional target ID list, the link information (the target's path
// on a local volume or a network share), the counted strings (description,
// relative path, working folder, arguments, icon location) and extra blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ShellLink {
  std::string target;       // the target's full path, "" when the link names none
  std::string arguments;
  std::string workingDir;
  std::string description;
  std::string iconLocation;  // "" when the link takes the target's icon
  int32_t iconIndex = 0;
};

// Reads a link from its bytes. False, with *error saying which part is cut or
// malformed, when the bytes are not a complete link.
bool ParseShellLink(const uint8_t* bytes, size_t size, ShellLink* link, std::string* error);
bool ReadShellLink(const std::string& path, ShellLink* link, std::string* error);
