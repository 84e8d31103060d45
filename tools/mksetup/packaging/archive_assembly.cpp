// The setup written in order through the archive writer into a temporary file:
// "MAIN" (the runtime, with the record written over its marker by the record
// scan), "File1".."File<n-1>", the eight images, the enciphered directory; then
// the signed uninstaller and the integrity entry. The file is read back and
// checked, and signed, before it is renamed into place.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include "archive/archive.h"
#include "archive/file_table.h"
#include "archive/setup_format.h"
#include "archive/signature.h"
#include "reading/setup_verify.h"
#include "packaging/build_phases.h"
#include "packaging/signing.h"

namespace fs = std::filesystem;

namespace {

// Signs in into out with the command; a failure names what was being signed.
void Sign(const std::vector<std::string>& command, const std::string& in, const std::string& out,
          const std::string& what) {
  std::string failure = RunSignCommand(command, in, out);
  if (!failure.empty()) throw BuildFailure("cannot sign " + what + ": " + failure);
  // A signing tool may change the two signing fields and append its table;
  // anything else it changed would break the archive or its check.
  auto archive = std::make_unique<ArchiveReader>();
  bool opened = OpenInputArchive(*archive, out.c_str());
  uint32_t tableAt = 0;
  uint32_t tableSize = 0;
  uint32_t archiveEnd = 0;
  InputCertificateTable(*archive, &tableAt, &tableSize, &archiveEnd);
  bool intact = opened && CheckInputIntegrity(*archive, nullptr);
  CloseArchive(*archive);
  if (!opened || tableSize == 0)
    throw BuildFailure("the signing command wrote " + what + " without a certificate table after the archive");
  if (!intact)
    throw BuildFailure("the signing command changed " + what + " beyond its signature: the integrity check fails");
}

// The uninstaller exactly as the runtime builds it from the setup at setupPath
// ("MAIN" without the signing fields, then the images, and the file table of
// a setup that has one), with its own integrity entry, signed into signedPath.
void BuildSignedUninstaller(const std::string& setupPath, const std::string& plainPath,
                            const std::string& signedPath, const std::vector<std::string>& command, bool fileTable) {
  std::vector<const char*> names(BackgroundImageNames, BackgroundImageNames + BackgroundImageCount);
  if (fileTable) names.push_back(FileTableEntryName);
  auto input = std::make_unique<ArchiveReader>();
  auto output = std::make_unique<ArchiveWriter>();
  bool copied = OpenInputArchive(*input, setupPath.c_str()) && CreateOutputArchive(*output, plainPath.c_str()) &&
                CopyUninstallerEntries(*output, *input, names.data(), static_cast<int>(names.size())) ==
                    TransferStatus::Done;
  copied = CloseArchive(*output) && copied;
  CloseArchive(*input);
  if (!copied || !AddIntegrityEntry(plainPath.c_str()))
    throw BuildFailure("cannot write the uninstaller \"" + plainPath + "\" (is the disk full?)");
  Sign(command, plainPath, signedPath, "the uninstaller");
}

// Verifies the setup at path; expected gives the bytes an entry must decode
// to, or null for the setup's own checks alone. heading starts the failure.
void VerifyOrFail(const std::string& path, const ExpectedBytes& expected, const std::string& heading) {
  std::vector<std::string> problems = VerifySetup(path, expected);
  if (problems.empty()) return;
  std::string text = heading;
  for (const auto& problem : problems) text += "\n  " + problem;
  throw BuildFailure(text);
}

// A setup runs like the runtime it came from.
void CopyPermissions(const RuntimeImage& runtime, const std::string& path) {
  std::error_code ec;
  fs::permissions(path, fs::status(runtime.path).permissions(), ec);
}

}  // namespace

RecordBody EncodeBuildRecord(const BuildPlan& plan, const Payload& payload, const TablePayload* table) {
  // The bar of the installer advances by decoded bytes, and only compressed
  // entries (or rows) are decoded: their unpacked sizes make the range.
  RecordFields fields = RecordFieldsOf(plan.manifest);
  uint64_t range = 0;
  for (const auto& item : payload.items)
    if (item.fileIndex > 0 && item.compressed) range += item.size;
  if (table != nullptr) {
    range += table->decodedBytes;
    // The marker ties the record to its table.
    WriteTableMarker(table->marker, fields.formatMarker);
  }
  fields.progressRange = static_cast<int32_t>(range);
  RecordBody record;
  if (!EncodeRecordBody(fields, record.bytes))
    throw BuildFailure(plan.manifest.path + ": the record does not fit its layout");
  return record;
}

WrittenArchive WriteArchive(const BuildPlan& plan, const RuntimeImage& runtime, const RecordBody& record,
                            const TablePayload* table, Payload* payload, BuildProgress* progress) {
  progress->Phase("writing");
  std::string outputDir = fs::path(plan.output).parent_path().string();
  if (!outputDir.empty() && !fs::is_directory(outputDir))
    throw BuildFailure("the folder of the output \"" + plan.output + "\" does not exist");
  RemoveStaleTemporaries(plan.output);
  WrittenArchive archive{TemporaryOutput(TemporaryPathOf(plan.output, ".tmp-"))};
  const std::string& path = archive.file.path();
  auto writer = std::make_unique<ArchiveWriter>();
  if (!CreateOutputArchive(*writer, path.c_str())) throw BuildFailure("cannot create \"" + path + "\"");
  // The scan enciphers the record as it writes it into the copy; it works on
  // its own copy of the body.
  uint8_t pending[RecordBodySize];
  std::memcpy(pending, record.bytes, RecordBodySize);
  SetRecordToEmbed(writer->engine, pending, SetupRecordBodySize, true, RecordEncipher);
  bool written = AddMemoryEntry(*writer, runtime.bytes.data(), static_cast<uint32_t>(runtime.bytes.size()),
                                MainEntryName, RecordScanFlag);
  if (table != nullptr && written) {
    written = AddMemoryEntry(*writer, table->stored.data(), static_cast<uint32_t>(table->stored.size()),
                             FileTableEntryName, table->tableCompressed ? static_cast<uint32_t>(MarkCompressed) : 0u) &&
              AddFileEntry(*writer, table->payloadFile->path().c_str(), PayloadEntryName, 0);
    archive.entries += 2;
  }
  for (auto& item : payload->items) {
    if (!written) break;
    written = AddMemoryEntry(*writer, item.data.data(), static_cast<uint32_t>(item.data.size()), item.entry.c_str(),
                             item.compressed ? static_cast<uint32_t>(MarkCompressed) : 0u);
    std::vector<uint8_t>().swap(item.data);  // written: the verification reads it back
  }
  archive.entries += 1 + payload->items.size();
  written = CloseArchive(*writer) && written;
  if (!written) throw BuildFailure("cannot write \"" + path + "\" (is the disk full?)");
  return archive;
}

SignedUninstaller::SignedUninstaller(const std::string& output)
    : plain(TemporaryPathOf(output, ".uninst-")), signedFile(TemporaryPathOf(output, ".uninst-signed-")) {}

SignedUninstaller AddSignedUninstaller(const BuildPlan& plan, WrittenArchive* archive, BuildProgress* progress) {
  // With signing, the uninstaller is built and signed now and travels as an
  // entry of its own; the setup itself is signed last, over all of it.
  SignedUninstaller uninstaller(plan.output);
  if (plan.signCommand.empty()) return uninstaller;
  if (archive->entries >= ArchiveMaxEntries)
    throw BuildFailure("a signed setup stores its signed uninstaller as one more entry, but its " +
                       std::to_string(archive->entries) + " entries fill the directory (at most " +
                       std::to_string(ArchiveMaxEntries) + "): package at most " + std::to_string(MaxFiles - 1) +
                       " files to sign it");
  ++archive->entries;
  progress->Phase("signing the uninstaller");
  const std::string& setupPath = archive->file.path();
  BuildSignedUninstaller(setupPath, uninstaller.plain.path(), uninstaller.signedFile.path(), plan.signCommand,
                         HasFileTable(plan));
  if (!ReadFileBytes(uninstaller.signedFile.path(), &uninstaller.bytes))
    throw BuildFailure("cannot read the signed uninstaller \"" + uninstaller.signedFile.path() + "\"");
  auto again = std::make_unique<ArchiveWriter>();
  bool added = ReopenOutputArchive(*again, setupPath.c_str()) &&
               AddFileEntry(*again, uninstaller.signedFile.path().c_str(), PresignedUninstallerEntryName, 0);
  added = CloseArchive(*again) && added;
  if (!added) throw BuildFailure("cannot add the signed uninstaller to \"" + setupPath + "\"");
  return uninstaller;
}

void AddIntegrity(const BuildOptions& options, const RuntimeImage& runtime, const WrittenArchive& archive,
                  std::ostream& err) {
  // The whole-file check: what the setup holds in front of its directory. A
  // full directory has no room for it; that setup runs unchecked, as before.
  if (archive.entries < ArchiveMaxEntries) {
    if (!AddIntegrityEntry(archive.file.path().c_str()))
      throw BuildFailure("cannot add the integrity entry to \"" + archive.file.path() + "\"");
  } else if (!options.quiet) {
    err << "mksetup: warning: the " << archive.entries << " entries fill the directory; the setup has no room for "
        << "its integrity entry and will not check itself before it installs\n";
  }
  CopyPermissions(runtime, archive.file.path());
}

void VerifyArchive(const RuntimeImage& runtime, const RecordBody& record, const Payload& payload,
                   const TablePayload* table, const SignedUninstaller& uninstaller, const WrittenArchive& archive,
                   BuildProgress* progress) {
  progress->Phase("verifying");
  // MAIN must be the runtime with the sealed record in place of the marker.
  std::vector<uint8_t> expectedMain = runtime.bytes;
  uint8_t container[RecordContainerSize];
  SealRecordContainer(record.bytes, container);
  std::copy(container, container + RecordContainerSize, expectedMain.begin() + static_cast<ptrdiff_t>(runtime.markerAt));
  auto expected = [&](const SetupEntry& entry, std::vector<uint8_t>* bytes) {
    if (entry.name == MainEntryName) {
      *bytes = expectedMain;
      return true;
    }
    if (table != nullptr && entry.name == FileTableEntryName) {
      *bytes = table->table;
      return true;
    }
    if (table != nullptr && entry.name == PayloadEntryName) return ReadFileBytes(table->payloadFile->path(), bytes);
    if (entry.name == PresignedUninstallerEntryName && !uninstaller.bytes.empty()) {
      *bytes = uninstaller.bytes;
      return true;
    }
    for (const auto& item : payload.items) {
      if (item.entry != entry.name) continue;
      if (item.image != nullptr) {
        *bytes = *item.image;
        return true;
      }
      return ReadFileBytes(item.source, bytes);
    }
    return false;
  };
  VerifyOrFail(archive.file.path(), expected, "the new setup failed its verification:");
}

uint64_t CommitSetup(const BuildOptions& options, const BuildPlan& plan, const RuntimeImage& runtime,
                     WrittenArchive* archive, BuildProgress* progress) {
  std::error_code ec;
  if (plan.signCommand.empty()) {
    uint64_t size = fs::file_size(archive->file.path(), ec);
    archive->file.CommitAs(plan.output);
    return size;
  }
  TemporaryOutput signedSetup(TemporaryPathOf(plan.output, ".signed-"));
  progress->Phase("signing the setup");
  Sign(plan.signCommand, archive->file.path(), signedSetup.path(), "the setup");
  CopyPermissions(runtime, signedSetup.path());
  if (options.verify) VerifyOrFail(signedSetup.path(), nullptr, "the signed setup failed its verification:");
  uint64_t size = fs::file_size(signedSetup.path(), ec);
  signedSetup.CommitAs(plan.output);
  return size;
}
