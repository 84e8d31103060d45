// Install throughput of the worker, run under Wine by bench/install/run.sh:
// the whole windowless installation of a setup built by mksetup (every file,
// the uninstaller, shortcuts and key), timed in-process with 1, 2 and 4 decode
// threads, against an in-process decode of the same "File%d" entries into
// memory on one thread and on every processor, which no installation can beat.
// Prints one line of figures per measurement; best of N runs.
//
//   install_bench SETUP.EXE FOLDER [RUNS]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "engine/install_worker.h"
#include "engine/parallel_decode.h"
#include "engine/progress_protocol.h"
#include "engine/setup_archive.h"
#include "engine/shortcuts.h"
#include "engine/uninstall_key.h"
#include "platform/byte_order.h"
#include "startup/setup_record.h"

namespace {

double Seconds() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::vector<char> ReadWholeFile(const char* path) {
  std::vector<char> bytes;
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return bytes;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(file);
  return bytes;
}

bool LoadRecord(const char* setup) {
  std::vector<char> bytes = ReadWholeFile(setup);
  for (size_t at = 0; at + sizeof(SetupRecord) <= bytes.size(); at += 4) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    if (CheckRecordContainer(p, bytes.size() - at) == RecordContainerCheck::ThisLayout) {
      memcpy(&WritableProgramRecord(), p, sizeof(SetupRecord));
      return UnlockSetupRecord(&WritableProgramRecord());
    }
  }
  return false;
}

void RemoveTree(const std::string& path) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      std::string child = path + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(child);
      else
        DeleteFileA(child.c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(path.c_str());
}

// What the installation left outside its folder: the links and the key.
void RemoveRegistration() {
  const SetupRecord& record = WritableProgramRecord();
  RemoveShortcut(record.ProductName, record.UninstallShortcutFormat, ShortcutPrograms);
  RemoveShortcut(record.ProductName, "%s", ShortcutPrograms);
  RemoveShortcut(record.ProductName, "%s Help", ShortcutPrograms);
  RemoveShortcut(record.ProductName, "%s", ShortcutDesktop);
  RemoveShortcut(record.ProductName, "%s", ShortcutStartup);
  char key[UninstallKeyPathSize];
  if (UninstallKeyPath(key)) RegDeleteKeyA(HKEY_LOCAL_MACHINE, key);
}

// Bytes of the files the run wrote, the uninstaller included.
uint64_t InstalledBytes() {
  uint64_t total = 0;
  const InstallTable& table = WorkerInstallTable();
  for (int i = 0; i < table.fileCount; ++i) {
    if (table.files[i].status != PlannedFileStatus::Ready) continue;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA(table.files[i].path, GetFileExInfoStandard, &data))
      total += (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  return total;
}

// The entries decoded into memory on threads threads, each with its own
// reader, taking the next entry in turn: the bound of a parallel install.
struct MemoryDecode {
  const char* setup;
  int fileCount;
  LONG next;
  LONG failed;
};

DWORD WINAPI DecodeIntoMemory(LPVOID parameter) {
  MemoryDecode& run = *static_cast<MemoryDecode*>(parameter);
  ArchiveReader* reader = new ArchiveReader();
  if (!OpenInputArchive(*reader, run.setup)) InterlockedExchange(&run.failed, 1);
  std::vector<uint8_t> buffer;
  for (LONG i; reader->file != INVALID_HANDLE_VALUE && (i = InterlockedIncrement(&run.next)) < run.fileCount;) {
    char name[16];
    snprintf(name, sizeof name, "File%ld", static_cast<long>(i));
    int32_t size = GetEntryUnpackedSize(*reader, name);
    if (size < 0) continue;
    buffer.resize(static_cast<size_t>(size) + 1);
    if (ReadEntryToMemory(*reader, name, buffer.data(), static_cast<uint32_t>(size)).status != TransferStatus::Done)
      InterlockedExchange(&run.failed, 1);
  }
  CloseArchive(*reader);
  delete reader;
  return 0;
}

// Seconds to decode every entry into memory on threads threads; < 0 when one fails.
double ParallelDecodeSeconds(const char* setup, int threads) {
  MemoryDecode run = {setup, WritableProgramRecord().FileCount, 0, 0};
  HANDLE handles[MaxDecodeThreads];
  double start = Seconds();
  for (int i = 0; i < threads; ++i) handles[i] = CreateThread(nullptr, 0, DecodeIntoMemory, &run, 0, nullptr);
  WaitForMultipleObjects(threads, handles, TRUE, INFINITE);
  double elapsed = Seconds() - start;
  for (int i = 0; i < threads; ++i) CloseHandle(handles[i]);
  return run.failed != 0 ? -1 : elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: install_bench SETUP.EXE FOLDER [RUNS]\n");
    return 2;
  }
  const char* setup = argv[1];
  std::string folder = argv[2];
  int runs = argc > 3 ? atoi(argv[3]) : 3;
  if (!LoadRecord(setup)) {
    fprintf(stderr, "install_bench: no setup record in %s\n", setup);
    return 1;
  }
  // The worker extracts from the setup's own reader, as in the runtime.
  ArchiveReader& archive = SetupArchive();
  if (!OpenInputArchive(archive, setup)) {
    fprintf(stderr, "install_bench: %s is not a setup archive\n", setup);
    return 1;
  }
  CreateDirectoryA(folder.c_str(), nullptr);
  std::string target = folder + "\\Installed";
  SetInstallDir(target.c_str());

  // The limit: the same entries decoded into memory, nothing written.
  double bestDecode = 1e9;
  uint64_t decodedBytes = 0;
  std::vector<uint8_t> buffer;
  for (int run = 0; run < runs; ++run) {
    decodedBytes = 0;
    double start = Seconds();
    for (int i = 1; i < WritableProgramRecord().FileCount; ++i) {
      char name[16];
      snprintf(name, sizeof name, "File%d", i);
      int32_t size = GetEntryUnpackedSize(archive, name);
      if (size < 0) continue;
      buffer.resize(static_cast<size_t>(size) + 1);
      if (ReadEntryToMemory(archive, name, buffer.data(), static_cast<uint32_t>(size)).status !=
          TransferStatus::Done) {
        fprintf(stderr, "install_bench: %s does not decode\n", name);
        return 1;
      }
      decodedBytes += static_cast<uint64_t>(size);
    }
    double elapsed = Seconds() - start;
    if (elapsed < bestDecode) bestDecode = elapsed;
  }

  // The bound: the same decode on every processor at once.
  const int processors = DecodeThreadCount();
  double bestBound = 1e9;
  for (int run = 0; run < runs; ++run) {
    double elapsed = ParallelDecodeSeconds(setup, processors);
    if (elapsed < 0) {
      fprintf(stderr, "install_bench: an entry does not decode on several threads\n");
      return 1;
    }
    if (elapsed < bestBound) bestBound = elapsed;
  }

  // The worker with 1, 2 and 4 decode threads, runs taken in turn.
  const int threadCounts[] = {1, 2, 4};
  double bestInstalls[3] = {1e9, 1e9, 1e9};
  uint64_t installedBytes = 0;
  for (int run = 0; run < runs; ++run) {
    for (int t = 0; t < 3; ++t) {
      SetDecodeThreadLimit(threadCounts[t]);
      RemoveTree(target);
      Progress.stopCopying.store(0);
      Progress.cancelRequested.store(0);
      double start = Seconds();
      WorkerOutcome result = InstallWorker(nullptr).outcome;
      double elapsed = Seconds() - start;
      if (result != WorkerOutcome::Installed) {
        fprintf(stderr, "install_bench: the worker ended with %d\n", static_cast<int>(result));
        return 1;
      }
      installedBytes = InstalledBytes();
      RemoveRegistration();
      if (elapsed < bestInstalls[t]) bestInstalls[t] = elapsed;
    }
  }
  SetDecodeThreadLimit(0);
  RemoveTree(target);
  CloseArchive(archive);
  // The figure of the run as it installs by default: one thread per processor.
  const double bestInstall = bestInstalls[processors >= 4 ? 2 : processors >= 2 ? 1 : 0];

  const double mb = 1e6;
  printf("entries decoded in memory: %.1f MB in %.3f s = %.1f MB/s\n", decodedBytes / mb, bestDecode,
         decodedBytes / mb / bestDecode);
  printf("entries decoded in memory on %d threads: %.3f s = %.1f MB/s\n", processors, bestBound,
         decodedBytes / mb / bestBound);
  for (int t = 0; t < 3; ++t)
    printf("windowless installation, %d decode thread%s: %.1f MB in %.3f s = %.1f MB/s (%.2fx the decode time, "
           "%.2fx the bound)\n",
           threadCounts[t], threadCounts[t] > 1 ? "s" : "", installedBytes / mb, bestInstalls[t],
           installedBytes / mb / bestInstalls[t], bestInstalls[t] / bestDecode, bestInstalls[t] / bestBound);
  printf("install-seconds %.3f decode-seconds %.3f installed-bytes %llu bound-seconds %.3f\n", bestInstall,
         bestDecode, static_cast<unsigned long long>(installedBytes), bestBound);
  return 0;
}
