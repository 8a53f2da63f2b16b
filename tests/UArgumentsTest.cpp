#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "Harness.h"
#include "UArguments.h"
#include "UCommands.h"
#include "UCompare.h"

namespace {

struct TCase {
  std::string command;
  std::vector<std::string> words;  // after the command's name
  bool accepted;
  std::vector<std::string> operands;
  TFormat format;
  bool force, recursive, help;
};

TEST(Arguments, AreReadAsGnuProgramsReadThem) {
  const TCase cases[] = {
      {"list", {"kat.dat"}, true, {"kat.dat"}, TFormat::Text, false, false, false},
      {"list", {"--format=csv", "a", "b"}, true, {"a", "b"}, TFormat::Csv, false, false, false},
      {"list",
       {"a", "--format", "json", "b"},
       true,
       {"a", "b"},
       TFormat::Json,
       false,
       false,
       false},
      {"list", {"--form=csv", "a"}, true, {"a"}, TFormat::Csv, false, false, false},  // abbreviated
      {"list", {"--", "--format=csv"}, true, {"--format=csv"}, TFormat::Text, false, false, false},
      {"list", {"-"}, true, {"-"}, TFormat::Text, false, false, false},
      {"list", {"--format=xml", "a"}, false, {}, TFormat::Text, false, false, false},
      {"list", {"a", "--format"}, false, {}, TFormat::Text, false, false, false},
      {"list", {"--force", "a"}, false, {}, TFormat::Text, false, false, false},  // not list's
      {"list", {}, false, {}, TFormat::Text, false, false, false},
      {"list", {"--help"}, true, {}, TFormat::Text, false, false, true},  // no operand needed
      {"list", {"--he"}, true, {}, TFormat::Text, false, false, true},
      {"import", {"-f", "a", "b"}, true, {"a", "b"}, TFormat::Text, true, false, false},
      {"import", {"a", "b", "--forc"}, true, {"a", "b"}, TFormat::Text, true, false, false},
      {"import", {"--force=yes", "a", "b"}, false, {}, TFormat::Text, false, false, false},
      {"import", {"a", "b", "c"}, false, {}, TFormat::Text, false, false, false},
      {"scan", {"-r", "d", "k"}, true, {"d", "k"}, TFormat::Text, false, true, false},
      {"scan", {"-rr", "d", "k"}, true, {"d", "k"}, TFormat::Text, false, true, false},  // bundled
      {"scan", {"--recursive", "d", "k"}, true, {"d", "k"}, TFormat::Text, false, true, false},
      {"scan", {"-rf", "d", "k"}, false, {}, TFormat::Text, false, false, false},
      {"scan", {"-f", "d", "k"}, false, {}, TFormat::Text, false, false, false},
      {"delete", {"kat.dat", "-1"}, false, {}, TFormat::Text, false, false, false},
  };
  TFakeConsole console;
  for (const TCase& c : cases) {
    std::vector<std::string> words = {c.command};
    words.insert(words.end(), c.words.begin(), c.words.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    TArguments arguments;
    const TOperandCount count = c.command == "list"     ? TOperandCount{1, kAnyOperands}
                                : c.command == "delete" ? TOperandCount{2, kAnyOperands}
                                                        : TOperandCount{2, 2};
    std::string label = c.command;
    for (const std::string& word : c.words) label += " " + word;
    ASSERT_EQ(ReadArguments("vestilon", "vestilon " + c.command, c.command, count,
                            static_cast<int>(words.size()), argv.data(), arguments),
              c.accepted)
        << label;
    if (!c.accepted) continue;
    EXPECT_EQ(std::vector<std::string>(arguments.Operands.begin(), arguments.Operands.end()),
              c.operands)
        << label;
    EXPECT_EQ(arguments.Format, c.format) << label;
    EXPECT_EQ(arguments.Force, c.force) << label;
    EXPECT_EQ(arguments.Recursive, c.recursive) << label;
    EXPECT_EQ(arguments.Help, c.help) << label;
  }
}

// The commands, as the program's --help lists them ("  NAME OPERANDS...").
std::vector<std::string> Commands() {
  std::vector<std::string> names;
  std::istringstream lines(CommandList());
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, 2, "  ") == 0 && line[2] != ' ') {
      names.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
  }
  return names;
}

// Every field of TArguments, to compare two whole ones.
auto Fields(const TArguments& a) {
  const auto text = [](const char* value) { return value != nullptr ? value : "(none)"; };
  const auto list = [](const std::vector<const char*>& values) {
    return std::vector<std::string>(values.begin(), values.end());
  };
  return std::make_tuple(
      std::string(text(a.Place)), std::string(text(a.Note)), list(a.Tags), list(a.Untags),
      std::vector<std::string>(a.Operands.begin(), a.Operands.end()), a.Format, a.Force,
      a.Recursive, a.OneFileSystem, a.BirthDates, a.Append, a.Update, a.Archives,
      std::string(text(a.Match)), std::string(text(a.Size)), std::string(text(a.Newer)),
      std::string(text(a.Older)), std::string(text(a.By)), a.Count, a.Verbose, a.Quiet, a.Help);
}

// Reads `words` as the command line of `command`, which may take any operands; the command's
// name is put first. What `arguments` holds points into `words`.
bool Read(const std::string& command, std::vector<std::string>& words, TArguments& arguments) {
  words.insert(words.begin(), command);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return ReadArguments("vestilon", "vestilon " + command, command, {0, kAnyOperands},
                       static_cast<int>(words.size()), argv.data(), arguments);
}

// The option of `command` that sets the flag `field`; nullptr for none.
const TOption* SetterOf(const std::string& command, TFlagField field) {
  for (const TOption& option : Options()) {
    const auto* flag = std::get_if<TFlagField>(&option.Field);
    if (field != nullptr && flag != nullptr && *flag == field && TakesOption(option, command)) {
      return &option;
    }
  }
  return nullptr;
}

// What reading the option with `value` (nullptr for a flag) gives: its field set, and the flag
// it clears cleared, from a command line where that flag was given first.
TArguments Expected(const TOption& option, const char* value, const TChoice* choice) {
  TArguments expected;
  if (const auto* flag = std::get_if<TFlagField>(&option.Field)) {
    expected.*(*flag) = choice == nullptr || choice->Value != 0;
  } else if (const auto* text = std::get_if<TTextField>(&option.Field)) {
    expected.*(*text) = value;
  } else if (const auto* list = std::get_if<TListField>(&option.Field)) {
    (expected.*(*list)).push_back(value);
  } else {
    expected.*std::get<TFormatField>(option.Field) = static_cast<TFormat>(choice->Value);
  }
  expected.Operands = {"kat.dat"};
  return expected;
}

// Each option of the table, written as a user writes it (long, and one letter short, short, each
// value of an enumerated one, after "=" or as a word apart), is
// read back into its field, and only there; a flag it clears given before it is cleared.
TEST(Options, EachOneIsReadBackIntoItsField) {
  TFakeConsole console;
  for (const std::string& command : Commands()) {
    for (const TOption& option : Options()) {
      if (!TakesOption(option, command)) continue;
      const std::string name = std::string("--") + option.Long;
      std::vector<std::vector<std::string>> spellings;  // each with the value it gives
      std::vector<const TChoice*> choices;
      std::vector<const char*> values;
      const auto add = [&](std::vector<std::string> words, const TChoice* choice,
                           const char* value) {
        spellings.push_back(std::move(words));
        choices.push_back(choice);
        values.push_back(value);
      };
      if (!TakesValue(option)) {
        add({name}, nullptr, nullptr);
        if (option.Short != 0) add({std::string("-") + option.Short}, nullptr, nullptr);
      } else if (option.Choices.Count > 0) {
        for (const TChoice& choice : option.Choices) {
          add({name + "=" + choice.Name}, &choice, choice.Name);
          add({name, choice.Name}, &choice, choice.Name);
        }
      } else {
        add({name + "=+1k"}, nullptr, "+1k");
        add({name, "01.02.2003"}, nullptr, "01.02.2003");
      }
      // Each long spelling once more, one letter short: no other option begins the same.
      for (std::size_t i = 0, written = spellings.size(); i < written; ++i) {
        if (spellings[i][0].compare(0, name.size(), name) != 0) continue;
        std::vector<std::string> words = spellings[i];
        words[0].erase(name.size() - 1, 1);
        add(words, choices[i], values[i]);
      }
      for (std::size_t i = 0; i < spellings.size(); ++i) {
        std::vector<std::string> words = spellings[i];
        if (const TOption* cleared = SetterOf(command, option.Clears)) {
          words.insert(words.begin(), std::string("--") + cleared->Long);
        }
        words.push_back("kat.dat");
        std::string label = command;
        for (const std::string& word : words) label += " " + word;
        TArguments arguments;
        ASSERT_TRUE(Read(command, words, arguments)) << label;
        EXPECT_EQ(Fields(arguments), Fields(Expected(option, values[i], choices[i]))) << label;
      }
    }
  }
}

// An enumerated option refuses a value it does not list; dups' key is the one that dups reads,
// and each value the table lists for it is a key dups takes.
TEST(Options, EnumeratedOnesTakeOnlyTheirValues) {
  TFakeConsole console;
  for (const std::string& command : Commands()) {
    for (const TOption& option : Options()) {
      if (!TakesOption(option, command) || option.Choices.Count == 0) continue;
      const std::string word = std::string("--") + option.Long + "=nothing";
      TArguments arguments;
      std::vector<std::string> words = {word, "kat.dat"};
      EXPECT_EQ(Read(command, words, arguments), option.Unknown == nullptr)
          << command << " " << word;
      if (option.Unknown != nullptr) continue;
      EXPECT_EQ(std::string(option.Long), "by");
      for (const TChoice& choice : option.Choices) {
        TDupKey key;
        EXPECT_TRUE(TryParseDupKey(choice.Name, key)) << choice.Name;
      }
    }
  }
}

// A command takes each long name and each short one once (getopt_long would take one row for
// the other), each option fills a field no other of the command's fills, and an option's
// values stand for values of their own: a row that names the wrong field or value shows.
TEST(Options, EachOptionOfACommandHasAFieldAndValuesOfItsOwn) {
  for (const std::string& command : Commands()) {
    std::set<std::string> names;
    std::set<char> shorts;
    std::vector<TField> fields;  // member pointers have no order, only equality
    for (const TOption& option : Options()) {
      if (!TakesOption(option, command)) continue;
      EXPECT_TRUE(names.insert(option.Long).second) << command << " --" << option.Long;
      if (option.Short != 0) {
        EXPECT_TRUE(shorts.insert(option.Short).second) << command << " -" << option.Short;
      }
      EXPECT_EQ(std::find(fields.begin(), fields.end(), option.Field), fields.end())
          << command << " --" << option.Long;
      fields.push_back(option.Field);
      if (option.Unknown == nullptr) continue;  // a text: its command reads the value
      std::set<int> values;
      for (const TChoice& choice : option.Choices) {
        EXPECT_TRUE(values.insert(choice.Value).second) << command << " " << choice.Name;
      }
    }
  }
}

// Each command's help has a line for each of its options, with its short name and every value
// it takes, the description at the help's column or two blanks past a long option.
TEST(Options, TheHelpOfEachCommandHasALineForEach) {
  for (const std::string& command : Commands()) {
    std::istringstream lines(OptionLines(command));
    std::size_t described = 0;
    for (const TOption& option : Options()) {
      if (!TakesOption(option, command) || option.Help == nullptr) continue;
      std::string line;
      ASSERT_TRUE(std::getline(lines, line)) << command << " --" << option.Long;
      std::string head = option.Short != 0 ? std::string("  -") + option.Short + ", " : "      ";
      head += std::string("--") + option.Long;
      if (TakesValue(option)) head += "=" + ValueText(option);
      EXPECT_EQ(line.substr(0, head.size()), head) << command;
      const std::size_t column = std::max<std::size_t>(head.size() + 2, 23);
      EXPECT_EQ(line.substr(head.size(), column - head.size()),
                std::string(column - head.size(), ' '))
          << line;
      EXPECT_EQ(line.substr(column), option.Help) << line;
      for (const TChoice& choice : option.Choices) {
        EXPECT_NE(ValueText(option).find(choice.Name), std::string::npos) << line;
      }
      ++described;
    }
    std::string rest;
    EXPECT_FALSE(std::getline(lines, rest)) << command << ": " << rest;
    EXPECT_EQ(described == 0, OptionLines(command).empty()) << command;
  }
  EXPECT_EQ(OptionLines("add"), "");  // no option but --help, which the help has no line for
}

// The completions of the last of `words` as bash offers them with the program's completion
// script, sorted, each followed by a blank.
std::string Completions(const TTempDir& dir, const std::vector<std::string>& words) {
  TRunOptions options;
  options.Wrapper = {
      "/bin/bash", "-c",
      "program=$1; shift; source \"$VESTILON_COMPLETION\"; "
      "COMP_WORDS=(\"$program\" \"$@\"); COMP_CWORD=$#; _vestilon; "
      "for word in \"${COMPREPLY[@]}\"; do echo \"$word\"; done | sort | tr '\\n' ' '",
      "completion"};
  options.Environment = {std::string("VESTILON_COMPLETION=") + VESTILON_COMPLETION};
  options.Arguments = words;
  const TRunResult result = RunVestilon(dir.Root, "", options);
  EXPECT_EQ(result.Status, 0) << result.Err;
  return result.Out;
}

std::string Sorted(std::vector<std::string> words) {
  std::sort(words.begin(), words.end());
  std::string text;
  for (const std::string& word : words) text += word + " ";
  return text;
}

// The completion offers each command's options, and after "--option=" (in one word or split at
// the "=", as bash splits it) each value the option takes, all as the table has them; a value of
// any text offers nothing.
TEST(Options, CompletionOffersEachCommandsOptionsAndValues) {
  if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash";
  TTempDir dir;
  for (const std::string& command : Commands()) {
    std::vector<std::string> offered;
    for (const TOption& option : Options()) {
      if (!TakesOption(option, command)) continue;
      const std::string name = std::string("--") + option.Long;
      offered.push_back(name + (TakesValue(option) ? "=" : ""));
      if (option.Short != 0) offered.push_back(std::string("-") + option.Short);
      if (!TakesValue(option)) continue;
      std::vector<std::string> values, joined;
      for (const TChoice& choice : option.Choices) {
        values.push_back(choice.Name);
        joined.push_back(name + "=" + choice.Name);
      }
      EXPECT_EQ(Completions(dir, {command, name, "="}), Sorted(values)) << command << " " << name;
      EXPECT_EQ(Completions(dir, {command, name + "="}), Sorted(joined)) << command << " " << name;
    }
    EXPECT_EQ(Completions(dir, {command, "-"}), Sorted(offered)) << command;
  }
}

// The words of `text` with one blank between each.
std::string Collapsed(const std::string& text) {
  std::istringstream words(text);
  std::string collapsed;
  for (std::string word; words >> word;) collapsed += (collapsed.empty() ? "" : " ") + word;
  return collapsed;
}

// The program's paragraph on exit statuses names each command whose own help gives it exit
// statuses of its own, with those statuses, and no other command; each of its lines fits the
// help's width.
TEST(Commands, TheExitStatusParagraphHasEachCommandsOwnStatuses) {
  const std::string paragraph = ExitStatusParagraph();
  std::istringstream lines(paragraph);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 77u) << line;
  const std::string all = Collapsed(paragraph);
  EXPECT_EQ(all.rfind("Exit status: 0 after a confirmed exit or a command done, 1 after a fatal "
                      "error or a failed command (reported on standard error), 2 for a wrong "
                      "argument",
                      0),
            0u)
      << all;
  TTempDir dir;
  std::size_t named = 0;
  for (const std::string& command : Commands()) {
    TRunOptions options;
    options.Arguments = {command, "--help"};
    const std::string help = Collapsed(RunVestilon(dir.Root, "", options).Out);
    const std::size_t at = help.find("Exit status ");
    if (at == std::string::npos) {
      EXPECT_EQ(all.find(" " + command + ": "), std::string::npos) << command;
      continue;
    }
    const std::string last = "2 after an error";
    const std::size_t begin = at + std::string("Exit status ").size();
    const std::string own = help.substr(begin, help.find(last, begin) + last.size() - begin);
    ++named;
    EXPECT_NE(all.find("; " + command + ": " + own), std::string::npos)
        << command << ": " << own << "\n"
        << all;
  }
  EXPECT_EQ(named, 6u);  // find, dups, diff, missing, identify and check
}

}  // namespace
