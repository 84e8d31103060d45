// The block stream: reads RC blocks (tag, checksum, length) from a file or from
// memory, checks each, feeds the LZHUF decoder one byte at a time and collects
// its output in a 10240-byte buffer that is written out whenever it fills.
// One instance for the whole process; one decode at a time.
#pragma once

#include <cstdint>

#include "platform/win32_api.h"

// RcBlock layout (16-bit little-endian fields):
//   0  2  tag       RcBlockTag, the bytes "RC"
//   2  2  checksum  (RcChecksumSeed + sum of the data bytes) mod 65536
//   4  2  length    whole block, header included: 6..RcBlockSize
//   6  .. data
// Block 0 is RcLengthBlockSize bytes: its data are the unpacked length (32-bit LE).
// Then the code in blocks of exactly RcBlockSize bytes, the last one shorter or equal.
inline constexpr uint16_t RcBlockTag = 0x4352;
inline constexpr uint16_t RcChecksumSeed = 0x68A5;
inline constexpr uint32_t RcHeaderSize = 6;
inline constexpr uint32_t RcBlockSize = 10240;
inline constexpr uint32_t RcLengthBlockSize = 10;
inline constexpr uint32_t StreamBufferSize = 10240;

// What NextInputByte returns once input is over.
inline constexpr uint16_t EndOfInput = 0xFFFF;

typedef void (*StreamTickHookFn)();
typedef void (*StreamWriteHookFn)(int32_t bytesWritten);
typedef int (*ChunkObserverFn)(uint8_t* buffer, uint32_t length);

// Called once per 1024 bytes moved, after every block read and before every write.
extern StreamTickHookFn StreamTickHook;
// Called after every write with the count written; may call CancelBlockStream.
extern StreamWriteHookFn StreamWriteHook;
// Shared with the transfer engine: sees each output buffer before it is written
// while OutputObserverOn is non-zero; returning 0 turns it off for the decode.
extern ChunkObserverFn ChunkObserver;
extern uint32_t OutputObserverOn;
// Bytes written to the destination by the current or last decode.
extern uint32_t StreamBytesWritten;

// Chooses the endpoints of the next DecodeStream: a file source (1) or memory
// (0), and a memory destination or none (the file given to DecodeStream). A
// memory source holds sourceLength bytes and is never read past them; a memory
// destination has room for destinationCapacity bytes: output beyond it is not
// written and fails the decode. Every DecodeStream restores (1, none).
void SetStreamEndpoints(int sourceIsFile, void* destinationMemory,
                        uint32_t destinationCapacity = 0, uint32_t sourceLength = 0);
// Decodes one stream from source (a file positioned at block 0, or a memory
// pointer) to destination (a file, unless memory was chosen). 1 = decoded.
int DecodeStream(void* source, HANDLE destination);
// Stops the running decode from a hook; DecodeStream then returns 0.
void CancelBlockStream();

// For the decoder: the unpacked length from block 0, the next code byte (or
// EndOfInput), and one output byte.
uint32_t ReadStreamLength();
uint16_t NextInputByte();
void PutOutputByte(uint8_t byte);

// The part of the two buffers the decoder may use directly, without a call per
// byte: input bytes it may take before a refill, output room it may fill before
// a flush, and bytes it may move (taken plus put) before the next tick. All
// zero while the decode is stopped or the input has ended. Whatever lies beyond
// is left to NextInputByte and PutOutputByte, in the same order of events.
struct StreamStretch {
  const uint8_t* input;
  uint32_t inputBytes;
  uint8_t* output;
  uint32_t outputRoom;
  uint32_t bytesBeforeTick;
};
StreamStretch OpenStreamStretch();
// Counts what the decoder took and put through the last stretch.
void CloseStreamStretch(uint32_t bytesTaken, uint32_t bytesPut);
