// A command's command line: its options, read with getopt_long from one table (long name,
// short name, value, help line, the commands that take it), which also makes the lines of each
// command's --help that describe them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "URecordFormats.h"

// What a command line holds once its options are read.
struct TArguments {
  std::vector<std::string_view> Operands;
  TFormat Format = TFormat::Text;
  bool Force = false;
  bool Recursive = false;
  bool OneFileSystem = false;
  bool BirthDates = false;
  bool Append = false;
  bool Update = false;
  bool Archives = false;
  bool HasMatch = false;  // --match, with its pattern
  std::string_view Match;
  const char* Size = nullptr;  // find's tests, as given; nullptr when not given
  const char* Newer = nullptr;
  const char* Older = nullptr;
  bool Count = false;
  const char* By = nullptr;  // dups' key, as given
  bool Verbose = false;      // -v and -q: the last one given holds
  bool Quiet = false;
  bool Help = false;
};

// How many operands a command takes.
struct TOperandCount {
  std::size_t Least;
  std::size_t Most;
};
constexpr std::size_t kAnyOperands = SIZE_MAX;

// Reads the options and operands of the command `command` from argv[1] to argv[argc - 1], as
// GNU programs do: options anywhere before a "--", long ones by any unambiguous abbreviation,
// "--opt value" and "--opt=value", short ones bundled; "-" alone is an operand. With --help the
// operands are not counted. False, with the usage error said under `program` and pointing at
// `helpName`'s --help, when the command line is wrong (exit status 2).
bool ReadArguments(std::string_view program, std::string_view helpName, std::string_view command,
                   TOperandCount count, int argc, char** argv, TArguments& arguments);

// True when the operand is "-", which stands for standard input or output.
bool IsStandardStream(std::string_view operand);

// The lines of `command`'s --help that describe its options, translated; empty when it takes
// none but --help.
std::string OptionLines(std::string_view command);
