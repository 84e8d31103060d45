/*
 * Encodes a RecordFields into the fixed-size record body and decodes it back, with every offset
 * taken from SetupRecord's layout and moved 8 bytes back by BodyOffset. The RecordTextSlots table
 * gives each text its manifest key, body offset, slot size and RecordFields member, so encode and
 * decode walk the same list; the three titles and the FileNames block are handled apart. Encoding
 * zeroes the body first and rejects any text that would not fit with its NUL. Decoding never
 * fails: it adds problems and returns what it could read.
 */
#include "manifest/record_codec.h"

#include <cstddef>
#include <cstring>

#include "archive/file_table.h"
#include "platform/byte_order.h"

namespace {

// Offsets in the body: the container's fields count from the tag, 8 bytes before.
constexpr size_t BodyOffset(size_t containerOffset) { return containerOffset - 8; }

// One slot entry: the slot size is the whole SetupRecord member, NUL included, so a text of at
// most size-1 bytes fits.
#define RECORD_TEXT(key, member, field) \
  {key, BodyOffset(offsetof(SetupRecord, member)), sizeof(SetupRecord::member), &RecordFields::field}

// Guarantees that copying TableMarkerSize bytes to and from formatMarker stays inside both arrays.
static_assert(sizeof(RecordFields::formatMarker) == TableMarkerSize);
// Body offsets of the fields outside the text slots; a field 20 bytes into the container lies at
// body offset 12.
constexpr size_t FormatMarkerAt = BodyOffset(offsetof(SetupRecord, formatMarker));
constexpr size_t FileNamesAt = BodyOffset(offsetof(SetupRecord, FileNames));
constexpr size_t TitlesAt = BodyOffset(offsetof(SetupRecord, TitleTexts));
constexpr size_t FileCountAt = BodyOffset(offsetof(SetupRecord, FileCount));
constexpr size_t BackgroundColorAt = BodyOffset(offsetof(SetupRecord, BackgroundColor));
constexpr size_t ProgressRangeAt = BodyOffset(offsetof(SetupRecord, ProgressRange));
constexpr size_t DesktopShortcutAt = BodyOffset(offsetof(SetupRecord, DesktopShortcut));
constexpr size_t ProductOptionsAt = BodyOffset(offsetof(SetupRecord, ProductOptions));

// The whole slot is cleared before the copy, so a shorter text leaves zeros behind it, its NUL
// among them; the caller has already checked that text.size() < size.
void PutText(uint8_t* body, size_t offset, size_t size, const std::string& text) {
  std::memset(body + offset, 0, size);
  std::memcpy(body + offset, text.data(), text.size());
}

// The text of a slot up to its NUL; a slot without one is a problem.
std::string GetText(const uint8_t* body, size_t offset, size_t size, const char* key,
                    std::vector<std::string>* problems) {
  // Without a NUL the whole slot is kept as the text and a problem is added, so decoding goes on.
  const char* start = reinterpret_cast<const char*>(body + offset);
  const void* end = std::memchr(start, 0, size);
  if (end == nullptr) {
    problems->push_back(std::string(key) + " does not end inside its " + std::to_string(size) +
                        "-byte slot");
    return std::string(start, size);
  }
  return std::string(start, static_cast<const char*>(end));
}

}  // namespace

const RecordTextSlot RecordTextSlots[] = {
    RECORD_TEXT("product.name", ProductName, productName),
    RECORD_TEXT("product.version", ProductVersion, productVersion),
    RECORD_TEXT("product.folder", ProductFolder, productFolder),
    RECORD_TEXT("product.group_subfolder", GroupSubfolder, groupSubfolder),
    RECORD_TEXT("product.window_class", ProductWindowClass, productWindowClass),
    RECORD_TEXT("product.samples_label", SamplesLabel, samplesLabel),
    RECORD_TEXT("shortcuts.startup_args", StartupArgs, startupArgs),
    RECORD_TEXT("shortcuts.uninstall_name", UninstallShortcutFormat, uninstallShortcutFormat),
    RECORD_TEXT("texts.progress", ProgressTextFormat, progressTextFormat),
};
const size_t RecordTextSlotCount = sizeof RecordTextSlots / sizeof RecordTextSlots[0];

// For {"a.exe", "b"} this gives 6 + 2 = 8 bytes.
size_t FileNamesBytes(const std::vector<std::string>& names) {
  size_t total = 0;
  for (const auto& name : names) total += name.size() + 1;
  return total;
}

bool EncodeRecordBody(const RecordFields& fields, uint8_t body[RecordBodySize]) {
  // Zeroing here is what puts the NUL after each FileNames name and leaves zero in every byte no
  // field writes.
  std::memset(body, 0, RecordBodySize);
  for (size_t i = 0; i < RecordTextSlotCount; ++i) {
    const RecordTextSlot& slot = RecordTextSlots[i];
    const std::string& text = fields.*slot.field;
    // A text of slot.size bytes would leave no room for its NUL, and an embedded NUL would cut the
    // text short when it is decoded.
    if (text.size() >= slot.size || text.find('\0') != std::string::npos) return false;
    PutText(body, slot.bodyOffset, slot.size, text);
  }
  for (int t = 0; t < 3; ++t) {
    if (fields.titles[t].size() >= TitleSlotSize) return false;
    PutText(body, TitlesAt + t * TitleSlotSize, TitleSlotSize, fields.titles[t]);
  }
  // The total is checked before any copy, so the loop below cannot run past FileNames; a total
  // equal to FileNamesSize fits exactly, with the last NUL in the block's final byte.
  if (FileNamesBytes(fields.fileNames) > FileNamesSize) return false;
  size_t at = FileNamesAt;
  for (const auto& name : fields.fileNames) {
    if (name.find('\0') != std::string::npos) return false;
    std::memcpy(body + at, name.data(), name.size());
    at += name.size() + 1;  // the NUL is already there
  }
  StoreLe32(body + FileCountAt, static_cast<uint32_t>(fields.fileNames.size()));
  StoreLe32(body + BackgroundColorAt, fields.backgroundColor);
  // The signed values are stored as their 32-bit pattern; decoding casts them back to int32_t.
  StoreLe32(body + ProgressRangeAt, static_cast<uint32_t>(fields.progressRange));
  StoreLe32(body + DesktopShortcutAt, static_cast<uint32_t>(fields.desktopShortcut));
  StoreLe32(body + ProductOptionsAt, fields.productOptions);
  std::memcpy(body + FormatMarkerAt, fields.formatMarker, TableMarkerSize);
  return true;
}

RecordFields DecodeRecordBody(const uint8_t body[RecordBodySize], std::vector<std::string>* problems) {
  RecordFields fields;
  for (size_t i = 0; i < RecordTextSlotCount; ++i) {
    const RecordTextSlot& slot = RecordTextSlots[i];
    fields.*slot.field = GetText(body, slot.bodyOffset, slot.size, slot.key, problems);
  }
  for (int t = 0; t < 3; ++t) {
    std::string key = "texts.titles[" + std::to_string(t) + "]";
    fields.titles[t] = GetText(body, TitlesAt + t * TitleSlotSize, TitleSlotSize, key.c_str(), problems);
  }
  // The count is read as signed; a negative count is reported and then read as zero names.
  int32_t count = static_cast<int32_t>(LoadLe32(body + FileCountAt));
  if (count < 0) {
    problems->push_back("FileCount is " + std::to_string(count));
    count = 0;
  }
  size_t at = 0;
  for (int32_t i = 0; i < count; ++i) {
    const char* start = reinterpret_cast<const char*>(body + FileNamesAt + at);
    // The search stops at the end of FileNames; once the offset reaches FileNamesSize, no further
    // name can start.
    const void* end = at < FileNamesSize ? std::memchr(start, 0, FileNamesSize - at) : nullptr;
    if (end == nullptr) {
      // With a count of 3 but only two NUL-ended names, this reports "holds only 2 names" and
      // keeps the two.
      problems->push_back("FileCount is " + std::to_string(count) + " but FileNames holds only " +
                          std::to_string(i) + " names");
      break;
    }
    fields.fileNames.emplace_back(start, static_cast<const char*>(end));
    at += fields.fileNames.back().size() + 1;
  }
  fields.backgroundColor = LoadLe32(body + BackgroundColorAt);
  fields.progressRange = static_cast<int32_t>(LoadLe32(body + ProgressRangeAt));
  fields.desktopShortcut = static_cast<int32_t>(LoadLe32(body + DesktopShortcutAt));
  fields.productOptions = LoadLe32(body + ProductOptionsAt);
  std::memcpy(fields.formatMarker, body + FormatMarkerAt, TableMarkerSize);
  TableMarker marker;
  MarkerKind kind = ReadTableMarker(fields.formatMarker, &marker);
  if (kind == MarkerKind::Damaged) problems->push_back("the file table's marker is damaged");
  // Any marker other than None sets fileTable, a damaged one included, after its problem was
  // added.
  fields.fileTable = kind != MarkerKind::None;
  return fields;
}
