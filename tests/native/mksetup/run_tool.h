// mksetup run in-process, as a user runs it from a shell: the arguments after
// the program's name, and what it printed on each stream.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"

// Runs mksetup with args; out and err receive what it printed. The exit code.
inline int RunTool(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) {
  args.insert(args.begin(), "mksetup");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream o, e;
  int code = RunMksetup(static_cast<int>(argv.size()), argv.data(), o, e);
  if (out != nullptr) *out = o.str();
  if (err != nullptr) *err = e.str();
  return code;
}

// Builds manifest into output with the real 32-bit runtime (SETUP_RUNTIME32_PATH),
// when it is built: a manifest that names side pictures needs the runtime's own
// bitmaps, which the stand-in runtimes lack.
inline void BuildsWithTheRealRuntime(const std::string& manifest, const std::string& output) {
  if (!std::filesystem::exists(SETUP_RUNTIME32_PATH)) return;
  std::string out, err;
  EXPECT_EQ(RunTool({"build", manifest, "--runtime", SETUP_RUNTIME32_PATH, "-o", output, "-q"}, &out, &err), 0)
      << err;
}
