// The phases of `mksetup build`, in the order RunBuild (packager.cpp) runs
// them, and what each one hands to the next. A phase reports a failure by
// throwing BuildFailure, which names the file, the key or the limit; every
// temporary file a phase leaves to a later one is a TemporaryOutput, removed
// unless the build renames it into place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands.h"
#include "common/progress.h"
#include "manifest/manifest.h"
#include "manifest/record_codec.h"
#include "archive/file_table.h"

// A build that cannot go on; what() names the file and what went wrong.
// mksetup exits with ExitFailed.
class BuildFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A manifest key whose value the build cannot use; what() names the manifest,
// its line and the key. mksetup exits with ExitUsage.
class ManifestKeyFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file the build writes beside the output; removed when it goes out of
// scope unless CommitAs renamed it to the output, and (on POSIX systems) when
// SIGINT or SIGTERM ends mksetup while it exists.
class TemporaryOutput {
 public:
  explicit TemporaryOutput(std::string path);
  TemporaryOutput(TemporaryOutput&& other) noexcept
      : path_(std::move(other.path_)), committed_(other.committed_), slot_(other.slot_) {
    other.committed_ = true;  // the moved-from value owns no file
    other.slot_ = -1;
  }
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(TemporaryOutput&&) = delete;
  ~TemporaryOutput();
  const std::string& path() const { return path_; }
  // Renames the file to output, replacing it.
  void CommitAs(const std::string& output);

 private:
  std::string path_;
  bool committed_ = false;
  int slot_ = -1;  // its place in the table the signal handler removes files by; -1: none
};

// Removes the temporary files a build of output left behind when it was killed
// without a chance to clean up (SIGKILL, a crash): those whose process no longer runs.
void RemoveStaleTemporaries(const std::string& output);

// Reads the file at path whole; false (errno set) when it cannot.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes);
// The same for a path given as the file calls take it (a tree's source).
bool ReadFileBytes(const std::filesystem::path& path, std::vector<uint8_t>* bytes);
// A temporary file's path beside output: output + suffix + this process's id.
std::string TemporaryPathOf(const std::string& output, const std::string& suffix);

// --- Planning (packager.cpp) --------------------------------------------------------

// What the command line and the manifest ask of this build.
struct BuildPlan {
  Manifest manifest;
  CheckedInputs inputs;
  std::string output;                    // the setup to write
  std::vector<std::string> signCommand;  // the signing command's words; empty: not signed
  unsigned jobs = 1;                     // compression threads
};

// Loads and checks the manifest and the signing command; false, with every
// problem written to err, when the build must stop with ExitUsage.
bool PlanBuild(const BuildOptions& options, std::ostream& err, BuildPlan* plan);

// --- The runtime's image (runtime_image.cpp) ----------------------------------------

// The runtime the setup is built from, as it becomes MAIN.
struct RuntimeImage {
  std::string path;            // where it was read
  std::vector<uint8_t> bytes;  // with the product's publisher, pictures, version information and icons
  size_t markerAt = 0;         // where the record marker lies
};

// Finds (--runtime 32 or 64) and reads the runtime, and writes the product's
// publisher, side pictures, version information and icons into its image. A
// warning goes to err when the manifest names no publisher, a note when the
// runtime has no version information.
RuntimeImage PrepareRuntime(const BuildOptions& options, const BuildPlan& plan, std::ostream& err);
// Refuses an output that is one of the build's inputs: writing it would lose that input.
void CheckOutputIsNoInput(const BuildOptions& options, const BuildPlan& plan, const RuntimeImage& runtime);

// --- The payload (payload.cpp) --------------------------------------------------------

// One entry to compress and write: a packaged file or a background image.
struct PayloadItem {
  std::string entry;                  // "File3", "BLUE"
  std::string label;                  // the installed name, or "image"
  int fileIndex = -1;                 // index in the file list; -1 for an image
  std::string source;                 // file to read, or empty for an image
  bool treeSource = false;            // source is a tree's (SourcePathOf opens it)
  const std::vector<uint8_t>* image = nullptr;
  uint64_t size = 0;                  // unpacked bytes
  // Results, filled by a worker.
  std::vector<uint8_t> data;          // the bytes to write: a block stream or the input
  uint64_t storedSize = 0;            // data's size, kept once data are written and freed
  bool compressed = false;
  std::string error;
  bool done = false;
  // A file table's row: its CRC-32 and SHA-256 (of the unpacked bytes) are
  // taken as it is read.
  bool checksums = false;
  // A format-2 row of a manifest with compression = "deflate": compressed as
  // one deflate stream instead of an LZHUF block stream.
  bool deflate = false;
  uint32_t crc = 0;
  std::string sha256;
};

// Files 1 to n-1, then the eight images, in the order the archive holds them.
struct Payload {
  std::vector<PayloadItem> items;
  uint64_t totalBytes = 0;  // unpacked, of all items
};

// The items of the plan's files and images, not yet read.
Payload ListPayload(const BuildPlan& plan);
// Reads and compresses every item with plan.jobs threads; the first item that
// failed stops the build.
void CompressPayload(const BuildOptions& options, const BuildPlan& plan, Payload* payload,
                     BuildProgress* progress);
// Reads and compresses items with up to jobs threads, reporting each on the
// calling thread; an item that fails holds its error.
void CompressItems(std::vector<PayloadItem>* items, EncodeLevel level, unsigned jobs, BuildProgress* progress);

// --- The file table (table_payload.cpp) -------------------------------------------------

// A format-2 setup's FILETABLE and PAYLOAD, built from the plan's tree.
struct TablePayload {
  std::vector<uint8_t> table;   // the decoded table, checked
  std::vector<uint8_t> stored;  // FILETABLE as stored: a block stream, or the table itself
  bool tableCompressed = false;
  TableMarker marker{};
  std::unique_ptr<TemporaryOutput> payloadFile;  // PAYLOAD's bytes
  uint64_t payloadSize = 0;
  uint64_t unpacked = 0;       // every row's bytes once installed
  uint64_t decodedBytes = 0;   // the rows' bytes that are decoded (the progress range)
  uint32_t duplicates = 0;     // rows that share an earlier row's range
  uint64_t duplicateBytes = 0; // the PAYLOAD bytes they would have taken
};

// Whether the plan builds a setup with a file table.
inline bool HasFileTable(const BuildPlan& plan) { return plan.manifest.format == 2; }
// Reads and compresses every row of the plan's tree (identical files once),
// writes PAYLOAD into a temporary file beside the output and encodes and
// checks the table. Limits are refused naming the limit.
TablePayload BuildTablePayload(const BuildOptions& options, const BuildPlan& plan, BuildProgress* progress);

// --- Archive assembly (archive_assembly.cpp) -------------------------------------------

// The setup record's body for the plan and the compressed payload.
struct RecordBody {
  uint8_t bytes[RecordBodySize];
};
// table: the file table of a format-2 setup, else null.
RecordBody EncodeBuildRecord(const BuildPlan& plan, const Payload& payload, const TablePayload* table);

// The setup as written so far, in its temporary file.
struct WrittenArchive {
  TemporaryOutput file;
  uint64_t entries = 0;  // directory entries so far
};

// Writes MAIN (the runtime with the record written over its marker), with a
// file table FILETABLE and PAYLOAD, and every payload item into a temporary
// file beside the output; frees each item's data once written.
WrittenArchive WriteArchive(const BuildPlan& plan, const RuntimeImage& runtime, const RecordBody& record,
                            const TablePayload* table, Payload* payload, BuildProgress* progress);

// The uninstaller built and signed at package time, in two temporary files
// removed with the build; bytes is empty when the setup is not signed.
struct SignedUninstaller {
  explicit SignedUninstaller(const std::string& output);
  TemporaryOutput plain;       // the uninstaller with its integrity entry
  TemporaryOutput signedFile;  // the same, signed
  std::vector<uint8_t> bytes;  // the signed file, as added to the setup
};

// With a signing command: builds the uninstaller from the archive, signs it and
// adds it as one more entry.
SignedUninstaller AddSignedUninstaller(const BuildPlan& plan, WrittenArchive* archive, BuildProgress* progress);
// Adds the whole-file check, when the directory has room for it (a warning to
// err otherwise), and gives the setup the runtime's permissions.
void AddIntegrity(const BuildOptions& options, const RuntimeImage& runtime, const WrittenArchive& archive,
                  std::ostream& err);
// Reads the setup back and compares every entry with what was packaged.
void VerifyArchive(const RuntimeImage& runtime, const RecordBody& record, const Payload& payload,
                   const TablePayload* table, const SignedUninstaller& uninstaller, const WrittenArchive& archive,
                   BuildProgress* progress);
// Signs the setup when the plan says so (and verifies the signed file), then
// renames it to the output. Returns the setup's size.
uint64_t CommitSetup(const BuildOptions& options, const BuildPlan& plan, const RuntimeImage& runtime,
                     WrittenArchive* archive, BuildProgress* progress);

// --- The report (build_report.cpp) -----------------------------------------------------

// What the finished build tells: a table of the entries and the figures, or
// with --json one JSON object; nothing when quiet.
void ReportBuild(const BuildOptions& options, const BuildPlan& plan, uint64_t setupSize, const RuntimeImage& runtime,
                 const Payload& payload, const TablePayload* table, double seconds, std::ostream& out);
