// What `mksetup build` tells the user while it works: on a terminal a bar with
// bytes, rate and time left, redrawn in place; otherwise one line per file;
// nothing when quiet. Then a short table of the result.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class BuildProgress {
 public:
  enum class Style { Quiet, Lines, Bar };
  BuildProgress(std::ostream& err, Style style, uint64_t totalBytes);

  // One item finished compressing (called from the writer's thread only).
  void ItemDone(const std::string& entry, const std::string& label, uint64_t unpacked, uint64_t stored,
                bool compressed);
  // Redraws the bar (elapsed time moves even when nothing finished).
  void Tick();
  // A phase after compression ("writing", "verifying").
  void Phase(const std::string& what);
  // Ends the bar's line.
  void Finish();
  double Seconds() const;

 private:
  void DrawBar();
  std::ostream& err_;
  Style style_;
  uint64_t total_;
  uint64_t done_ = 0;
  std::string phase_;
  std::chrono::steady_clock::time_point start_;
  bool barShown_ = false;
};

// "12.3 MB", "512 B".
std::string HumanBytes(uint64_t bytes);
// "42.1%": part of whole; "-" when whole is 0.
std::string Percent(uint64_t part, uint64_t whole);
