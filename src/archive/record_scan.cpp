// The record scan: finds the record marker in the data of a transfer and writes
// the record container (tag, length, record bytes) over it, enciphered when its
// mode asks, across as many chunks as the record spans.
#include "archive/record_scan.h"

#include <cstring>

#include "archive/archive.h"
#include "archive/archive_state.h"
#include "archive/record_container.h"
#include "archive/setup_format.h"
#include "codec/pc1_cipher.h"
#include "platform/byte_order.h"

namespace {

// Copies the next n record bytes to dest, enciphered when the mode asks, and
// continues the cipher stream that the match started.
void WriteRecordBytes(RecordScan& scan, uint8_t* dest, uint32_t n) {
  if (n == 0) return;
  std::memcpy(dest, scan.record, n);
  if (scan.mode & RecordEncipher) Pc1Crypt(scan.cipher, dest, static_cast<int32_t>(n), Pc1Direction::Encipher);
  scan.record += n;
  scan.remaining -= n;
}

// False once the whole record is written (the scan is then off); true while
// it wants further chunks.
bool FinishOrContinue(RecordScan& scan) {
  if (scan.remaining > 0) {
    scan.inProgress = true;
    return true;
  }
  scan.record = nullptr;
  scan.inProgress = false;
  scan.done = true;
  scan.on = false;
  return false;
}

// Sees every chunk before it is written; false once it is done. A record never
// runs past the chunk it is given: what does not fit goes to the start of the
// following chunks.
bool RecordScanObserver(RecordScan& scan, uint8_t* buffer, uint32_t length) {
  uint32_t held = scan.heldBack < length ? scan.heldBack : length;
  scan.heldBack = 0;
  scan.count += length - held;
  if (!scan.on) return true;
  if (scan.inProgress) {
    WriteRecordBytes(scan, buffer, scan.remaining < length ? scan.remaining : length);
    return FinishOrContinue(scan);
  }
  uint32_t chunkStart = scan.count - length;
  // A match needs at least one byte of this chunk after the marker.
  for (uint32_t p = 0; p + RecordMarkerSize < length; ++p) {
    if (!IsRecordMarker(buffer + p)) continue;
    scan.count = chunkStart + p;
    if (scan.remaining == 0) return true;
    uint32_t recordAt = scan.count + static_cast<uint32_t>(RecordMarkerSize);
    if ((scan.mode & RecordStorePosition) && scan.remaining >= 4) {
      StoreLe32(scan.record, recordAt);
    }
    bool encipher = (scan.mode & RecordEncipher) != 0;
    if (encipher || !(scan.mode & RecordKeepMarker)) {
      StoreRecordContainerHeader(buffer + p, scan.length);
    }
    if (encipher) Pc1SetKey(scan.cipher, nullptr);
    uint32_t room = length - p - static_cast<uint32_t>(RecordMarkerSize);
    WriteRecordBytes(scan, buffer + p + RecordMarkerSize, scan.remaining < room ? scan.remaining : room);
    return FinishOrContinue(scan);
  }
  return true;
}

}  // namespace

void BeginRecordScan(RecordScan& scan, bool on) {
  scan.on = on;
  scan.inProgress = false;
  scan.done = !on;
  scan.heldBack = 0;
}

bool EndRecordScan(RecordScan& scan) {
  bool complete = scan.done;
  scan.on = false;
  scan.done = true;
  return complete;
}

void ScanCopiedChunk(RecordScan& scan, uint8_t* buffer, uint32_t length, uint32_t heldBack) {
  scan.heldBack = heldBack;
  if (!RecordScanObserver(scan, buffer, length)) scan.on = false;
}

bool ScanWantsLookahead(const RecordScan& scan) { return scan.on && !scan.inProgress; }

bool ScanDecodedBuffer(RecordScan& scan, uint8_t* buffer, uint32_t length) {
  return RecordScanObserver(scan, buffer, length);
}

void DropPendingRecord(TransferEngine& engine) {
  engine.scan.record = nullptr;
  engine.scan.remaining = 0;
}

void ResetRecordScanCount(TransferEngine& engine) { engine.scan.count = 0; }

uint32_t RecordScanPosition(const TransferEngine& engine) { return engine.scan.count; }

bool RecordIsPending(const TransferEngine& engine) { return engine.scan.remaining > 0; }

void SetRecordToEmbed(TransferEngine& engine, uint8_t* record, int32_t length, bool encipher, uint32_t mode) {
  RecordScan& scan = engine.scan;
  scan.record = record;
  scan.length = length;
  scan.remaining = record != nullptr && length > 0 ? static_cast<uint32_t>(length) : 0;
  scan.mode = mode | (encipher ? RecordEncipher : 0);
}

void FindRecordToEmbed(TransferEngine& engine, uint8_t* end, uint32_t mode, const uint8_t* begin) {
  DropPendingRecord(engine);
  if (end == nullptr) return;
  // Without a start, no further back than the longest record and its marker.
  uintptr_t endAt = reinterpret_cast<uintptr_t>(end);
  uintptr_t limit = static_cast<uintptr_t>(SetupRecordLengthLimit) + RecordMarkerSize;
  uintptr_t available = begin != nullptr ? endAt - reinterpret_cast<uintptr_t>(begin)
                                         : (endAt > limit ? limit : endAt);
  if (begin != nullptr && reinterpret_cast<uintptr_t>(begin) > endAt) return;
  for (uintptr_t back = 0; back + RecordMarkerSize <= available; ++back) {
    uint8_t* at = end - back;
    if (!IsRecordMarker(at - RecordMarkerSize)) continue;
    SetRecordToEmbed(engine, at, static_cast<int32_t>(back), false, mode & ~RecordEncipher);
    return;
  }
}
