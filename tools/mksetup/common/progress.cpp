/*
 * Reports build progress on the error stream in one of three styles: Lines prints a row per
 * finished item, Bar redraws one status line in place, and Quiet writes nothing. ItemDone adds
 * each item's unpacked bytes to a running count, which the bar measures against the total given at
 * construction. Phase sets the label shown at the bar's end, and Finish ends the bar's line so
 * that later output starts on a fresh one.
 */
#include "common/progress.h"

#include <cstdio>

BuildProgress::BuildProgress(std::ostream& err, Style style, uint64_t totalBytes)
    : err_(err), style_(style), total_(totalBytes), start_(std::chrono::steady_clock::now()) {}

double BuildProgress::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

// In Quiet style only the running count moves; nothing is written.
void BuildProgress::ItemDone(const std::string& entry, const std::string& label, uint64_t unpacked,
                             uint64_t stored, bool compressed) {
  done_ += unpacked;
  if (style_ == Style::Lines) {
    char line[256];
    std::snprintf(line, sizeof line, "  %-10s %-28s %12llu -> %12llu  %7s  %s\n", entry.c_str(),
                  label.c_str(), static_cast<unsigned long long>(unpacked),
                  static_cast<unsigned long long>(stored), Percent(stored, unpacked).c_str(),
                  compressed ? "compressed" : "stored");
    err_ << line << std::flush;
  } else if (style_ == Style::Bar) {
    DrawBar();
  }
}

void BuildProgress::Tick() {
  if (style_ == Style::Bar) DrawBar();
}

void BuildProgress::Phase(const std::string& what) {
  phase_ = what;
  if (style_ == Style::Lines) err_ << "  " << what << "\n" << std::flush;
  if (style_ == Style::Bar) DrawBar();
}

void BuildProgress::Finish() {
  if (style_ == Style::Bar && barShown_) err_ << "\n" << std::flush;
  barShown_ = false;
}

// The bar is 30 cells filled by done over total: 40 MB of 100 MB fills 12 cells with '#' and 18
// with '.'. A total of 0 counts as complete. The line starts with a carriage return and ends with
// the erase-to-end-of-line sequence, so each redraw overwrites the last even when it is shorter.
void BuildProgress::DrawBar() {
  constexpr int Width = 30;
  double seconds = Seconds();
  double fraction = total_ == 0 ? 1.0 : static_cast<double>(done_) / static_cast<double>(total_);
  int filled = static_cast<int>(fraction * Width);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(Width, '.');
  double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0;
  std::string left = "--";
  // Time left is the bytes remaining over the average rate since construction: 60 MB left at 10
  // MB/s gives "6 s". Before any byte is done, it stays "--".
  if (rate > 0 && done_ < total_) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f s", static_cast<double>(total_ - done_) / rate);
    left = text;
  } else if (done_ >= total_) {
    left = "0 s";
  }
  char line[200];
  std::snprintf(line, sizeof line, "\r[%s] %s / %s  %s/s  %s left  %s\033[K", bar.c_str(),
                HumanBytes(done_).c_str(), HumanBytes(total_).c_str(),
                HumanBytes(static_cast<uint64_t>(rate)).c_str(), left.c_str(), phase_.c_str());
  err_ << line << std::flush;
  barShown_ = true;
}

// Units step at 1024: 1536 gives "1.5 KB", and anything from 1 MiB up stays in MB.
std::string HumanBytes(uint64_t bytes) {
  char text[32];
  if (bytes < 1024) std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  else if (bytes < 1024 * 1024) std::snprintf(text, sizeof text, "%.1f KB", bytes / 1024.0);
  else std::snprintf(text, sizeof text, "%.1f MB", bytes / (1024.0 * 1024.0));
  return text;
}

std::string Percent(uint64_t part, uint64_t whole) {
  if (whole == 0) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}
