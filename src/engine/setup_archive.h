// The setup program's own archive: the installer opens it at start, checks it
// and closes it at the end; the install worker extracts the files from it.
#pragma once

#include "archive/archive.h"

// The one reader of the program's own file, in static storage (its transfer
// engine is too large for a stack). Only one thread uses it at a time: the
// installer's before and after the worker runs, the worker's while it does.
ArchiveReader& SetupArchive();
