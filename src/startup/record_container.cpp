// The program's own setup record. It starts as the record marker followed by
// reserved bytes; the packager finds the marker in the program image and writes
// the enciphered container over it.
#include "startup/setup_record.h"

namespace {

SetupRecord programRecord = {RecordMarkerFirstWord, static_cast<int32_t>(RecordMarkerSecondWord),
                             {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, 0, 0, 0, 0, 0, {}};

}  // namespace

const SetupRecord& ProgramRecord() { return programRecord; }

SetupRecord& WritableProgramRecord() { return programRecord; }
