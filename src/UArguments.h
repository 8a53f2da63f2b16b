// A command's command line: its options, read with getopt_long from one table. Each row names an
// option, the commands that take it, the field of TArguments it fills and the values it takes;
// the same rows write the lines of each command's --help that describe its options, which the
// bash completion offers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "UTypes.h"

// What a command line holds once its options are read.
struct TArguments {
  std::vector<std::string_view> Operands;
  bool Collection = false;  // the catalogues are the collection's, none named: each one is shown
  TFormat Format = TFormat::Text;
  bool Force = false;
  bool Recursive = false;
  bool OneFileSystem = false;
  bool BirthDates = false;
  bool Append = false;
  bool Update = false;
  bool Archives = false;
  bool NoExtension = false;  // scan writes the catalogue alone
  // The values of options as given; nullptr for one not given.
  const char* Match = nullptr;  // delete's pattern
  const char* Path = nullptr;   // find's tests
  const char* Size = nullptr;
  const char* Newer = nullptr;
  const char* Older = nullptr;
  const char* By = nullptr;  // dups' key, which dups reads
  // label's facts, and find's tests of them: --place and --note once, --tag and --untag as often
  // as given, in their order.
  const char* Place = nullptr;
  const char* Note = nullptr;
  std::vector<const char*> Tags;
  std::vector<const char*> Untags;
  // dups' questions of copies, by the number of disks that hold a file, and missing's others.
  bool Unique = false;
  const char* Fewer = nullptr;
  const char* More = nullptr;
  const char* From = nullptr;
  bool Count = false;
  bool Long = false;     // list's and find's lines end with each file's path
  bool Verbose = false;  // -v and -q: the last one given holds
  bool Quiet = false;
  bool Help = false;
};

// A run of a table's rows, for a range-for.
template <typename T>
struct TRows {
  const T* First = nullptr;
  std::size_t Count = 0;
  const T* begin() const { return First; }
  const T* end() const { return First + Count; }
};
template <typename T, std::size_t N>
constexpr TRows<T> RowsOf(const T (&rows)[N]) {
  return {rows, N};
}

// A value an option takes, and what its field then holds: a TFormat, or 0 and 1 for a flag.
struct TChoice {
  const char* Name;
  int Value;
};

// The field an option fills: a flag, set when the option is given (or as its value's choice
// says), a text that keeps the value as given, a list that keeps each value given, or a format
// chosen by the value.
using TFlagField = bool TArguments::*;
using TTextField = const char* TArguments::*;
using TListField = std::vector<const char*> TArguments::*;
using TFormatField = TFormat TArguments::*;
using TField = std::variant<TFlagField, TTextField, TListField, TFormatField>;

struct TOption {
  const char* Long;
  char Short;            // 0 when it has none
  const char* Commands;  // the commands that take it, each between blanks; "" for every command
  const char* Help;      // its line in the command's --help, marked for translation; nullptr: none
  TField Field;
  TRows<TChoice> Choices = {};  // the values it takes, as the help lists them; none for any value
  // A text's value in the help, marked for translation ("DATE"); nullptr for the others.
  const char* ValueName = nullptr;
  // The usage error for a value not among Choices, marked for translation; nullptr when any
  // value is kept, for the command to read.
  const char* Unknown = nullptr;
  TFlagField Clears = nullptr;  // a flag it clears: the last of -v and -q holds
};

// Every option of every command, one row for each help line: an option may have a line of its
// own for each command.
TRows<TOption> Options();
// True when `command` takes `option`.
bool TakesOption(const TOption& option, std::string_view command);
// True when `option` takes a value.
bool TakesValue(const TOption& option);
// The row of the option `name` that `command` takes; nullptr when it takes none of that name.
const TOption* FindOption(std::string_view command, std::string_view name);
// The option's value as its help shows it: its choices between bars ("text|csv|json"), or the
// translated name of a text's value; empty for a flag.
std::string ValueText(const TOption& option);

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
