// Install throughput of the worker, run under Wine by bench/install/run.sh:
// the whole windowless installation of a setup built by mksetup (every file,
// the uninstaller, shortcuts and key), timed in-process, against an in-process
// decode of the same "File%d" entries into memory, which no installation can
// beat. Prints one line of figures per measurement; best of N runs.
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

  double bestInstall = 1e9;
  uint64_t installedBytes = 0;
  for (int run = 0; run < runs; ++run) {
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
    if (elapsed < bestInstall) bestInstall = elapsed;
  }
  RemoveTree(target);
  CloseArchive(archive);

  const double mb = 1e6;
  printf("entries decoded in memory: %.1f MB in %.3f s = %.1f MB/s\n", decodedBytes / mb, bestDecode,
         decodedBytes / mb / bestDecode);
  printf("windowless installation:   %.1f MB in %.3f s = %.1f MB/s (%.2fx the decode time)\n",
         installedBytes / mb, bestInstall, installedBytes / mb / bestInstall, bestInstall / bestDecode);
  printf("install-seconds %.3f decode-seconds %.3f installed-bytes %llu\n", bestInstall, bestDecode,
         static_cast<unsigned long long>(installedBytes));
  return 0;
}
