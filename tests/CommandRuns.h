// Helpers of the commands' end-to-end tests: a command run in a fresh folder, the sample
// catalogue most of them read, and the texts several of them share.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Harness.h"

// The line that points a usage error of `command` to its help.
inline std::string TryCommandHelp(const std::string& command) {
  return "Try 'vestilon " + command + " --help' for more information.\n";
}

// Three records: a Cyrillic name with a date no calendar has, a damaged one whose name holds a
// comma and a quote, and a plain one.
inline std::string SampleCatalogue() {
  return RecordBytes(Cp("файл"), "doc", 31, 2, 2011, 1536) +
         RecordBytes("a,b\"c", "t", 0, 13, 999, 7) + RecordBytes("readme", "txt", 1, 2, 2011, 512);
}

// Runs the program in `dir` with these arguments, in `locale`, `input` as its standard input.
inline TRunResult RunCommand(const TTempDir& dir, std::vector<std::string> arguments,
                             const std::string& locale = "C", std::string_view input = "") {
  TRunOptions options;
  options.Arguments = std::move(arguments);
  options.Locale = locale;
  return RunVestilon(dir.Root, input, options);
}

// A command line as a failure names its row: every word, so that no two rows look alike.
inline std::string Joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
  return line;
}

// Runs `command` with the words after it in `dir`, expecting its whole exit status, standard
// output and standard error; a failure names the command line.
inline void ExpectCommand(const TTempDir& dir, const std::string& command,
                          const std::vector<std::string>& words, int status, const std::string& out,
                          const std::string& err) {
  std::vector<std::string> arguments = {command};
  arguments.insert(arguments.end(), words.begin(), words.end());
  const TRunResult run = RunCommand(dir, arguments);
  EXPECT_EQ(run.Status, status) << Joined(arguments);
  EXPECT_EQ(run.Out, out) << Joined(arguments);
  EXPECT_EQ(run.Err, err) << Joined(arguments);
}

// What the dialogue writes for the sample catalogue as text cards.
inline std::string DialogueCards() {
  TTempDir dir;
  dir.Write("kat.dat", SampleCatalogue());
  RunVestilon(dir.Root, "\n3\nkat.dat\n3\nkat.txt\n0\nY\n");
  return dir.Read("kat.txt");
}
