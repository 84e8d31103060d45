#include "codec/block_stream.h"

#include <cstring>

#include "codec/lzhuf_decoder.h"
#include "platform/byte_order.h"

StreamTickHookFn StreamTickHook = nullptr;
StreamWriteHookFn StreamWriteHook = nullptr;
ChunkObserverFn ChunkObserver = nullptr;
uint32_t OutputObserverOn = 0;
uint32_t StreamBytesWritten = 0;

namespace {

inline constexpr uint32_t TickInterval = 1024;
inline constexpr int32_t UnknownLength = 0x7FFFFFFF;
// The refill rule: no block is read once fewer output bytes than this remain.
inline constexpr int64_t FinalOutputBytes = 8;

struct BlockStreamState {
  uint8_t InputBuffer[StreamBufferSize];  // the block last read, header included
  uint32_t ReadPosition;                  // next byte for the decoder (offset)
  uint32_t ReadEnd;                       // end of the bytes read (offset)
  uint32_t ReadSize;                      // 10 until the unpacked length is read, then 10240
  HANDLE SourceFile;
  const uint8_t* SourceMemory;
  uint32_t SourceRemaining;  // bytes left in a memory source
  bool SourceInMemory;  // false: a file handle (the default)
  HANDLE DestinationFile;
  uint8_t* DestinationMemory;
  uint32_t DestinationRoom;  // bytes a memory destination can still take
  uint8_t OutputBuffer[StreamBufferSize];
  uint32_t WritePosition;    // next free byte of the output buffer
  int32_t RemainingOutput;   // output still expected, less every flushed buffer
  bool Stopped;
  bool Aborted;
  bool InputEnded;
  uint32_t TickCount;
  // Endpoints chosen by SetStreamEndpoints for the next decode.
  void* NextDestinationMemory;
  uint32_t NextDestinationCapacity;
  uint32_t NextSourceLength;
} stream;

inline void CallTickHook() {
  if (StreamTickHook != nullptr) StreamTickHook();
}

inline void CountTick() {
  if (++stream.TickCount == TickInterval) {
    stream.TickCount = 0;
    CallTickHook();
  }
}

// Stops reading and lets the decoder finish the symbol it is working on.
void FailDecode() {
  stream.Aborted = true;
  stream.Stopped = true;
  stream.RemainingOutput = 0;
  StopLzhufDecode();
}

// The three checks of an RC block of which n bytes were read.
bool BlockAccepted(uint32_t n) {
  const uint8_t* b = stream.InputBuffer;
  if (LoadLe16(b) != RcBlockTag) return false;
  uint32_t length = LoadLe16(b + 4);
  if (length < RcHeaderSize || length > n) return false;
  uint32_t sum = RcChecksumSeed;
  for (uint32_t i = RcHeaderSize; i < length; ++i) sum += b[i];
  return static_cast<uint16_t>(sum) == LoadLe16(b + 2);
}

void Refill() {
  // A short or failed read can never leave a valid tag behind.
  static const uint8_t kPoison[4] = {0x78, 0x56, 0x34, 0x12};
  std::memcpy(stream.InputBuffer, kPoison, sizeof kPoison);
  int64_t pending = stream.WritePosition;
  if (static_cast<int64_t>(stream.RemainingOutput) - FinalOutputBytes < pending) {
    stream.RemainingOutput = 0;
  }
  if (stream.RemainingOutput <= 0 || stream.Stopped) {
    stream.InputEnded = true;
    stream.ReadEnd = stream.ReadPosition + 1;
    return;
  }
  uint32_t n = 0;
  if (!stream.SourceInMemory) {
    DWORD got = 0;
    if (!ReadFile(stream.SourceFile, stream.InputBuffer, stream.ReadSize, &got, nullptr)) got = 0;
    n = got <= stream.ReadSize ? got : 0;
  } else {
    // A memory source is never read past its end.
    n = stream.ReadSize <= stream.SourceRemaining ? stream.ReadSize : stream.SourceRemaining;
    if (n > 0) std::memcpy(stream.InputBuffer, stream.SourceMemory, n);
    stream.SourceMemory += n;
    stream.SourceRemaining -= n;
  }
  stream.ReadPosition = 0;
  stream.ReadEnd = n;
  bool accepted = BlockAccepted(n);
  CallTickHook();
  if (!accepted) {
    FailDecode();
    stream.ReadEnd = stream.ReadPosition + 1;
  }
  stream.ReadPosition += RcHeaderSize;
}

// Writes the first pending bytes of the output buffer to the destination.
void WriteOutput(uint32_t pending) {
  CallTickHook();
  if (OutputObserverOn != 0 && ChunkObserver != nullptr) {
    OutputObserverOn = static_cast<uint32_t>(ChunkObserver(stream.OutputBuffer, pending));
  }
  uint32_t count = pending;
  if (stream.DestinationMemory != nullptr) {
    if (count > stream.DestinationRoom) {
      // Never past the caller's area: what does not fit is dropped and fails the decode.
      count = stream.DestinationRoom;
      FailDecode();
      stream.InputEnded = true;
    }
    if (count > 0) std::memcpy(stream.DestinationMemory, stream.OutputBuffer, count);
    stream.DestinationMemory += count;
    stream.DestinationRoom -= count;
  } else {
    DWORD written = 0;
    if (!WriteFile(stream.DestinationFile, stream.OutputBuffer, pending, &written, nullptr)) {
      written = 0;  // a failed write is not reported; the written count tells
    }
    count = written;
  }
  StreamBytesWritten += count;
  if (StreamWriteHook != nullptr) StreamWriteHook(static_cast<int32_t>(count));
}

void RestoreDefaultEndpoints() {
  stream.SourceInMemory = false;
  stream.NextDestinationMemory = nullptr;
  stream.NextDestinationCapacity = 0;
  stream.NextSourceLength = 0;
}

}  // namespace

void SetStreamEndpoints(int sourceIsFile, void* destinationMemory, uint32_t destinationCapacity,
                        uint32_t sourceLength) {
  stream.SourceInMemory = sourceIsFile == 0;
  stream.NextDestinationMemory = destinationMemory;
  stream.NextDestinationCapacity = destinationMemory != nullptr ? destinationCapacity : 0;
  stream.NextSourceLength = sourceLength;
}

int DecodeStream(void* source, HANDLE destination) {
  LzhufReset();
  stream.RemainingOutput = UnknownLength;
  stream.Stopped = false;
  stream.Aborted = false;
  stream.InputEnded = false;
  StreamBytesWritten = 0;
  stream.TickCount = 0;

  if (!stream.SourceInMemory) {
    stream.SourceFile = static_cast<HANDLE>(source);
    stream.SourceMemory = nullptr;
    stream.SourceRemaining = 0;
  } else {
    stream.SourceFile = INVALID_HANDLE_VALUE;
    stream.SourceMemory = static_cast<const uint8_t*>(source);
    stream.SourceRemaining = source != nullptr ? stream.NextSourceLength : 0;
  }
  stream.DestinationFile = destination;
  stream.DestinationMemory = static_cast<uint8_t*>(stream.NextDestinationMemory);
  stream.DestinationRoom = stream.NextDestinationCapacity;
  stream.WritePosition = 0;
  stream.ReadSize = RcLengthBlockSize;
  stream.ReadPosition = stream.ReadEnd = 0;

  LzhufDecode();
  WriteOutput(stream.WritePosition);

  OutputObserverOn = 0;
  RestoreDefaultEndpoints();
  return stream.Aborted ? 0 : 1;
}

void CancelBlockStream() {
  FailDecode();
  stream.InputEnded = true;
}

uint32_t ReadStreamLength() {
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i) {
    length |= static_cast<uint32_t>(NextInputByte() & 0xFF) << (8 * i);
  }
  if (stream.Aborted) length = 0;
  stream.ReadSize = RcBlockSize;
  stream.RemainingOutput = static_cast<int32_t>(length);
  return length;
}

uint16_t NextInputByte() {
  if (stream.ReadPosition >= stream.ReadEnd) {
    Refill();
  } else {
    CountTick();
  }
  if (stream.InputEnded || stream.Aborted) return EndOfInput;
  return stream.InputBuffer[stream.ReadPosition++];
}

StreamStretch OpenStreamStretch() {
  StreamStretch s{};
  if (stream.InputEnded || stream.Aborted || stream.Stopped) return s;
  s.input = stream.InputBuffer + stream.ReadPosition;
  s.inputBytes = stream.ReadEnd > stream.ReadPosition ? stream.ReadEnd - stream.ReadPosition : 0;
  s.output = stream.OutputBuffer + stream.WritePosition;
  s.outputRoom = StreamBufferSize - 1 - stream.WritePosition;  // the last byte flushes
  s.bytesBeforeTick = TickInterval - 1 - stream.TickCount;     // the 1024th byte ticks
  return s;
}

void CloseStreamStretch(uint32_t bytesTaken, uint32_t bytesPut) {
  stream.ReadPosition += bytesTaken;
  stream.WritePosition += bytesPut;
  stream.TickCount += bytesTaken + bytesPut;
}

void PutOutputByte(uint8_t byte) {
  stream.OutputBuffer[stream.WritePosition++] = byte;
  if (stream.WritePosition == StreamBufferSize) {
    WriteOutput(StreamBufferSize);
    stream.RemainingOutput -= static_cast<int32_t>(StreamBufferSize);
    stream.WritePosition = 0;
  } else {
    CountTick();
  }
}
