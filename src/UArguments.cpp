#include "UArguments.h"

#include <getopt.h>

#include <algorithm>

#include "UMessages.h"

namespace {

struct TOption {
  const char* Long;
  char Short;            // 0 when it has no short form
  const char* Value;     // the name of its value in the help; nullptr when it takes none
  const char* Help;      // what it does, marked for translation
  const char* Commands;  // the commands that take it, each between blanks
};

const TOption kOptions[] = {
    {"format", 0, "text|csv|json", Marked("the records' form; text is the default"),
     " list find dups diff "},
    {"format", 0, "text|json", Marked("the form; text is the default"), " summary "},
    {"verbose", 'v', nullptr, Marked("every extension, not the ten largest"), " summary "},
    {"by", 0, "name|name,size|name,size,date", Marked("what makes records the same file"),
     " dups "},
    {"force", 'f', nullptr, Marked("replace an existing file"), " export import "},
    {"recursive", 'r', nullptr, Marked("scan the folders below too"), " scan "},
    {"one-file-system", 'x', nullptr, Marked("enter no folder on another file system"), " scan "},
    {"date", 0, "modification|birth", Marked("the date: last change (the default) or birth"),
     " scan "},
    {"append", 0, nullptr, Marked("add the files to an existing catalogue"), " scan "},
    {"update", 0, nullptr, Marked("bring an existing catalogue up to date"), " scan "},
    {"archives", 0, nullptr, Marked("record the members of images and archives too"), " scan "},
    {"match", 0, "PATTERN", Marked("the records whose name.ext matches, as find's"), " delete "},
    // One option may have a help line of its own for each command.
    {"verbose", 'v', nullptr, Marked("name every file passed over, and every change"), " scan "},
    {"verbose", 'v', nullptr, Marked("say how many records were removed"), " delete "},
    {"quiet", 'q', nullptr, Marked("say only what could not be read"), " scan "},
    {"size", 0, "[+|-]N[cwbkMG]", Marked("more (+), less (-) or exactly N bytes or units"),
     " find "},
    {"newer", 0, "DATE", Marked("dated after the day, dd.mm.yyyy or yyyy-mm-dd"), " find "},
    {"older", 0, "DATE", Marked("dated before the day"), " find "},
    {"count", 'c', nullptr, Marked("print the number of matching records of each catalogue"),
     " find "},
    {"quiet", 'q', nullptr, Marked("print nothing: the exit status tells"), " find "},
};
constexpr int kOptionCount = sizeof kOptions / sizeof kOptions[0];

// getopt_long's values for the long options: past every character, so that a long option is
// never taken for a short one. The option's place in kOptions is the value less kLongValue.
constexpr int kLongValue = 0x100;
constexpr int kHelpValue = kLongValue + kOptionCount;

bool TakesOption(const TOption& option, std::string_view command) {
  return std::string_view(option.Commands).find(" " + std::string(command) + " ") !=
         std::string_view::npos;
}

// The value getopt_long returns for `c`: a short option's character becomes its long one's.
int OptionValue(int c) {
  for (int i = 0; i < kOptionCount; ++i) {
    if (kOptions[i].Short != 0 && c == kOptions[i].Short) return kLongValue + i;
  }
  return c;
}

// Takes the value of --format.
bool ReadFormat(std::string_view value, TArguments& arguments) {
  if (value == "text") {
    arguments.Format = TFormat::Text;
  } else if (value == "csv") {
    arguments.Format = TFormat::Csv;
  } else if (value == "json") {
    arguments.Format = TFormat::Json;
  } else {
    return false;
  }
  return true;
}

// Takes the value of --date.
bool ReadDateKind(std::string_view value, TArguments& arguments) {
  if (value != "modification" && value != "birth") return false;
  arguments.BirthDates = value == "birth";
  return true;
}

// The option that getopt_long could not take: unknown, ambiguous, or given a value it takes
// none of. A short one is said alone, out of its bundle.
std::string Unrecognized(char** argv) {
  if (optopt > 0 && optopt < kLongValue) return "-" + std::string(1, static_cast<char>(optopt));
  return argv[optind - 1];
}

// Says the usage error; false, for the caller to return.
bool Refused(std::string_view program, std::string_view message, std::string_view helpName) {
  SayUsageError(program, message, helpName);
  return false;
}

}  // namespace

bool ReadArguments(std::string_view program, std::string_view helpName, std::string_view command,
                   TOperandCount count, int argc, char** argv, TArguments& arguments) {
  // ':' first: a missing value is told apart from an unknown option.
  std::string shorts = ":";
  std::vector<option> longs;
  for (int i = 0; i < kOptionCount; ++i) {
    const TOption& entry = kOptions[i];
    if (!TakesOption(entry, command)) continue;
    const int has_value = entry.Value != nullptr ? required_argument : no_argument;
    longs.push_back(option{entry.Long, has_value, nullptr, kLongValue + i});
    if (entry.Short != 0) {
      shorts += entry.Short;
      if (entry.Value != nullptr) shorts += ':';
    }
  }
  longs.push_back(option{"help", no_argument, nullptr, kHelpValue});
  longs.push_back(option{nullptr, 0, nullptr, 0});
  opterr = 0;  // the errors are said here, in the user's language
  optind = 0;  // a fresh start, as glibc takes it
  for (int c; (c = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr)) != -1;) {
    const int value = OptionValue(c);
    if (value == '?') {
      return Refused(program, Message("unrecognized option '%s'", {Unrecognized(argv)}), helpName);
    }
    if (value == ':') {
      return Refused(program, Message("option '%s' needs a value", {argv[optind - 1]}), helpName);
    }
    const std::string_view name = value == kHelpValue ? "help" : kOptions[value - kLongValue].Long;
    if (name == "help") {
      arguments.Help = true;
    } else if (name == "force") {
      arguments.Force = true;
    } else if (name == "recursive") {
      arguments.Recursive = true;
    } else if (name == "one-file-system") {
      arguments.OneFileSystem = true;
    } else if (name == "append") {
      arguments.Append = true;
    } else if (name == "update") {
      arguments.Update = true;
    } else if (name == "archives") {
      arguments.Archives = true;
    } else if (name == "size") {
      arguments.Size = optarg;
    } else if (name == "newer") {
      arguments.Newer = optarg;
    } else if (name == "older") {
      arguments.Older = optarg;
    } else if (name == "by") {
      arguments.By = optarg;
    } else if (name == "count") {
      arguments.Count = true;
    } else if (name == "match") {
      arguments.HasMatch = true;
      arguments.Match = optarg;
    } else if (name == "verbose" || name == "quiet") {
      arguments.Verbose = name == "verbose";
      arguments.Quiet = name == "quiet";
    } else if (name == "date" && !ReadDateKind(optarg, arguments)) {
      return Refused(program, Message("unknown date '%s'", {optarg}), helpName);
    } else if (name == "format" && !ReadFormat(optarg, arguments)) {
      return Refused(program, Message("unknown format '%s'", {optarg}), helpName);
    }
  }
  for (int i = optind; i < argc; ++i) arguments.Operands.emplace_back(argv[i]);
  if (arguments.Help) return true;
  if (arguments.Append && arguments.Update) {
    return Refused(program, Translated("--append and --update exclude each other"), helpName);
  }
  const std::size_t given = arguments.Operands.size();
  if (given < count.Least) {
    return Refused(program, Translated("missing operand"), helpName);
  }
  if (given > count.Most) {
    return Refused(program, Message("extra operand '%s'", {arguments.Operands[count.Most]}),
                   helpName);
  }
  return true;
}

std::string OptionLines(std::string_view command) {
  constexpr std::size_t kHelpColumn = 23;
  std::string lines;
  for (const TOption& entry : kOptions) {
    if (!TakesOption(entry, command)) continue;
    std::string line = entry.Short != 0 ? std::string("  -") + entry.Short + ", " : "      ";
    line.append("--").append(entry.Long);
    if (entry.Value != nullptr) line.append("=").append(entry.Value);
    line.resize(std::max(line.size() + 2, kHelpColumn), ' ');
    lines += line + Translated(entry.Help) + '\n';
  }
  return lines;
}

bool IsStandardStream(std::string_view operand) { return operand == "-"; }
