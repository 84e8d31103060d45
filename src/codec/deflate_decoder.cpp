// zlib's inflate over the caller's buffers, read and written in chunks, with
// the checks a row needs: the range filled exactly, the size never passed, the
// CRC-32 of the bytes written. Linked into the runtime: no STL, no exceptions.
#include "codec/deflate_decoder.h"

#include <zlib.h>

#include <cstring>

#include "codec/crc32.h"

namespace {

// Reads up to count bytes of the source into buffer; the bytes read (0 when
// the source has ended or refuses).
uint32_t ReadFrom(StreamEndpoint& source, uint8_t* buffer, uint32_t count) {
  if (source.kind == StreamEndpoint::Kind::Memory) {
    uint32_t n = count < source.size ? count : source.size;
    if (n > 0) memcpy(buffer, source.memory, n);
    source.memory += n;
    source.size -= n;
    return n;
  }
  if (source.kind != StreamEndpoint::Kind::File) return 0;
  DWORD read = 0;
  if (!ReadFile(source.file, buffer, count, &read, nullptr)) return 0;
  return read <= count ? read : 0;
}

// One inflate's running state beside zlib's.
struct Inflate {
  StreamEndpoint source;
  StreamEndpoint destination;
  const StreamHooks* hooks;
  uint32_t codeLeft;  // bytes of the range not yet read
  uint32_t sizeLeft;  // bytes the stream may still decode to
  uint32_t crc;
  uint32_t written;
};

// Writes the decoded bytes of buffer: checked against the size left, counted
// into the CRC-32, then handed to the destination.
InflateStatus Flush(Inflate& run, const uint8_t* buffer, uint32_t count) {
  if (count == 0) return InflateStatus::Done;
  // A stream that would pass its size stops here: not a byte more is written.
  if (count > run.sizeLeft) return InflateStatus::SizeMismatch;
  run.sizeLeft -= count;
  run.crc = Crc32Update(run.crc, buffer, count);
  const StreamHooks& hooks = *run.hooks;
  if (hooks.tick != nullptr && !hooks.tick(hooks.user)) return InflateStatus::Cancelled;
  uint32_t took = WriteToEndpoint(run.destination, buffer, count);
  run.written += took;
  if (took != count)
    return run.destination.kind == StreamEndpoint::Kind::Memory ? InflateStatus::DestinationFull
                                                                 : InflateStatus::WriteFailed;
  if (hooks.wrote != nullptr && !hooks.wrote(hooks.user, took)) return InflateStatus::Cancelled;
  return InflateStatus::Done;
}

// Reads the next chunk of the range into zlib's input; false when the
// source gave nothing although the range has bytes left.
bool Refill(Inflate& run, z_stream& z, const InflateBuffers& buffers) {
  uint32_t want = run.codeLeft < buffers.inputSize ? run.codeLeft : buffers.inputSize;
  uint32_t got = ReadFrom(run.source, buffers.input, want);
  run.codeLeft -= got;
  z.next_in = buffers.input;
  z.avail_in = got;
  return got == want;
}

// The decode loop: input refilled when zlib has taken it all, output flushed
// whenever zlib fills it or the stream ends.
InflateStatus Run(Inflate& run, z_stream& z, const InflateBuffers& buffers) {
  const StreamHooks& hooks = *run.hooks;
  for (;;) {
    if (z.avail_in == 0 && run.codeLeft > 0) {
      if (hooks.tick != nullptr && !hooks.tick(hooks.user)) return InflateStatus::Cancelled;
      // A source shorter than its range ends the code early: a cut stream.
      if (!Refill(run, z, buffers)) return InflateStatus::StreamCut;
    }
    z.next_out = buffers.output;
    z.avail_out = buffers.outputSize;
    int result = inflate(&z, Z_NO_FLUSH);
    InflateStatus flushed = Flush(run, buffers.output, buffers.outputSize - z.avail_out);
    if (flushed != InflateStatus::Done) return flushed;
    if (result == Z_STREAM_END) {
      // Code after the last block belongs to no file: the range must end here.
      if (z.avail_in != 0 || run.codeLeft != 0) return InflateStatus::TrailingData;
      return InflateStatus::Done;
    }
    if (result == Z_MEM_ERROR) return InflateStatus::NoMemory;
    if (result == Z_DATA_ERROR || result == Z_NEED_DICT || result == Z_STREAM_ERROR)
      return InflateStatus::DamagedStream;
    // Z_BUF_ERROR, or Z_OK with nothing more to read: zlib wants input the
    // range no longer has.
    if (z.avail_in == 0 && run.codeLeft == 0 && z.avail_out != 0) return InflateStatus::StreamCut;
  }
}

}  // namespace

#ifdef _WIN32
// The runtime inflates raw streams, which carry no check of zlib's own: its
// crc32 and adler32 never run, yet inflate refers to them, and their tables
// would take 15 KB of the runtime. These stand in for them with the same
// results, defined before zlib's library is searched, so that the linker
// leaves zlib's out (the packager's Windows build shares them).
uLong ZEXPORT crc32(uLong crc, const Bytef* buf, uInt len) {
  return buf == Z_NULL ? 0 : Crc32Update(static_cast<uint32_t>(crc), buf, len);
}

uLong ZEXPORT adler32(uLong adler, const Bytef* buf, uInt len) {
  if (buf == Z_NULL) return 1;
  uint32_t low = adler & 0xFFFF, high = (adler >> 16) & 0xFFFF;
  for (uInt i = 0; i < len; ++i) {
    low = (low + buf[i]) % 65521;
    high = (high + low) % 65521;
  }
  return (high << 16) | low;
}
#endif

const char* InflateStatusText(InflateStatus status) {
  switch (status) {
    case InflateStatus::Done:
      return "the deflate stream decoded and checked";
    case InflateStatus::DamagedStream:
      return "the deflate stream is damaged";
    case InflateStatus::StreamCut:
      return "the deflate stream is cut short";
    case InflateStatus::TrailingData:
      return "the deflate stream ends before its range does";
    case InflateStatus::SizeMismatch:
      return "the deflate stream decodes to another size than its row says";
    case InflateStatus::CrcMismatch:
      return "the deflate stream's bytes fail their CRC-32";
    case InflateStatus::WriteFailed:
      return "the destination took less than it was given";
    case InflateStatus::DestinationFull:
      return "the destination had no room for the rest";
    case InflateStatus::Cancelled:
      return "the decode was stopped";
    case InflateStatus::NoMemory:
      return "no memory for the deflate decoder";
  }
  return "the deflate stream is damaged";
}

InflateStatus InflateStream(const StreamEndpoint& source, uint32_t packedSize, const StreamEndpoint& destination,
                            const InflateExpected& expected, const StreamHooks& hooks, const InflateBuffers& buffers,
                            uint32_t* written) {
  Inflate run = {source, destination, &hooks, packedSize, expected.size, 0, 0};
  InflateStatus status = InflateStatus::StreamCut;
  z_stream z;
  memset(&z, 0, sizeof z);
  // Negative window bits: a raw stream, no header or trailer of zlib's own.
  int init = inflateInit2(&z, -MAX_WBITS);
  if (init == Z_MEM_ERROR) {
    status = InflateStatus::NoMemory;
  } else if (init != Z_OK) {
    status = InflateStatus::DamagedStream;
  } else {
    status = Run(run, z, buffers);
    inflateEnd(&z);
  }
  if (status == InflateStatus::Done && run.sizeLeft != 0) status = InflateStatus::SizeMismatch;
  if (status == InflateStatus::Done && run.crc != expected.crc) status = InflateStatus::CrcMismatch;
  if (written != nullptr) *written = run.written;
  return status;
}
