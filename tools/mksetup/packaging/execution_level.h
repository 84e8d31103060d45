// The rights a setup asks for when it starts: the requestedExecutionLevel of
// the application manifest the runtime carries (resource 24, id 1). The
// runtime asks for administrator rights; a setup that may install for the
// current user alone starts with the user's own rights and asks for more only
// when it installs for all users.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "manifest/manifest.h"

inline constexpr uint16_t ResourceTypeManifest = 24;
inline constexpr uint16_t ApplicationManifestId = 1;
inline constexpr char LevelRequireAdministrator[] = "requireAdministrator";
inline constexpr char LevelAsInvoker[] = "asInvoker";

// The level a setup of m asks for: requireAdministrator for a setup that
// installs per machine only (every format-1 setup), asInvoker for the others.
const char* ExecutionLevelOf(const Manifest& m);
// The level in image's application manifest, or "" when it has none.
std::string ReadExecutionLevel(const std::vector<uint8_t>& image);
// Writes level over the runtime's level in place. Returns "" or why it cannot
// ("the runtime has no application manifest", ...).
std::string WriteExecutionLevel(std::vector<uint8_t>* image, const std::string& level);
