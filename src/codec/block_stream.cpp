#include "codec/block_stream.h"

#include <cstring>

#include "codec/lzhuf_decoder.h"
#include "platform/byte_order.h"

namespace {

inline constexpr uint32_t TickInterval = 1024;
inline constexpr int32_t UnknownLength = 0x7FFFFFFF;

// False when the tick hook asks to stop.
inline bool CallTickHook(BlockStream& s) {
  return s.hooks.tick == nullptr || s.hooks.tick(s.hooks.user);
}

// Stops reading and lets the decoder finish the symbol it is working on. The
// first reason is the one the decode reports.
void FailDecode(BlockStream& s, DecodeStatus reason) {
  if (s.Failure == DecodeStatus::Done) s.Failure = reason;
  s.RemainingOutput = 0;
  StopLzhufDecode(s.Decoder);
}

void Cancel(BlockStream& s) {
  FailDecode(s, DecodeStatus::Cancelled);
  s.InputEnded = true;
}

inline void CountTick(BlockStream& s) {
  if (++s.TickCount == TickInterval) {
    s.TickCount = 0;
    if (!CallTickHook(s)) Cancel(s);
  }
}

// The three checks of an RC block of which n bytes were read: Done, or what
// is wrong with it.
DecodeStatus CheckBlock(const BlockStream& s, uint32_t n) {
  const uint8_t* b = s.InputBuffer;
  if (n < RcHeaderSize) return DecodeStatus::InputEnded;
  if (LoadLe16(b) != RcBlockTag) return DecodeStatus::DamagedBlock;
  uint32_t length = LoadLe16(b + 4);
  if (length < RcHeaderSize) return DecodeStatus::DamagedBlock;
  if (length > n) return n < s.ReadSize ? DecodeStatus::InputEnded : DecodeStatus::DamagedBlock;
  if (RcChecksum(b + RcHeaderSize, length - RcHeaderSize) != LoadLe16(b + 2)) {
    return DecodeStatus::DamagedBlock;
  }
  return DecodeStatus::Done;
}

void Refill(BlockStream& s) {
  // A short or failed read can never leave a valid tag behind.
  static const uint8_t kPoison[4] = {0x78, 0x56, 0x34, 0x12};
  std::memcpy(s.InputBuffer, kPoison, sizeof kPoison);
  int64_t pending = s.WritePosition;
  if (static_cast<int64_t>(s.RemainingOutput) - static_cast<int64_t>(FinalOutputBytes) < pending) {
    s.RemainingOutput = 0;
  }
  if (s.RemainingOutput <= 0 || s.Failure != DecodeStatus::Done) {
    s.InputEnded = true;
    s.ReadEnd = s.ReadPosition + 1;
    return;
  }
  uint32_t n = 0;
  if (s.Source.kind == StreamEndpoint::Kind::File) {
    DWORD got = 0;
    if (!ReadFile(s.Source.file, s.InputBuffer, s.ReadSize, &got, nullptr)) got = 0;
    n = got <= s.ReadSize ? got : 0;
  } else {
    // A memory source is never read past its end.
    n = s.ReadSize <= s.Source.size ? s.ReadSize : s.Source.size;
    if (n > 0) std::memcpy(s.InputBuffer, s.Source.memory, n);
    s.Source.memory += n;
    s.Source.size -= n;
  }
  s.ReadPosition = 0;
  s.ReadEnd = n;
  DecodeStatus check = CheckBlock(s, n);
  if (!CallTickHook(s)) Cancel(s);
  if (check != DecodeStatus::Done) {
    FailDecode(s, check);
    s.ReadEnd = s.ReadPosition + 1;
  }
  s.ReadPosition += RcHeaderSize;
}

// Writes the first pending bytes of the output buffer to the destination.
void WriteOutput(BlockStream& s, uint32_t pending) {
  if (!CallTickHook(s)) Cancel(s);
  if (s.Observing) s.Observing = s.hooks.observe(s.hooks.user, s.OutputBuffer, pending);
  uint32_t count = pending;
  switch (s.Destination.kind) {
    case StreamEndpoint::Kind::Memory:
      if (count > s.Destination.size) {
        // Never past the caller's area: what does not fit is dropped and fails the decode.
        count = s.Destination.size;
        FailDecode(s, DecodeStatus::DestinationFull);
        s.InputEnded = true;
      }
      if (count > 0) std::memcpy(s.Destination.memory, s.OutputBuffer, count);
      s.Destination.memory += count;
      s.Destination.size -= count;
      break;
    case StreamEndpoint::Kind::File:
    case StreamEndpoint::Kind::Sink:
      count = WriteToEndpoint(s.Destination, s.OutputBuffer, pending);
      // The decode goes on, so that damaged data still tell from a refused write.
      if (count != pending) s.WriteFailed = true;
      break;
    case StreamEndpoint::Kind::None:
      break;
  }
  s.BytesWritten += count;
  if (s.hooks.wrote != nullptr && !s.hooks.wrote(s.hooks.user, count)) Cancel(s);
}

}  // namespace

uint16_t RcChecksum(const uint8_t* data, uint32_t length) {
  uint32_t sum = RcChecksumSeed;
  for (uint32_t i = 0; i < length; ++i) sum += data[i];
  return static_cast<uint16_t>(sum);
}

DecodeStatus DecodeStream(BlockStream& s, const StreamEndpoint& source, const StreamEndpoint& destination,
                          uint32_t* bytesWritten) {
  LzhufReset(s.Decoder);
  s.RemainingOutput = UnknownLength;
  s.InputEnded = false;
  s.WriteFailed = false;
  s.Failure = DecodeStatus::Done;
  s.BytesWritten = 0;
  s.TickCount = 0;
  s.Observing = s.hooks.observe != nullptr;
  s.Source = source;
  if (s.Source.kind != StreamEndpoint::Kind::File && s.Source.memory == nullptr) s.Source.size = 0;
  s.Destination = destination;
  s.WritePosition = 0;
  s.ReadSize = RcLengthBlockSize;
  s.ReadPosition = s.ReadEnd = 0;

  LzhufDecode(s);
  WriteOutput(s, s.WritePosition);

  s.Observing = false;
  if (bytesWritten != nullptr) *bytesWritten = s.BytesWritten;
  if (s.Failure != DecodeStatus::Done) return s.Failure;
  return s.WriteFailed ? DecodeStatus::WriteFailed : DecodeStatus::Done;
}

uint32_t ReadStreamLength(BlockStream& s) {
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i) {
    length |= static_cast<uint32_t>(NextInputByte(s) & 0xFF) << (8 * i);
  }
  // Refused before the first output byte: the count below could not hold it.
  if (length > MaxStreamLength) FailDecode(s, DecodeStatus::DamagedBlock);
  if (s.Failure != DecodeStatus::Done) length = 0;
  s.ReadSize = RcBlockSize;
  s.RemainingOutput = static_cast<int32_t>(length);
  return length;
}

uint16_t NextInputByte(BlockStream& s) {
  if (s.ReadPosition >= s.ReadEnd) {
    Refill(s);
  } else {
    CountTick(s);
  }
  if (s.InputEnded || s.Failure != DecodeStatus::Done) return EndOfInput;
  return s.InputBuffer[s.ReadPosition++];
}

StreamStretch OpenStreamStretch(BlockStream& s) {
  StreamStretch t{};
  if (s.InputEnded || s.Failure != DecodeStatus::Done) return t;
  t.input = s.InputBuffer + s.ReadPosition;
  t.inputBytes = s.ReadEnd > s.ReadPosition ? s.ReadEnd - s.ReadPosition : 0;
  t.output = s.OutputBuffer + s.WritePosition;
  t.outputRoom = StreamBufferSize - 1 - s.WritePosition;  // the last byte flushes
  t.bytesBeforeTick = TickInterval - 1 - s.TickCount;     // the 1024th byte ticks
  return t;
}

void CloseStreamStretch(BlockStream& s, uint32_t bytesTaken, uint32_t bytesPut) {
  s.ReadPosition += bytesTaken;
  s.WritePosition += bytesPut;
  s.TickCount += bytesTaken + bytesPut;
}

void PutOutputByte(BlockStream& s, uint8_t byte) {
  s.OutputBuffer[s.WritePosition++] = byte;
  if (s.WritePosition == StreamBufferSize) {
    WriteOutput(s, StreamBufferSize);
    s.RemainingOutput -= static_cast<int32_t>(StreamBufferSize);
    s.WritePosition = 0;
  } else {
    CountTick(s);
  }
}

uint32_t WriteToEndpoint(StreamEndpoint& destination, const uint8_t* bytes, uint32_t count) {
  if (destination.kind == StreamEndpoint::Kind::None) return count;
  if (destination.kind == StreamEndpoint::Kind::Sink) {
    uint32_t took = destination.sink(destination.sinkUser, bytes, count);
    return took <= count ? took : 0;
  }
  if (destination.kind == StreamEndpoint::Kind::Memory) {
    uint32_t n = count < destination.size ? count : destination.size;
    if (n > 0) memcpy(destination.memory, bytes, n);
    destination.memory += n;
    destination.size -= n;
    return n;
  }
  DWORD written = 0;
  if (!WriteFile(destination.file, bytes, count, &written, nullptr)) return 0;
  return written <= count ? written : 0;
}
