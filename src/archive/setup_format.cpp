#include "archive/setup_format.h"

#include <cstdio>

#include "archive/archive.h"
#include "platform/byte_order.h"

static_assert(sizeof(EntryNameText::text) == ArchiveNameSize);

namespace {
// Read through a volatile, so that the compiler never folds the two marker
// words into one 8-byte constant that would be a second copy of the marker.
const volatile uint32_t MarkerFirstWord = RecordMarkerFirstWord;
}  // namespace

EntryNameText FileEntryName(int index) {
  EntryNameText name;
  snprintf(name.text, sizeof name.text, "%s%d", FileEntryPrefix, index);
  return name;
}

bool IsRecordMarker(const uint8_t* p) {
  uint32_t first = MarkerFirstWord;
  return LoadLe32(p) == first && LoadLe32(p + 4) == first + 1;
}
