// What a finished build prints: the table of entries and the figures, or one
// JSON object with --json.
#include <cstdio>

#include "archive/setup_format.h"
#include "codec/deflate_encoder.h"
#include "common/json_text.h"
#include "common/sha256.h"
#include "manifest/product_tree.h"
#include "packaging/build_phases.h"

namespace {

// Sums the unpacked size of the payload's files and images only; a format-2 build's table rows are
// added by ReportBuild. An empty payload gives 0.
uint64_t UnpackedBytes(const Payload& payload) {
  uint64_t unpacked = 0;
  for (const auto& item : payload.items) unpacked += item.size;
  return unpacked;
}

// Prints a header, a MAIN row, one row per item and a closing line. MAIN shows the runtime's size
// in both columns because it is written as is. An item's ratio is its stored size as a percentage
// of its unpacked size, or "stored" when it was not compressed.
void PrintSummary(std::ostream& out, const std::string& output, uint64_t setupSize, uint64_t runtimeSize,
                  const std::vector<PayloadItem>& items, uint64_t unpacked, double seconds, EncodeLevel level,
                  unsigned jobs, bool verified) {
  char line[256];
  std::snprintf(line, sizeof line, "%-10s %-28s %12s %12s %7s\n", "entry", "installs as", "unpacked", "stored", "ratio");
  out << line;
  std::snprintf(line, sizeof line, "%-10s %-28s %12llu %12llu %7s\n", MainEntryName, "(runtime and record)",
                static_cast<unsigned long long>(runtimeSize), static_cast<unsigned long long>(runtimeSize), "stored");
  out << line;
  for (const auto& item : items) {
    std::snprintf(line, sizeof line, "%-10s %-28s %12llu %12llu %7s\n", item.entry.c_str(), item.label.c_str(),
                  static_cast<unsigned long long>(item.size), static_cast<unsigned long long>(item.storedSize),
                  item.compressed ? Percent(item.storedSize, item.size).c_str() : "stored");
    out << line;
  }
  // The packed share is every byte of the setup but the runtime's, over all unpacked bytes. For
  // example, a 1,200,000-byte setup with a 200,000-byte runtime and 4,000,000 unpacked bytes gives
  // 1,000,000 of 4,000,000, a quarter.
  std::snprintf(line, sizeof line, "%s: %llu bytes (%s); payload %s packed to %s of it; %.2f s, level %s, %u job%s%s\n",
                output.c_str(), static_cast<unsigned long long>(setupSize), HumanBytes(setupSize).c_str(),
                HumanBytes(unpacked).c_str(), Percent(setupSize - runtimeSize, unpacked).c_str(), seconds,
                level == EncodeLevel::Fast ? "fast" : "best", jobs, jobs == 1 ? "" : "s",
                verified ? ", verified" : ", not verified");
  out << line;
}

// The file table's figures: its rows, PAYLOAD and the files stored once.
void PrintTableSummary(std::ostream& out, const BuildPlan& plan, const TablePayload& table) {
  const FileTableInput& rows = plan.inputs.tree->table;
  char line[256];
  std::snprintf(line, sizeof line, "%-10s %-28s %12llu %12llu %7s\n", FileTableEntryName, "(the file table)",
                static_cast<unsigned long long>(table.table.size()),
                static_cast<unsigned long long>(table.stored.size()),
                table.tableCompressed ? Percent(table.stored.size(), table.table.size()).c_str() : "stored");
  out << line;
  // Only the label depends on CompressesWithDeflate; the sizes come from the TablePayload alone.
  const char* data = CompressesWithDeflate(plan.manifest) ? "(the files' data, deflate)" : "(the files' data, lzhuf)";
  std::snprintf(line, sizeof line, "%-10s %-28s %12llu %12llu %7s\n", PayloadEntryName, data,
                static_cast<unsigned long long>(table.unpacked), static_cast<unsigned long long>(table.payloadSize),
                Percent(table.payloadSize, table.unpacked).c_str());
  out << line;
  // The counts are those of the tree's input table, not of PAYLOAD. The duplicates are the rows
  // BuildTablePayload stored once, and their bytes are what sharing saved.
  out << rows.files.size() << " files in " << rows.folders.size() << " folders (the installation folder included), "
      << rows.shortcuts.size() << " shortcuts; " << table.duplicates << " identical files stored once, saving "
      << HumanBytes(table.duplicateBytes) << "\n";
}

// The file table's figures as JSON members, the rows' compressor among them.
std::string TableJson(const BuildPlan& plan, const TablePayload& table, EncodeLevel level) {
  // The text begins with ", " because PrintJson appends it inside its object, after the "verified"
  // member. The encoder is DeflateEncoderName(level) for deflate and "lzhuf" otherwise.
  const FileTableInput& rows = plan.inputs.tree->table;
  char text[400];
  std::snprintf(text, sizeof text,
                ", \"format\": 2, \"compression\": \"%s\", \"encoder\": \"%s\", \"table\": {\"rows\": %zu, \"folders\": %zu, \"shortcuts\": %zu, "
                "\"duplicates\": %u, \"duplicate_bytes_saved\": %llu, \"table_bytes\": %zu, "
                "\"payload_bytes\": %llu, \"unpacked_bytes\": %llu}",
                CompressesWithDeflate(plan.manifest) ? "deflate" : "lzhuf",
                CompressesWithDeflate(plan.manifest) ? DeflateEncoderName(level) : "lzhuf", rows.files.size(), rows.folders.size(),
                rows.shortcuts.size(), table.duplicates,
                static_cast<unsigned long long>(table.duplicateBytes), table.table.size(),
                static_cast<unsigned long long>(table.payloadSize), static_cast<unsigned long long>(table.unpacked));
  return text;
}

void PrintJson(std::ostream& out, const std::string& output, uint64_t setupSize, uint64_t runtimeSize,
               uint64_t unpacked, double seconds, bool verified, const std::string& more) {
  char figures[160];
  // The ratio is the same share as in the text summary, as a fraction: 1,000,000 over 4,000,000
  // prints 0.2500. When nothing is unpacked it is 0 rather than a division by zero.
  std::snprintf(figures, sizeof figures, "\"size\": %llu, \"payload\": %llu, \"ratio\": %.4f, \"seconds\": %.3f",
                static_cast<unsigned long long>(setupSize), static_cast<unsigned long long>(unpacked),
                unpacked == 0 ? 0.0 : static_cast<double>(setupSize - runtimeSize) / static_cast<double>(unpacked),
                seconds);
  // Sha256OfFile reads the file at the output path, so the report needs the setup already renamed
  // there.
  out << "{\"setup\": " << JsonString(output) << ", " << figures << ", \"sha256\": \"" << Sha256OfFile(output)
      << "\", \"verified\": " << (verified ? "true" : "false") << more << "}\n";
}

}  // namespace

void ReportBuild(const BuildOptions& options, const BuildPlan& plan, uint64_t setupSize, const RuntimeImage& runtime,
                 const Payload& payload, const TablePayload* table, double seconds, std::ostream& out) {
  // For a format-2 setup, the rows' installed bytes join the payload items' bytes, so both the
  // ratio and the total cover the whole product.
  uint64_t unpacked = UnpackedBytes(payload) + (table != nullptr ? table->unpacked : 0);
  // --json takes precedence over quiet: the JSON object is printed even when quiet is set.
  if (options.json) {
    PrintJson(out, plan.output, setupSize, runtime.bytes.size(), unpacked, seconds, options.verify,
              table != nullptr ? TableJson(plan, *table, options.level) : "");
  } else if (!options.quiet) {
    // The table's two rows and its counts line come first, above the column header PrintSummary
    // writes.
    if (table != nullptr) PrintTableSummary(out, plan, *table);
    PrintSummary(out, plan.output, setupSize, runtime.bytes.size(), payload.items, unpacked, seconds,
                 options.level, plan.jobs, options.verify);
    out << "sha256 " << Sha256OfFile(plan.output) << "\n";
  }
}
