/*
 * Keeps the single archive reader in static storage, returned by reference.
 */
#include "engine/setup_archive.h"

namespace {

ArchiveReader setupArchive;

}  // namespace

ArchiveReader& SetupArchive() { return setupArchive; }
