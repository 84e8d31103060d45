// Setups as built before the whole-file check, for the tests of what such a
// setup still does: the same bytes without the integrity entry.
#pragma once

#include <string>
#include <vector>

// A setup's bytes with its integrity entry (the newest record, first on disk)
// taken out of its directory; path is the setup the bytes came from.
std::vector<char> WithoutIntegrityEntry(std::vector<char> bytes, const std::string& path);
