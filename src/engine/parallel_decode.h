// The files of a run decoded on several threads while the worker writes them.
// Each decode thread opens a reader of its own on the setup's file and takes
// the next file in the order the worker writes them; its output goes into a
// few chunks of its own, which the worker takes, file by file in that same
// order, and writes as they arrive. The worker stays the only thread that
// touches the installation, the journal, the log and the progress: what it
// does, and when, is what it does with one thread.
#pragma once

#include <cstdint>

#include "archive/archive.h"
#include "archive/file_table.h"

// The most decode threads a run starts, whatever the processor count.
inline constexpr int MaxDecodeThreads = 4;

// What the decode threads do for one step of the run.
struct DecodeJob {
  enum class Kind : uint8_t {
    None,   // nothing: the worker makes the file itself, or fails before its data
    Entry,  // the archive entry named by entry
    Row,    // the file table's row
  };
  Kind kind = Kind::None;
  const char* entry = nullptr;
  TableFile row = {};
};

// A piece of one job's output, in order: data, and with the last piece how the
// job ended.
struct DecodedPiece {
  const uint8_t* bytes;
  uint32_t length;
  bool last;              // the job's last piece: the fields below hold
  bool reached;           // the entry or row was found sound: its file is made (also set with any data)
  TransferStatus status;  // how the job's decode ended
  DWORD error;            // the decode thread's last system code then, for the log
};

// Sets how many decode threads a run may use: 1 writes every file on the
// worker's thread alone, as a one-processor machine does; 0 (the default):
// one per processor, at most MaxDecodeThreads.
void SetDecodeThreadLimit(int threads);
// The decode threads a run starts: the limit, or the processor count.
int DecodeThreadCount();
// Whether a file of size bytes (-1: not known before its data) goes to the
// decode threads. Handing a file between threads costs a few waits, which a
// small file's decode does not repay: by default the worker decodes a file
// under one chunk (64 KB) itself, between the large ones the threads decode
// ahead. A limit that was set sends every file to the threads.
bool DecodeThreadsTake(int64_t size);

// Starts the decode threads on the jobs (count of them, in the worker's order),
// each with a reader of its own on setup's file. False, with nothing started,
// when fewer than two threads are to run or they cannot all be had: the worker
// then decodes as it does on one processor. The jobs stay the caller's until
// StopDecodePool.
bool StartDecodePool(const ArchiveReader& setup, const DecodeJob* jobs, int count);
// True between a successful StartDecodePool and StopDecodePool.
bool DecodePoolRunning();
// The next piece of job's output, waited for. Jobs are taken in order, and a
// job's pieces in order, each one released before the next is asked for.
const DecodedPiece& NextDecodedPiece(int job);
// Gives the piece NextDecodedPiece returned back to its thread.
void ReleaseDecodedPiece(int job);
// Stops the decode threads (each at its next 1024 bytes or chunk) and waits
// for them; frees what they held. Nothing when none run.
void StopDecodePool();
