// Signing with an outside tool: a command template with {in} and {out}, run
// without a shell for each file to sign.
#pragma once

#include <string>
#include <vector>

// Splits a template into its words as a shell would, but with no other
// meaning: blanks separate words, '...' keeps its text as it is, "..." keeps
// blanks and takes \" and \\ as escapes, and \ outside quotes keeps the next
// character. {in} and {out} are replaced later, inside the words, so a file
// name is never split or read as anything but itself. Returns "" or the problem.
std::string SplitSignCommand(const std::string& text, std::vector<std::string>* words);
// The same splitting for any command (--wine), without {in} and {out}.
std::string SplitCommandWords(const std::string& text, std::vector<std::string>* words);

// Runs the split template with {in} and {out} replaced. Returns "" when the
// command exited with status 0 and wrote out; otherwise what went wrong, with
// the command's own output. The words themselves (which may hold a password)
// are never shown: the command is named by its program alone.
std::string RunSignCommand(const std::vector<std::string>& words, const std::string& in,
                           const std::string& out);
