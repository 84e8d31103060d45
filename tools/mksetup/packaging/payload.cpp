// The payload: every packaged file and background image, read and compressed
// in parallel, largest first.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "archive/setup_format.h"
#include "codec/crc32.h"
#include "codec/deflate_encoder.h"
#include "common/sha256.h"
#include "manifest/product_tree.h"
#include "packaging/build_phases.h"

namespace {

// Compresses one item (a block stream, or a deflate stream for a row that asks
// for one); a file that does not shrink, or that the runtime's decoder could
// not reproduce from a block stream, is stored as it is.
void Compress(PayloadItem* item, EncodeLevel level) {
  // A failure is stored in item->error, not thrown, because this runs on a worker thread;
  // CompressPayload raises it only after every thread has joined.
  try {
    if (item->image != nullptr) {
      // A background image is copied out of the plan, so the plan's bytes stay untouched when data
      // is later swapped with the encoded form.
      item->data = *item->image;
    } else if (item->treeSource ? !ReadFileBytes(SourcePathOf(item->source), &item->data)
                                : !ReadFileBytes(item->source, &item->data)) {
      std::string what = item->fileIndex >= 0 ? "files[" + std::to_string(item->fileIndex) + "].source"
                                               : item->label + ": its source";
      item->error = what + " \"" + item->source + "\" cannot be read: " + std::strerror(errno);
      return;
    }
    // size becomes the number of bytes actually read, replacing the figure ListPayload took from
    // the plan.
    item->size = item->data.size();
    if (item->checksums) {
      item->crc = Crc32Update(0, item->data.data(), item->data.size());
      item->sha256 = Sha256Hex(item->data.data(), item->data.size());
    }
    std::vector<uint8_t> framed;
    bool encoded = item->deflate ? EncodeDeflate(item->data.data(), item->data.size(), level, &framed)
                                 : EncodeBlockStream(item->data.data(), item->data.size(), level, &framed);
    // Only a strictly smaller result is kept: a 1000-byte file that encodes to 1000 bytes or more
    // stays stored, with compressed false and storedSize 1000.
    if (encoded && framed.size() < item->data.size()) {
      item->data.swap(framed);
      item->compressed = true;
    }
    item->storedSize = item->data.size();
  } catch (const std::exception& e) {
    item->error = item->entry + ": " + e.what();
  }
}

// Compresses every item with up to jobs threads, largest first so that the
// longest one starts at once; progress is reported on the calling thread.
void CompressAll(std::vector<PayloadItem>* items, EncodeLevel level, unsigned jobs, BuildProgress* progress) {
  std::vector<size_t> order(items->size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Stable, so items of equal size keep their listed order and the order is the same on every run.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return (*items)[a].size > (*items)[b].size; });
  std::atomic<size_t> next{0};
  std::mutex lock;
  std::condition_variable changed;
  auto worker = [&]() {
    for (;;) {
      // fetch_add hands each index to exactly one worker without taking the lock.
      size_t i = next.fetch_add(1);
      if (i >= order.size()) return;
      PayloadItem& item = (*items)[order[i]];
      Compress(&item, level);
      // done is set under the same lock the reporting loop holds while it reads the item, so that
      // loop sees every field Compress wrote.
      std::lock_guard<std::mutex> hold(lock);
      item.done = true;
      changed.notify_all();
    }
  };
  // With no items one thread still starts and returns at once; left is then 0 and the loop below
  // never waits.
  unsigned count = std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(items->size())));
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < count; ++t) threads.emplace_back(worker);
  std::vector<bool> reported(items->size(), false);
  size_t left = items->size();
  while (left > 0) {
    std::unique_lock<std::mutex> hold(lock);
    // The 200 ms bound lets Tick run while no item finishes; a notify may come before this wait
    // begins, so each pass rescans every item instead of relying on the wake-up.
    changed.wait_for(hold, std::chrono::milliseconds(200));
    for (size_t i = 0; i < items->size(); ++i) {
      PayloadItem& item = (*items)[i];
      if (!item.done || reported[i]) continue;
      reported[i] = true;
      --left;
      progress->ItemDone(item.entry, item.label, item.size, item.storedSize, item.compressed);
    }
    progress->Tick();
  }
  for (auto& t : threads) t.join();
}

}  // namespace

Payload ListPayload(const BuildPlan& plan) {
  Payload payload;
  const Manifest& manifest = plan.manifest;
  // Counting starts at 1, so files[0] is never listed; fileIndex keeps the manifest's own index
  // for error messages.
  for (size_t i = 1; i < manifest.files.size(); ++i) {
    PayloadItem item;
    item.entry = FileEntryName(static_cast<int>(i)).text;
    item.label = InstalledPathOf(manifest.files[i].name, i);
    item.fileIndex = static_cast<int>(i);
    item.source = manifest.files[i].source;
    item.size = plan.inputs.fileSizes[i];
    payload.totalBytes += item.size;
    payload.items.push_back(std::move(item));
  }
  for (int slot = 0; slot < BackgroundImageCount; ++slot) {
    PayloadItem item;
    item.entry = BackgroundImageNames[slot];
    item.label = "image";
    // A pointer into the plan: the plan must outlive compression, since Compress reads through it.
    item.image = &plan.inputs.images[slot];
    item.size = plan.inputs.images[slot].size();
    payload.totalBytes += item.size;
    payload.items.push_back(std::move(item));
  }
  return payload;
}

void CompressItems(std::vector<PayloadItem>* items, EncodeLevel level, unsigned jobs, BuildProgress* progress) {
  CompressAll(items, level, jobs, progress);
}

void CompressPayload(const BuildOptions& options, const BuildPlan& plan, Payload* payload,
                     BuildProgress* progress) {
  CompressAll(&payload->items, options.level, plan.jobs, progress);
  // Errors are checked only once every item is done, in list order, so the first failing item in
  // the manifest is the one reported.
  for (const auto& item : payload->items)
    if (!item.error.empty()) throw BuildFailure(plan.manifest.path + ": " + item.error);
}
