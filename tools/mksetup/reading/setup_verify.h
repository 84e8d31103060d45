// `mksetup verify`: every check a built setup must pass, also run by `build`
// on what it has just written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "reading/setup_reader.h"

// Gives the bytes an entry should decode to, or false when there is nothing to
// compare it with.
using ExpectedBytes = std::function<bool(const SetupEntry& entry, std::vector<uint8_t>* bytes)>;

// Every check of `mksetup verify`: the directory, each entry's place, every
// block of every compressed entry, each entry decoded through the runtime's
// block stream against its directory sizes (and against expected, when given),
// the record's fields, the file entries it names, the progress range and the
// images. Returns the problems found, each naming the entry or the key.
std::vector<std::string> VerifySetup(const std::string& path, const ExpectedBytes& expected = nullptr);
