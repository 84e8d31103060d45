#include "engine/parallel_decode.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "archive/file_table_io.h"

namespace {

// Each thread's output: a few chunks of this size. A large file is written in
// pieces while its later ones decode; a small one is one piece.
constexpr uint32_t ChunkSize = 64u << 10;
constexpr int LaneChunks = 4;

struct Chunk {
  DecodedPiece piece;
  uint8_t* bytes;  // ChunkSize bytes of the pool's memory
};

// One decode thread and what it fills. The chunks go round: the thread fills
// chunks[head], the worker takes chunks[tail]; the two semaphores count the
// chunks on each side, so neither index is shared.
struct Lane {
  HANDLE thread;
  ArchiveReader* reader;
  Chunk chunks[LaneChunks];
  HANDLE filled;  // chunks ready for the worker
  HANDLE empty;   // chunks the thread may fill
  int head;       // the thread's
  int tail;       // the worker's
  bool holding;   // the thread holds chunks[head]
};

// The one pool of the run.
struct DecodePool {
  int threadLimit;  // SetDecodeThreadLimit's word; 0: the processors
  bool running;
  const DecodeJob* jobs;
  int jobCount;
  // Under lock: the next job to take, and each job's lane (-1 until taken).
  CRITICAL_SECTION lock;
  int nextJob;
  int* owners;
  HANDLE taken;  // auto-reset: a job was taken
  HANDLE stop;   // manual-reset: the threads stop
  std::atomic<uint32_t> stopping;
  Lane lanes[MaxDecodeThreads];
  int laneCount;
  uint8_t* memory;
} pool;

bool Stopping() { return pool.stopping.load() != 0; }

// The next job that has data to decode, now this lane's; -1 when none is left.
int TakeJob(int lane) {
  EnterCriticalSection(&pool.lock);
  while (pool.nextJob < pool.jobCount && pool.jobs[pool.nextJob].kind == DecodeJob::Kind::None) ++pool.nextJob;
  int job = -1;
  if (!Stopping() && pool.nextJob < pool.jobCount) {
    job = pool.nextJob++;
    pool.owners[job] = lane;
  }
  LeaveCriticalSection(&pool.lock);
  if (job >= 0) SetEvent(pool.taken);
  return job;
}

// The chunk the lane fills, waited for when all of them are the worker's;
// null once the pool stops.
Chunk* HeldChunk(Lane& lane) {
  if (!lane.holding) {
    HANDLE waits[2] = {lane.empty, pool.stop};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) return nullptr;
    lane.holding = true;
    Chunk& chunk = lane.chunks[lane.head];
    chunk.piece = DecodedPiece{chunk.bytes, 0, false, true, TransferStatus::Done, 0};
  }
  return &lane.chunks[lane.head];
}

void HandOver(Lane& lane) {
  lane.holding = false;
  lane.head = (lane.head + 1) % LaneChunks;
  ReleaseSemaphore(lane.filled, 1, nullptr);
}

// The decode's destination: the bytes go into the lane's chunks, each handed
// over once full. Fewer bytes than given once the pool stops.
uint32_t SinkIntoLane(void* user, const uint8_t* bytes, uint32_t count) {
  Lane& lane = *static_cast<Lane*>(user);
  uint32_t took = 0;
  while (took < count) {
    Chunk* chunk = HeldChunk(lane);
    if (chunk == nullptr) break;
    uint32_t room = ChunkSize - chunk->piece.length;
    uint32_t n = count - took < room ? count - took : room;
    memcpy(chunk->bytes + chunk->piece.length, bytes + took, n);
    chunk->piece.length += n;
    took += n;
    if (chunk->piece.length == ChunkSize) HandOver(lane);
  }
  return took;
}

// The decode's tick: it stops with the pool.
bool KeepDecoding(void*) { return !Stopping(); }

// Hands over the job's last piece. False once the pool stops.
bool EndJob(Lane& lane, const TransferOutcome& outcome, bool reached, DWORD error) {
  Chunk* chunk = HeldChunk(lane);
  if (chunk == nullptr) return false;
  chunk->piece.last = true;
  chunk->piece.reached = reached || chunk->piece.length > 0;
  chunk->piece.status = outcome.status;
  chunk->piece.error = error;
  HandOver(lane);
  return true;
}

DWORD WINAPI DecodeThreadProc(LPVOID parameter) {
  Lane& lane = *static_cast<Lane*>(parameter);
  const int index = static_cast<int>(&lane - pool.lanes);
  StreamHooks hooks;
  hooks.tick = KeepDecoding;
  const StreamEndpoint sink = SinkEndpoint(SinkIntoLane, &lane);
  for (;;) {
    int job = TakeJob(index);
    if (job < 0) break;
    const DecodeJob& work = pool.jobs[job];
    bool reached = false;
    // A file the worker makes starts with no error; only the decode's own calls set one.
    SetLastError(ERROR_SUCCESS);
    TransferOutcome outcome;
    if (work.kind == DecodeJob::Kind::Row) {
      outcome = ExtractTableRowTo(*lane.reader, work.row, sink, hooks, &reached);
    } else {
      TransferHooks transfer;
      transfer.decode = hooks;
      outcome = ExtractEntryTo(*lane.reader, work.entry, sink, transfer, &reached);
    }
    if (!EndJob(lane, outcome, reached, GetLastError())) break;
  }
  return 0;
}

int ProcessorCount() {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  return system.dwNumberOfProcessors > 0 ? static_cast<int>(system.dwNumberOfProcessors) : 1;
}

// Opens a reader of its own on the setup's file: the same directory, or none.
ArchiveReader* OpenLaneReader(const ArchiveReader& setup) {
  void* memory = malloc(sizeof(ArchiveReader));
  if (memory == nullptr) return nullptr;
  ArchiveReader* reader = new (memory) ArchiveReader();
  // A nested directory is not the file's own: the worker then decodes alone.
  bool same = setup.path[0] != '\0' && OpenInputArchive(*reader, setup.path) &&
              memcmp(&reader->directory, &setup.directory, sizeof setup.directory) == 0 &&
              reader->end == setup.end;
  if (same) return reader;
  CloseArchive(*reader);
  free(memory);
  return nullptr;
}

// Frees what StartDecodePool made; the threads have ended or never started.
void ReleasePool() {
  for (int i = 0; i < pool.laneCount; ++i) {
    Lane& lane = pool.lanes[i];
    if (lane.thread != nullptr) CloseHandle(lane.thread);
    if (lane.filled != nullptr) CloseHandle(lane.filled);
    if (lane.empty != nullptr) CloseHandle(lane.empty);
    if (lane.reader != nullptr) {
      CloseArchive(*lane.reader);
      free(lane.reader);
    }
    lane = Lane();
  }
  pool.laneCount = 0;
  if (pool.taken != nullptr) CloseHandle(pool.taken);
  if (pool.stop != nullptr) CloseHandle(pool.stop);
  pool.taken = pool.stop = nullptr;
  DeleteCriticalSection(&pool.lock);
  free(pool.owners);
  free(pool.memory);
  pool.owners = nullptr;
  pool.memory = nullptr;
  pool.running = false;
}

// Sets up one lane: its reader, semaphores and chunks. False when one cannot be had.
bool PrepareLane(Lane& lane, const ArchiveReader& setup, uint8_t* memory) {
  lane = Lane();
  lane.reader = OpenLaneReader(setup);
  lane.filled = CreateSemaphoreA(nullptr, 0, LaneChunks, nullptr);
  lane.empty = CreateSemaphoreA(nullptr, LaneChunks, LaneChunks, nullptr);
  for (int i = 0; i < LaneChunks; ++i) lane.chunks[i].bytes = memory + i * ChunkSize;
  return lane.reader != nullptr && lane.filled != nullptr && lane.empty != nullptr;
}

}  // namespace

void SetDecodeThreadLimit(int threads) { pool.threadLimit = threads; }

int DecodeThreadCount() {
  int count = pool.threadLimit > 0 ? pool.threadLimit : ProcessorCount();
  return count < MaxDecodeThreads ? count : MaxDecodeThreads;
}

bool DecodeThreadsTake(int64_t size) { return pool.threadLimit > 0 || size < 0 || size >= ChunkSize; }

bool StartDecodePool(const ArchiveReader& setup, const DecodeJob* jobs, int count) {
  StopDecodePool();
  const int threads = DecodeThreadCount();
  if (threads < 2 || count <= 0) return false;
  InitializeCriticalSection(&pool.lock);
  pool.jobs = jobs;
  pool.jobCount = count;
  pool.nextJob = 0;
  pool.stopping.store(0);
  pool.owners = static_cast<int*>(malloc(static_cast<size_t>(count) * sizeof(int)));
  pool.memory = static_cast<uint8_t*>(malloc(static_cast<size_t>(threads) * LaneChunks * ChunkSize));
  pool.taken = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  pool.stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  pool.running = true;
  bool ready = pool.owners != nullptr && pool.memory != nullptr && pool.taken != nullptr && pool.stop != nullptr;
  if (ready) {
    for (int i = 0; i < count; ++i) pool.owners[i] = -1;
    for (; pool.laneCount < threads && ready; ++pool.laneCount)
      ready = PrepareLane(pool.lanes[pool.laneCount], setup, pool.memory + pool.laneCount * LaneChunks * ChunkSize);
  }
  // The threads start only once every lane is ready: a pool is all there or not at all.
  const int priority = GetThreadPriority(GetCurrentThread());
  for (int i = 0; ready && i < pool.laneCount; ++i) {
    Lane& lane = pool.lanes[i];
    DWORD threadId = 0;  // the oldest systems refuse a null id pointer
    lane.thread = CreateThread(nullptr, 0, DecodeThreadProc, &lane, CREATE_SUSPENDED, &threadId);
    ready = lane.thread != nullptr;
    if (ready && priority != THREAD_PRIORITY_ERROR_RETURN) SetThreadPriority(lane.thread, priority);
  }
  if (!ready) {
    // The threads made so far start stopped: each ends before its first job.
    pool.stopping.store(1);
    for (int i = 0; i < pool.laneCount; ++i) {
      HANDLE thread = pool.lanes[i].thread;
      if (thread == nullptr) continue;
      ResumeThread(thread);
      WaitForSingleObject(thread, INFINITE);
    }
    ReleasePool();
    return false;
  }
  for (int i = 0; i < pool.laneCount; ++i) ResumeThread(pool.lanes[i].thread);
  return true;
}

bool DecodePoolRunning() { return pool.running; }

const DecodedPiece& NextDecodedPiece(int job) {
  int lane = -1;
  for (;;) {
    EnterCriticalSection(&pool.lock);
    lane = pool.owners[job];
    LeaveCriticalSection(&pool.lock);
    if (lane >= 0) break;
    WaitForSingleObject(pool.taken, INFINITE);
  }
  Lane& owner = pool.lanes[lane];
  WaitForSingleObject(owner.filled, INFINITE);
  return owner.chunks[owner.tail].piece;
}

void ReleaseDecodedPiece(int job) {
  Lane& owner = pool.lanes[pool.owners[job]];
  owner.tail = (owner.tail + 1) % LaneChunks;
  ReleaseSemaphore(owner.empty, 1, nullptr);
}

void StopDecodePool() {
  if (!pool.running) return;
  pool.stopping.store(1);
  SetEvent(pool.stop);
  for (int i = 0; i < pool.laneCount; ++i) WaitForSingleObject(pool.lanes[i].thread, INFINITE);
  ReleasePool();
}
