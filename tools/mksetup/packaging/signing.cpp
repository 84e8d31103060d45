/*
 * Runs a user's signing command on a file. SplitSignCommand splits the command text into words at
 * planning time, with shell-like quoting, and requires {in} and {out}. RunSignCommand later puts
 * the two paths into each word, deletes any old output and starts the program through Spawn, with
 * no shell, collecting its combined standard output and error. Success needs exit status 0 and a
 * non-empty {out} file; otherwise one message names the program and shows roughly the first 16 KiB
 * it printed.
 */
#include "packaging/signing.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// The process's own environment, passed on to the child by posix_spawnp.
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace {

std::string Substituted(std::string word, const std::string& in, const std::string& out) {
  // After a replacement the scan skips past the inserted value, so braces in a path are never read
  // as a placeholder: with in set to a{out}, the word {in} becomes a{out} and stays that way.
  for (size_t at = 0; (at = word.find('{', at)) != std::string::npos;) {
    const std::string* value = word.compare(at, 4, "{in}") == 0    ? &in
                               : word.compare(at, 5, "{out}") == 0 ? &out
                                                                   : nullptr;
    if (value == nullptr) {
      ++at;
      continue;
    }
    word.replace(at, value == &in ? 4 : 5, *value);
    at += value->size();
  }
  return word;
}

// Output longer than this is cut: enough to see what went wrong.
constexpr size_t MaxShownOutput = 16384;

#ifdef _WIN32
// One argument quoted so that the program's C runtime splits it back as it was.
std::wstring QuotedArgument(const std::wstring& arg) {
  // A word with no blank or quote is passed as it is; an empty word must be quoted, or it would
  // vanish from the line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      quoted.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      // Before a quote the backslashes are doubled and one more escapes the quote itself; anywhere
      // else backslashes are literal and kept as they are.
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    quoted.push_back(arg[i]);
  }
  return quoted + L"\"";
}

// Runs argv; *status gets the exit code, *output what it wrote. "" or why it could not run.
std::string Spawn(const std::vector<std::string>& argv, int* status, std::string* output) {
  std::wstring line;
  for (const auto& arg : argv) line += (line.empty() ? L"" : L" ") + QuotedArgument(fs::u8path(arg).wstring());
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return "cannot make a pipe";
  // Only the write end is inherited by the child; the parent keeps the read end to itself.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process = {};
  std::vector<wchar_t> buffer(line.begin(), line.end());
  buffer.push_back(L'\0');
  BOOL started = CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                nullptr, &startup, &process);
  // Read before CloseHandle, which could replace the last error.
  DWORD error = GetLastError();
  // The parent's copy of the write end is closed at once, so ReadFile fails and the loop ends once
  // every process holding the write end has exited.
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return "cannot start it (error " + std::to_string(error) + ")";
  }
  char chunk[4096];
  DWORD read = 0;
  // The pipe is drained before waiting, since a child that fills it would block and never exit;
  // reading continues past the cap, only the keeping stops.
  while (ReadFile(readEnd, chunk, sizeof chunk, &read, nullptr) && read > 0)
    if (output->size() < MaxShownOutput) output->append(chunk, read);
  CloseHandle(readEnd);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  *status = static_cast<int>(code);
  return "";
}
#else
std::string Spawn(const std::vector<std::string>& argv, int* status, std::string* output) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return std::string("cannot make a pipe: ") + std::strerror(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, standard output and error both go to the write end, and then both original pipe
  // descriptors are closed.
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t child = 0;
  // The program is looked up in PATH and run directly: no shell sees the words.
  int error = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Closed in the parent so that read sees end of file once the child's copies close.
  close(pipeEnds[1]);
  if (error != 0) {
    close(pipeEnds[0]);
    return std::string("cannot start it: ") + std::strerror(error);
  }
  char chunk[4096];
  for (;;) {
    ssize_t n = read(pipeEnds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (output->size() < MaxShownOutput) output->append(chunk, static_cast<size_t>(n));
  }
  close(pipeEnds[0]);
  int wstatus = 0;
  while (waitpid(child, &wstatus, 0) < 0) {
    if (errno != EINTR) return std::string("cannot wait for it: ") + std::strerror(errno);
  }
  // A child ended by a signal gets status -1 and a note of the signal in its output.
  if (WIFEXITED(wstatus)) {
    *status = WEXITSTATUS(wstatus);
  } else {
    *status = -1;
    *output += "\n(ended by signal " + std::to_string(WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0) + ")";
  }
  return "";
}
#endif

}  // namespace

std::string SplitCommandWords(const std::string& text, std::vector<std::string>* words) {
  words->clear();
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Outside quotes a blank ends the word; quoted text joins the text around it, so a''b is one
    // word and '' alone is an empty word.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (inWord) words->push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\'') {
      size_t end = text.find('\'', i + 1);
      if (end == std::string::npos) return "a ' is not closed";
      word += text.substr(i + 1, end - i - 1);
      i = end;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i >= text.size()) return "a \" is not closed";
        if (text[i] == '"') break;
        // Inside double quotes a backslash escapes only a quote or another backslash; before
        // anything else it is kept.
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) ++i;
        word += text[i];
      }
    } else if (c == '\\') {
      if (i + 1 >= text.size()) return "it ends in a \\";
      word += text[++i];
    } else {
      word += c;
    }
  }
  if (inWord) words->push_back(word);
  if (words->empty()) return "it is empty";
  return "";
}

std::string SplitSignCommand(const std::string& text, std::vector<std::string>* words) {
  std::string problem = SplitCommandWords(text, words);
  if (!problem.empty()) return problem;
  bool hasIn = false;
  bool hasOut = false;
  for (const auto& w : *words) {
    hasIn = hasIn || w.find("{in}") != std::string::npos;
    hasOut = hasOut || w.find("{out}") != std::string::npos;
  }
  if (!hasIn || !hasOut) return "it must name {in} and {out}";
  return "";
}

std::string RunSignCommand(const std::vector<std::string>& words, const std::string& in,
                           const std::string& out) {
  std::vector<std::string> argv;
  for (const auto& w : words) argv.push_back(Substituted(w, in, out));
  std::string program = argv.empty() ? "" : argv[0];
  std::error_code ec;
  // Any old {out} is deleted first, so a file left by an earlier run cannot pass for this run's
  // result.
  fs::remove(out, ec);
  int status = -1;
  std::string output;
  std::string failure = Spawn(argv, &status, &output);
  if (failure.empty() && status != 0) failure = "exited with status " + std::to_string(status);
  // Exit status 0 alone is not enough: {out} must be a regular file with at least one byte.
  if (failure.empty() && (!fs::is_regular_file(out, ec) || fs::file_size(out, ec) == 0))
    failure = "exited with status 0 but did not write {out}";
  if (failure.empty()) return "";
  std::string text = "the signing command (" + program + ") " + failure;
  if (!output.empty()) {
    // A newline is ensured and then removed again, so the message ends without one whether or not
    // the output had one.
    if (output.back() != '\n') output += '\n';
    text += "; its output:\n" + output;
    text.pop_back();
  }
  return text;
}
