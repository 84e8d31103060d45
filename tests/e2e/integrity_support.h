// Setup files taken apart and changed by the tests: where an entry's data lie,
// and setups as built before the whole-file check (for the tests of what such a
// setup still does: the same bytes without the integrity entry).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where the data of an entry of a setup program start, and how long they are.
bool EntryData(const std::string& setup, const char* name, uint32_t* offset, uint32_t* size);

// A setup's bytes with its integrity entry (the newest record, first on disk)
// taken out of its directory; path is the setup the bytes came from.
std::vector<char> WithoutIntegrityEntry(std::vector<char> bytes, const std::string& path);
