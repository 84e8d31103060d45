// The worker with its files decoded on several threads against the same run
// on one: every installed byte the same for an LZHUF setup of the record's
// files and for a product of folders with deflate and with LZHUF rows; and a
// run that fails or is cancelled (a damaged entry or row in the middle, a held
// file, a cancel early and late) ends as it does on one thread, its result
// the same and, once rolled back, the folder as it was before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/file_table_io.h"
#include "engine/install_journal.h"
#include "engine/install_worker.h"
#include "engine/parallel_decode.h"
#include "engine/program_table.h"
#include "engine/progress_protocol.h"
#include "engine/worker_fixture.h"
#include "support/wine_host.h"

namespace {

// Every file below dir by its relative path, with its bytes; folders as "path\".
using Tree = std::map<std::string, std::vector<char>>;

void AddTree(const std::string& dir, const std::string& below, Tree* tree) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    std::string relative = below + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      (*tree)[relative + "\\"] = {};
      AddTree(dir + "\\" + name, relative + "\\", tree);
    } else {
      (*tree)[relative] = ReadWholeFile(dir + "\\" + name);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

// Removes dir and everything below it, read-only files too.
void ClearTree(const std::string& dir) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        ClearTree(dir + "\\" + name);
      else
        SetFileAttributesA((dir + "\\" + name).c_str(), FILE_ATTRIBUTE_NORMAL);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveTree(dir);
}

Tree TreeOf(const std::string& dir) {
  Tree tree;
  if (FolderExists(dir)) tree["."] = {};
  AddTree(dir, "", &tree);
  return tree;
}

// The names where two trees differ, for the failure message.
std::string Difference(const Tree& a, const Tree& b) {
  std::string names;
  for (const auto& [name, bytes] : a) {
    auto other = b.find(name);
    if (other == b.end() || other->second != bytes) names += name + " ";
  }
  for (const auto& [name, bytes] : b)
    if (a.find(name) == a.end()) names += name + " ";
  return names;
}

std::string TreeSetup(const char* suffix) {
  const char* base = std::getenv("ENGINE_TREE_SETUP");
  return base != nullptr ? WindowsPathOf(std::string(base) + suffix + ".exe") : std::string();
}

// One byte of the setup's file changed: a copy in the scratch folder.
std::string DamagedCopy(const std::string& setup, const std::string& copy, size_t offset) {
  std::vector<char> bytes = ReadWholeFile(setup);
  if (offset >= bytes.size()) return std::string();
  bytes[offset] = static_cast<char>(bytes[offset] ^ 0x20);
  return WriteWholeFile(copy, bytes) ? copy : std::string();
}

// What a run gives back, and what is left once it is rolled back.
struct RunEnd {
  WorkerResult result;
  uint32_t filesProcessed;
  Tree left;
};

// Cancels when the worker starts the file at this path.
std::string cancelAt;

void RequestCancelAt(void*, const char* path) {
  if (cancelAt == path) Progress.cancelRequested.store(1);
}

class ParallelWorkerTest : public WorkerTest {
 protected:
  void TearDown() override {
    SetDecodeThreadLimit(0);
    UnloadProgramTable();
    cancelAt.clear();
    WorkerTest::TearDown();
  }
  // Opens setup (with its file table, when it has one) for installs into Dir().
  void Use(const std::string& setup) {
    UnloadProgramTable();
    CloseArchive(archive_);
    UseSetup(setup);
    ASSERT_NE(LoadProgramTable(false), ProgramTableState::Refused);
  }
  std::string Dir() const { return InstallDir(); }
  // Installs on threads decode threads; a run that does not complete is rolled back.
  RunEnd Install(int threads) {
    SetDecodeThreadLimit(threads);
    Progress.stopCopying.store(0);
    Progress.cancelRequested.store(0);
    Progress.filesProcessed.store(0);
    WorkerObserver observer = {};
    observer.fileStarted = RequestCancelAt;
    RunEnd end;
    end.result = InstallWorker(&observer);
    end.filesProcessed = Progress.filesProcessed.load();
    if (end.result.outcome != WorkerOutcome::Installed) RollBackJournal(Dir().c_str(), nullptr, nullptr);
    end.left = TreeOf(Dir());
    return end;
  }
};

TEST_F(ParallelWorkerTest, InstallsTheSameBytesOnOneAndOnSeveralThreads) {
  struct Case {
    const char* label;
    std::string setup;
  } cases[] = {{"record's files, LZHUF", DemoSetupPath()},
               {"folders, deflate rows", TreeSetup("1")},
               {"folders, LZHUF rows", TreeSetup("Lzhuf")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Use(c.setup);
    RunEnd one = Install(1);
    ASSERT_EQ(one.result.outcome, WorkerOutcome::Installed);
    ASSERT_GT(one.left.size(), 3u);
    // 0: the processors, the small files decoded by the worker between the
    // large ones on the threads; 2 and 4: every file on the threads.
    for (int threads : {0, 2, 4}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      ClearTree(Dir());
      RunEnd several = Install(threads);
      EXPECT_EQ(several.result.outcome, WorkerOutcome::Installed);
      EXPECT_EQ(several.filesProcessed, one.filesProcessed);
      EXPECT_TRUE(several.left == one.left) << Difference(one.left, several.left);
    }
    ClearTree(Dir());
  }
}

// Each case sets up the run (the setup, what lies in the folder before it)
// and the run is made on one thread and on four: the same result, the same
// file reached, and the same folder left behind, which is the one before.
TEST_F(ParallelWorkerTest, AFailedOrCancelledRunEndsAsOnOneThread) {
  UseSetup(DemoSetupPath());
  const int last = WritableProgramRecord().FileCount - 1;
  int middle = -1, firstCompressed = -1, lastCompressed = -1;
  uint32_t middleCode = 0;
  for (int i = 1; i <= last; ++i) {
    const ArchiveEntry* entry = FindEntry(archive_, FileEntryName(i).text, FindData);
    if (entry == nullptr || EntryKindOf(*entry) != Compressed || EntryStoredSize(*entry) <= 16) continue;
    if (firstCompressed < 0) firstCompressed = i;
    lastCompressed = i;
    if (middle < 0 && i >= last / 2) {
      middle = i;
      middleCode = EntryDataOffset(*entry) + 16;  // the first code byte of block 1
    }
  }
  ASSERT_GT(middle, 1) << "the demo has a compressed file in its middle";
  ASSERT_LT(firstCompressed, lastCompressed);
  CloseArchive(archive_);
  uint32_t rowCode = 0;
  {
    ArchiveReader& reader = *new ArchiveReader;
    ASSERT_TRUE(OpenInputArchive(reader, TreeSetup("1").c_str()));
    const ArchiveEntry* payload = FindEntry(reader, PayloadEntryName, FindData);
    ASSERT_NE(payload, nullptr);
    rowCode = EntryDataOffset(*payload) + EntryStoredSize(*payload) / 2;
    CloseArchive(reader);
    delete &reader;
  }
  const std::string damagedDemo = DamagedCopy(DemoSetupPath(), Scratch() + "\\DamagedDemo.exe", middleCode);
  const std::string damagedTree = DamagedCopy(TreeSetup("1"), Scratch() + "\\DamagedTree.exe", rowCode);
  ASSERT_FALSE(damagedDemo.empty());
  ASSERT_FALSE(damagedTree.empty());

  struct Case {
    const char* label;
    std::string setup;
    int heldFile;     // a file of the user's in that file's place, held open; 0: none
    int cancelFile;   // the cancel comes as that file starts; 0: none
    WorkerOutcome outcome;
  } cases[] = {
      {"a damaged entry in the middle", damagedDemo, 0, 0, WorkerOutcome::Failed},
      {"a damaged row in the middle", damagedTree, 0, 0, WorkerOutcome::Failed},
      {"a held file in the middle", DemoSetupPath(), middle, 0, WorkerOutcome::Failed},
      {"a cancel early", DemoSetupPath(), 0, firstCompressed, WorkerOutcome::Cancelled},
      {"a cancel late", DemoSetupPath(), 0, lastCompressed, WorkerOutcome::Cancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Use(c.setup);
    ClearTree(Dir());
    RunEnd ends[2];
    const int threads[2] = {1, 4};
    Tree before;
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(std::to_string(threads[k]) + " threads");
      HANDLE held = INVALID_HANDLE_VALUE;
      if (c.heldFile > 0) {
        const std::string path = InstalledPath(c.heldFile);
        CreateDirectoryA(Dir().c_str(), nullptr);
        CreateDirectoryA(path.substr(0, path.rfind('\\')).c_str(), nullptr);
        ASSERT_TRUE(WriteWholeFile(InstalledPath(c.heldFile), {'m', 'i', 'n', 'e'}));
        held = CreateFileA(InstalledPath(c.heldFile).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
      }
      before = TreeOf(Dir());
      cancelAt = c.cancelFile > 0 ? InstalledPath(c.cancelFile) : std::string();
      ends[k] = Install(threads[k]);
      if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
      EXPECT_EQ(ends[k].result.outcome, c.outcome);
      EXPECT_TRUE(ends[k].left == before) << "left after the rollback: " << Difference(before, ends[k].left);
      ClearTree(Dir());
    }
    const WorkerResult& one = ends[0].result;
    const WorkerResult& four = ends[1].result;
    EXPECT_EQ(ends[1].filesProcessed, ends[0].filesProcessed);
    if (c.outcome == WorkerOutcome::Failed) {
      EXPECT_EQ(four.failure.kind, one.failure.kind);
      EXPECT_EQ(four.failure.status, one.failure.status);
      EXPECT_EQ(four.failure.error, one.failure.error);
      EXPECT_STREQ(four.failure.path, one.failure.path);
    }
    if (c.heldFile > 0) {
      EXPECT_EQ(one.failure.kind, WorkerFailureKind::InUseCancelled);
    }
    if (c.setup != DemoSetupPath()) {
      EXPECT_EQ(one.failure.kind, WorkerFailureKind::DamagedSetup);
    }
  }
}

}  // namespace
