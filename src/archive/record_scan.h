// The record scan's side of a transfer: the transfer engine shows it every chunk
// before the chunk is written. Internal to src/archive; the calls that make a
// record pending are in archive.h.
#pragma once

#include <cstdint>

#include "archive/archive.h"

// Starts the scan of one transfer; on: it looks for the record marker.
void BeginRecordScan(RecordScan& scan, bool on);
// Ends the transfer's scan; false when it was on and did not write its whole record.
bool EndRecordScan(RecordScan& scan);
// Shows the scan one chunk of a copy before it is written. Its first heldBack
// bytes were held back from the chunk before and are counted already.
void ScanCopiedChunk(RecordScan& scan, uint8_t* buffer, uint32_t length, uint32_t heldBack);
// True while the scan looks for a marker that may start in a chunk's last bytes.
bool ScanWantsLookahead(const RecordScan& scan);
// Shows the scan one decoded buffer before it is written; false: no more buffers.
bool ScanDecodedBuffer(RecordScan& scan, uint8_t* buffer, uint32_t length);
