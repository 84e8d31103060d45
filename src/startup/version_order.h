// The order of two product versions as the record stores them ("1.0", "2.1b"),
// and what running a setup over an installed copy amounts to.
#pragma once

// Negative when a is earlier than b, 0 when they are the same version, positive
// when a is later. Dot-separated parts compare as numbers where both are
// digits (so "1.10" is later than "1.9"), a missing part counts as 0 ("1" equals
// "1.0"), and what follows a part's digits compares as text, a part without
// such a tail being the later ("1.0" after "1.0b").
int CompareVersions(const char* a, const char* b);

// What a run of the setup does to the machine.
enum class UpdateKind {
  Fresh,      // no installed copy was found
  Update,     // an earlier version is installed
  Reinstall,  // the same version is installed
  Downgrade,  // a later version is installed
};

// The kind of a run of version `setup` over an installed `installed` version.
UpdateKind UpdateKindOf(const char* installed, const char* setup);
