#include "UArguments.h"

#include <getopt.h>

#include <algorithm>
#include <cassert>

#include "UMessages.h"

namespace {

constexpr TChoice kRecordFormats[] = {{"text", static_cast<int>(TFormat::Text)},
                                      {"csv", static_cast<int>(TFormat::Csv)},
                                      {"json", static_cast<int>(TFormat::Json)}};
constexpr TChoice kSummaryFormats[] = {{"text", static_cast<int>(TFormat::Text)},
                                       {"json", static_cast<int>(TFormat::Json)}};
constexpr TChoice kDates[] = {{"modification", 0}, {"birth", 1}};  // into BirthDates
// dups reads its key from the text; the values are here for the help and the completion.
constexpr TChoice kDupKeys[] = {{"name", 0}, {"name,size", 0}, {"name,size,date", 0}};

// A flag's, or a text's of any value.
constexpr TRows<TChoice> kAnyValue = {};

const char* const kUnknownFormat = Marked("unknown format '%s'");

// Each row: long name, short one, commands, help line, field, values, a text's value name, the
// error for a value not listed, the flag it clears.
using A = TArguments;
const TOption kOptions[] = {
    {"format", 0, " list find dups diff missing ", Marked("the records' form; text is the default"),
     &A::Format, RowsOf(kRecordFormats), nullptr, kUnknownFormat},
    {"long", 'l', " list find ", Marked("end each text line with the file's path on its disk"),
     &A::Long},
    {"format", 0, " summary identify ", Marked("the form; text is the default"), &A::Format,
     RowsOf(kSummaryFormats), nullptr, kUnknownFormat},
    {"verbose", 'v', " summary ", Marked("every extension, not the ten largest"), &A::Verbose},
    {"by", 0, " dups missing ", Marked("what makes records the same file"), &A::By,
     RowsOf(kDupKeys)},
    {"unique", 0, " dups ", Marked("the files on one disk only"), &A::Unique},
    {"fewer", 0, " dups ", Marked("the files on fewer than N disks"), &A::Fewer, kAnyValue,
     Marked("N")},
    {"more", 0, " dups ", Marked("the files on more than N disks"), &A::More, kAnyValue,
     Marked("N")},
    {"from", 0, " missing ", Marked("a disk to look on; the operands after the first too"),
     &A::From, kAnyValue, Marked("CATALOGUE")},
    {"count", 'c', " dups missing ", Marked("print the number of files written of each catalogue"),
     &A::Count},
    {"force", 'f', " export import ", Marked("replace an existing file"), &A::Force},
    {"recursive", 'r', " scan ", Marked("scan the folders below too"), &A::Recursive},
    {"one-file-system", 'x', " scan diff identify ",
     Marked("enter no folder on another file system"), &A::OneFileSystem},
    {"date", 0, " scan diff identify ", Marked("the date: last change (the default) or birth"),
     &A::BirthDates, RowsOf(kDates), nullptr, Marked("unknown date '%s'")},
    {"append", 0, " scan ", Marked("add the files to an existing catalogue"), &A::Append},
    {"update", 0, " scan ", Marked("bring an existing catalogue up to date"), &A::Update},
    {"archives", 0, " scan diff identify ", Marked("record the members of images and archives too"),
     &A::Archives},
    {"no-extension", 0, " scan ", Marked("write the catalogue alone, without its extension"),
     &A::NoExtension},
    {"match", 0, " delete ", Marked("the records whose name.ext matches, as find's"), &A::Match,
     kAnyValue, Marked("PATTERN")},
    {"verbose", 'v', " scan ", Marked("name every file passed over, and every change"), &A::Verbose,
     kAnyValue, nullptr, nullptr, &A::Quiet},
    {"verbose", 'v', " delete ", Marked("say how many records were removed"), &A::Verbose},
    {"quiet", 'q', " scan ", Marked("say only what could not be read"), &A::Quiet, kAnyValue,
     nullptr, nullptr, &A::Verbose},
    {"path", 0, " find ", Marked("the files whose path matches; there '*' crosses '/' too"),
     &A::Path, kAnyValue, Marked("PATTERN")},
    {"size", 0, " find ", Marked("more (+), less (-) or exactly N bytes or units"), &A::Size,
     kAnyValue, Marked("[+|-]N[cwbkMG]")},
    {"newer", 0, " find ", Marked("dated after the day, dd.mm.yyyy or yyyy-mm-dd"), &A::Newer,
     kAnyValue, Marked("DATE")},
    {"older", 0, " find ", Marked("dated before the day"), &A::Older, kAnyValue, Marked("DATE")},
    {"count", 'c', " find ", Marked("print the number of matching records of each catalogue"),
     &A::Count},
    {"quiet", 'q', " find ", Marked("print nothing: the exit status tells"), &A::Quiet, kAnyValue,
     nullptr, nullptr, &A::Verbose},
    {"place", 0, " find ", Marked("the catalogues whose disk's place (label's) matches"), &A::Place,
     kAnyValue, Marked("PATTERN")},
    {"tag", 0, " find ", Marked("the catalogues whose disk has a tag that matches"), &A::Tags,
     kAnyValue, Marked("PATTERN")},
    {"format", 0, " label ", Marked("the form; text is the default"), &A::Format,
     RowsOf(kSummaryFormats), nullptr, kUnknownFormat},
    {"note", 0, " label ", Marked("the disk's description; empty for none"), &A::Note, kAnyValue,
     Marked("TEXT")},
    {"place", 0, " label ", Marked("where the disk is kept; empty for none"), &A::Place, kAnyValue,
     Marked("TEXT")},
    {"tag", 0, " label ", Marked("add a tag, a word to find the disk by"), &A::Tags, kAnyValue,
     Marked("WORD")},
    {"untag", 0, " label ", Marked("remove a tag"), &A::Untags, kAnyValue, Marked("WORD")},
    // Every command's, and never among its help's option lines.
    {"help", 0, "", nullptr, &A::Help},
};
constexpr int kOptionCount = sizeof kOptions / sizeof kOptions[0];

// getopt_long's values for the long options: past every character, so that a long option is
// never taken for a short one. The option's place in kOptions is the value less kLongValue.
constexpr int kLongValue = 0x100;

// The value getopt_long returns for `c`: a short option's character becomes its long one's,
// among the rows the command takes.
int OptionValue(int c, std::string_view command) {
  for (int i = 0; i < kOptionCount; ++i) {
    if (kOptions[i].Short != 0 && c == kOptions[i].Short && TakesOption(kOptions[i], command)) {
      return kLongValue + i;
    }
  }
  return c;
}

const TChoice* FindChoice(const TOption& option, std::string_view value) {
  for (const TChoice& choice : option.Choices) {
    if (value == choice.Name) return &choice;
  }
  return nullptr;
}

// Puts the option, with its value (nullptr for a flag), into its field; false for a value its
// choices refuse.
bool Take(const TOption& option, const char* value, TArguments& arguments) {
  const TChoice* choice = value != nullptr ? FindChoice(option, value) : nullptr;
  if (choice == nullptr && option.Unknown != nullptr) return false;
  if (const auto* flag = std::get_if<TFlagField>(&option.Field)) {
    arguments.*(*flag) = choice == nullptr || choice->Value != 0;
  } else if (const auto* text = std::get_if<TTextField>(&option.Field)) {
    arguments.*(*text) = value;
  } else if (const auto* list = std::get_if<TListField>(&option.Field)) {
    (arguments.*(*list)).push_back(value);
  } else {
    assert(choice != nullptr);  // a format is always one of its choices
    arguments.*std::get<TFormatField>(option.Field) = static_cast<TFormat>(choice->Value);
  }
  if (option.Clears != nullptr) arguments.*option.Clears = false;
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

// Reads the options of `command` into `arguments`, up to the first operand past them all; false
// after saying a usage error.
bool ReadOptions(std::string_view program, std::string_view helpName, std::string_view command,
                 int argc, char** argv, TArguments& arguments) {
  // ':' first: a missing value is told apart from an unknown option.
  std::string shorts = ":";
  std::vector<option> longs;
  for (int i = 0; i < kOptionCount; ++i) {
    const TOption& entry = kOptions[i];
    if (!TakesOption(entry, command)) continue;
    const int has_value = TakesValue(entry) ? required_argument : no_argument;
    longs.push_back(option{entry.Long, has_value, nullptr, kLongValue + i});
    if (entry.Short != 0) {
      shorts += entry.Short;
      if (TakesValue(entry)) shorts += ':';
    }
  }
  longs.push_back(option{nullptr, 0, nullptr, 0});
  opterr = 0;  // the errors are said here, in the user's language
  optind = 0;  // a fresh start, as glibc takes it
  for (int c; (c = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr)) != -1;) {
    const int value = OptionValue(c, command);
    if (value == '?') {
      return Refused(program, Message("unrecognized option '%s'", {Unrecognized(argv)}), helpName);
    }
    if (value == ':') {
      return Refused(program, Message("option '%s' needs a value", {argv[optind - 1]}), helpName);
    }
    const TOption& entry = kOptions[value - kLongValue];
    if (!Take(entry, optarg, arguments)) {
      return Refused(program, Message(entry.Unknown, {optarg}), helpName);
    }
  }
  for (int i = optind; i < argc; ++i) arguments.Operands.emplace_back(argv[i]);
  return true;
}

}  // namespace

TRows<TOption> Options() { return RowsOf(kOptions); }

bool TakesOption(const TOption& option, std::string_view command) {
  const std::string_view commands = option.Commands;
  return commands.empty() || commands.find(" " + std::string(command) + " ") != commands.npos;
}

bool TakesValue(const TOption& option) {
  return option.Choices.Count > 0 || std::holds_alternative<TTextField>(option.Field) ||
         std::holds_alternative<TListField>(option.Field);
}

const TOption* FindOption(std::string_view command, std::string_view name) {
  for (const TOption& option : kOptions) {
    if (name == option.Long && TakesOption(option, command)) return &option;
  }
  return nullptr;
}

std::string ValueText(const TOption& option) {
  if (option.ValueName != nullptr) return Translated(option.ValueName);
  std::string text;
  for (const TChoice& choice : option.Choices) {
    if (!text.empty()) text += '|';
    text += choice.Name;
  }
  return text;
}

bool ReadArguments(std::string_view program, std::string_view helpName, std::string_view command,
                   TOperandCount count, int argc, char** argv, TArguments& arguments) {
  if (!ReadOptions(program, helpName, command, argc, argv, arguments)) return false;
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
    if (entry.Help == nullptr || !TakesOption(entry, command)) continue;
    std::string line = entry.Short != 0 ? std::string("  -") + entry.Short + ", " : "      ";
    line.append("--").append(entry.Long);
    if (TakesValue(entry)) line.append("=").append(ValueText(entry));
    // Padded to the column in characters: a translated value name may take several bytes each.
    const std::size_t columns = TextColumns(line);
    line.append(std::max(columns + 2, kHelpColumn) - columns, ' ');
    lines += line + Translated(entry.Help) + '\n';
  }
  return lines;
}

bool IsStandardStream(std::string_view operand) { return operand == "-"; }
