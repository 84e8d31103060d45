// The block stream: reads RC blocks (tag, checksum, length) from a file or from
// memory, checks each, feeds the LZHUF decoder one byte at a time and collects
// its output in a 10240-byte buffer that is written out whenever it fills.
// A BlockStream is a value that holds all of it (buffers, endpoints, hooks and
// the decoder); each decodes on its own, so two streams may decode at the same
// time. The runtime keeps one in static storage; it needs no allocation.
#pragma once

#include <cstdint>

#include "codec/lzhuf_decoder.h"
#include "platform/win32_api.h"

// RcBlock layout (16-bit little-endian fields):
//   0  2  tag       RcBlockTag, the bytes "RC"
//   2  2  checksum  RcChecksum of the data bytes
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
// A whole block is read into the input buffer at once.
static_assert(StreamBufferSize >= RcBlockSize);
static_assert(RcLengthBlockSize == RcHeaderSize + 4);
// The longest unpacked length a stream may declare: 2^31 - 1 bytes. The output
// still expected is counted in a signed 32-bit value, which then stays between
// -StreamBufferSize and this limit; a block 0 that declares more is damaged.
inline constexpr uint32_t MaxStreamLength = 0x7FFFFFFF;
// The refill rule: no block is read once fewer output bytes than this remain to
// be decoded. The encoder shapes the code of a stream's last bytes by it.
inline constexpr uint32_t FinalOutputBytes = 8;

// The checksum of a block's data bytes: RcChecksumSeed plus their sum, mod 65536.
uint16_t RcChecksum(const uint8_t* data, uint32_t length);

// What NextInputByte returns once input is over.
inline constexpr uint16_t EndOfInput = 0xFFFF;

// How a decode ended.
enum class DecodeStatus : uint8_t {
  Done,             // the whole stream decoded and written
  DamagedBlock,     // a block failed its tag, length or checksum check
  InputEnded,       // the source ended before the stream did
  WriteFailed,      // the destination file took less than it was given (the
                    // data were still decoded and checked to their end)
  DestinationFull,  // a memory destination had no room for the rest
  Cancelled,        // a hook asked to stop
};

// The hooks of a decode; each gets `user`. Any may be null.
struct StreamHooks {
  // Once per 1024 bytes moved, after every block read and before every write.
  // False stops the decode (Cancelled).
  bool (*tick)(void* user) = nullptr;
  // After every write, with the bytes the destination took. False stops the decode.
  bool (*wrote)(void* user, uint32_t count) = nullptr;
  // Sees each output buffer before it is written and may change it; false:
  // no more buffers of this decode.
  bool (*observe)(void* user, uint8_t* buffer, uint32_t length) = nullptr;
  void* user = nullptr;
};

// A destination that hands the bytes on to its owner (another thread's writer);
// returns how many it took, fewer when it can take no more.
typedef uint32_t (*StreamSinkFn)(void* user, const uint8_t* bytes, uint32_t count);

// Where a decode reads from or writes to.
struct StreamEndpoint {
  enum class Kind : uint8_t { None, File, Memory, Sink };
  Kind kind = Kind::None;
  HANDLE file = nullptr;
  uint8_t* memory = nullptr;
  uint32_t size = 0;  // memory: bytes a source holds, or a destination has room for
  StreamSinkFn sink = nullptr;  // a sink: its function and the user it is given
  void* sinkUser = nullptr;
};
// A file positioned at block 0, or a destination file.
inline StreamEndpoint FileEndpoint(HANDLE file) {
  StreamEndpoint e;
  e.kind = StreamEndpoint::Kind::File;
  e.file = file;
  return e;
}
// size bytes of memory: a source is never read past them, a destination never
// written past them (output beyond fails the decode with DestinationFull).
inline StreamEndpoint MemoryEndpoint(const void* memory, uint32_t size) {
  StreamEndpoint e;
  e.kind = StreamEndpoint::Kind::Memory;
  e.memory = static_cast<uint8_t*>(const_cast<void*>(memory));
  e.size = memory != nullptr ? size : 0;
  return e;
}
// A destination only: every output byte is given to sink, which fails the
// decode as a refused write would when it takes fewer than it was given.
inline StreamEndpoint SinkEndpoint(StreamSinkFn sink, void* user) {
  StreamEndpoint e;
  e.kind = StreamEndpoint::Kind::Sink;
  e.sink = sink;
  e.sinkUser = user;
  return e;
}
// As a destination: the output is checked and counted as written, and dropped.
inline StreamEndpoint NoEndpoint() { return StreamEndpoint(); }
// Writes count bytes to a destination and moves it past them; the bytes it
// took (memory: never more than its room; none: all of them, dropped; a sink:
// what its function took).
uint32_t WriteToEndpoint(StreamEndpoint& destination, const uint8_t* bytes, uint32_t count);

// One decoding context. Value-initialize it (BlockStream s{}; static storage is
// zeroed already): what the window keeps from one decode shapes the next one's
// first matches, as on every context.
struct BlockStream {
  StreamHooks hooks;

  // The decode's own state; only the functions below touch it.
  uint8_t InputBuffer[StreamBufferSize] = {};  // the block last read, header included
  uint32_t ReadPosition = 0;                   // next byte for the decoder (offset)
  uint32_t ReadEnd = 0;                        // end of the bytes read (offset)
  uint32_t ReadSize = 0;  // 10 until the unpacked length is read, then 10240
  StreamEndpoint Source;
  StreamEndpoint Destination;
  uint8_t OutputBuffer[StreamBufferSize] = {};
  uint32_t WritePosition = 0;    // next free byte of the output buffer
  int32_t RemainingOutput = 0;   // output still expected, less every flushed buffer (see MaxStreamLength)
  uint32_t BytesWritten = 0;
  bool InputEnded = false;
  bool Observing = false;
  bool WriteFailed = false;
  DecodeStatus Failure = DecodeStatus::Done;  // why the decode stopped early; Done while it runs
  uint32_t TickCount = 0;
  LzhufDecoderState Decoder;
};

// Decodes one stream from source to destination with the stream's hooks;
// bytesWritten (optional) gets the bytes the destination took.
DecodeStatus DecodeStream(BlockStream& stream, const StreamEndpoint& source,
                          const StreamEndpoint& destination, uint32_t* bytesWritten = nullptr);

// For the decoder: the unpacked length from block 0, the next code byte (or
// EndOfInput), and one output byte.
uint32_t ReadStreamLength(BlockStream& stream);
uint16_t NextInputByte(BlockStream& stream);
void PutOutputByte(BlockStream& stream, uint8_t byte);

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
StreamStretch OpenStreamStretch(BlockStream& stream);
// Counts what the decoder took and put through the last stretch.
void CloseStreamStretch(BlockStream& stream, uint32_t bytesTaken, uint32_t bytesPut);
