// A format-2 setup's file table and PAYLOAD: every row's file read and
// compressed on its own, as an LZHUF block stream or a deflate stream as the
// manifest's compression says (stored when its stream would not be smaller, as
// a tiny file's block stream never is) (in parallel, a slice at a time so that memory stays
// bounded), written to PAYLOAD in row order, identical files once; then the
// table encoded and checked as the runtime will check it.
#include <fstream>
#include <map>

#include "archive/file_table_writer.h"
#include "codec/lzhuf_encoder.h"
#include "manifest/product_tree.h"
#include "packaging/build_phases.h"

namespace {

// The unpacked bytes one slice of rows may hold in memory at once.
constexpr uint64_t SliceBytes = 64u << 20;

// Where a row's data lie in PAYLOAD.
struct Range {
  RowKind kind;
  uint32_t offset;
  uint32_t packedSize;
};

class PayloadWriter {
 public:
  PayloadWriter(const BuildPlan& plan, TablePayload* result)
      : plan_(plan), result_(result), out_(result->payloadFile->path(), std::ios::binary | std::ios::trunc) {
    if (!out_) throw BuildFailure("cannot create \"" + result->payloadFile->path() + "\"");
  }

  // Places one compressed row: a range of its own, or the range of an
  // identical earlier file.
  void Place(const PayloadItem& item, TableFileInput* row) {
    row->size = static_cast<uint32_t>(item.size);
    row->crc = item.crc;
    result_->unpacked += item.size;
    if (item.size == 0) {
      row->kind = RowKind::Empty;
      row->offset = static_cast<uint32_t>(result_->payloadSize);
      row->packedSize = 0;
      return;
    }
    std::string key = std::to_string(item.size) + ":" + item.sha256;
    Range range;
    if (auto seen = ranges_.find(key); seen != ranges_.end()) {
      range = seen->second;
      ++result_->duplicates;
      result_->duplicateBytes += range.packedSize;
    } else {
      uint64_t end = result_->payloadSize + item.data.size();
      if (end > MaxPayloadSize)
        throw BuildFailure(plan_.manifest.path + ": PAYLOAD passes " + std::to_string(MaxPayloadSize) +
                           " bytes (the limit of a setup's PAYLOAD) at \"" + item.label + "\"");
      RowKind packed = item.deflate ? RowKind::Deflate : RowKind::Lzhuf;
      range = {item.compressed ? packed : RowKind::Stored, static_cast<uint32_t>(result_->payloadSize),
               static_cast<uint32_t>(item.data.size())};
      out_.write(reinterpret_cast<const char*>(item.data.data()), static_cast<std::streamsize>(item.data.size()));
      result_->payloadSize = end;
      ranges_[key] = range;
    }
    row->kind = range.kind;
    row->offset = range.offset;
    row->packedSize = range.packedSize;
    if (row->kind == RowKind::Lzhuf || row->kind == RowKind::Deflate) result_->decodedBytes += item.size;
  }

  void Close() {
    out_.close();
    if (!out_) throw BuildFailure("cannot write \"" + result_->payloadFile->path() + "\" (is the disk full?)");
  }

 private:
  const BuildPlan& plan_;
  TablePayload* result_;
  std::ofstream out_;
  std::map<std::string, Range> ranges_;  // "size:sha256" -> the first range of those bytes
};

// The rows' files compressed a slice at a time, each slice in parallel and
// then written in row order.
void CompressRows(const BuildOptions& options, const BuildPlan& plan, FileTableInput* table, TablePayload* result,
                  BuildProgress* progress) {
  const ProductTree& tree = *plan.inputs.tree;
  PayloadWriter writer(plan, result);
  size_t next = 0;
  while (next < table->files.size()) {
    std::vector<PayloadItem> slice;
    uint64_t bytes = 0;
    size_t first = next;
    while (next < table->files.size() && (slice.empty() || bytes < SliceBytes)) {
      const TreeSource& source = tree.sources[next];
      PayloadItem item;
      item.entry = PayloadEntryName;
      item.label = source.shown;
      item.source = source.path;
      item.treeSource = true;
      item.size = source.size;
      item.checksums = true;
      item.deflate = CompressesWithDeflate(plan.manifest);
      bytes += source.size;
      slice.push_back(std::move(item));
      ++next;
    }
    CompressItems(&slice, options.level, plan.jobs, progress);
    for (size_t i = 0; i < slice.size(); ++i) {
      PayloadItem& item = slice[i];
      if (!item.error.empty()) throw BuildFailure(plan.manifest.path + ": " + item.error);
      if (item.size != tree.sources[first + i].size)
        throw BuildFailure(plan.manifest.path + ": \"" + item.source + "\" changed while it was read");
      writer.Place(item, &table->files[first + i]);
      std::vector<uint8_t>().swap(item.data);
    }
  }
  writer.Close();
}

// Encodes the table and checks it as the runtime will.
void EncodeTable(const BuildPlan& plan, const FileTableInput& table, const BuildOptions& options,
                 TablePayload* result) {
  result->table = EncodeFileTable(table);
  if (result->table.size() > MaxTableSize)
    throw BuildFailure(plan.manifest.path + ": the file table takes " + std::to_string(result->table.size()) +
                       " bytes; the limit is " + std::to_string(MaxTableSize));
  FileTableView view;
  TableStatus status = DecodeFileTable(result->table.data(), static_cast<uint32_t>(result->table.size()),
                                       static_cast<uint32_t>(result->payloadSize), &view);
  if (status != TableStatus::Ok)
    throw BuildFailure(plan.manifest.path + ": the file table fails its own check: " + TableStatusText(status));
  result->marker = MarkerOfTable(result->table);
  result->marker.flags = ScopeMarkerFlags(plan.manifest);
  // FILETABLE is a block stream whenever the encoder can frame the table.
  result->tableCompressed =
      EncodeBlockStream(result->table.data(), result->table.size(), options.level, &result->stored);
  if (!result->tableCompressed) result->stored = result->table;
}

}  // namespace

TablePayload BuildTablePayload(const BuildOptions& options, const BuildPlan& plan, BuildProgress* progress) {
  TablePayload result;
  result.payloadFile = std::make_unique<TemporaryOutput>(TemporaryPathOf(plan.output, ".payload-"));
  FileTableInput table = plan.inputs.tree->table;
  CompressRows(options, plan, &table, &result, progress);
  table.payloadSize = static_cast<uint32_t>(result.payloadSize);
  EncodeTable(plan, table, options, &result);
  return result;
}
