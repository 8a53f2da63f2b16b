#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Harness.h"
#include "UArguments.h"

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

TEST(Arguments, EachCommandsOptionsAreDescribedFromTheTable) {
  EXPECT_EQ(OptionLines("list"),
            "      --format=text|csv|json  the records' form; text is the default\n");
  EXPECT_EQ(OptionLines("import"), "  -f, --force          replace an existing file\n");
  EXPECT_EQ(OptionLines("scan"),
            "  -r, --recursive      scan the folders below too\n"
            "  -x, --one-file-system  enter no folder on another file system\n"
            "      --date=modification|birth  the date: last change (the default) or birth\n"
            "      --append         add the files to an existing catalogue\n"
            "      --update         bring an existing catalogue up to date\n"
            "      --archives       record the members of images and archives too\n"
            "  -v, --verbose        name every file passed over, and every change\n"
            "  -q, --quiet          say only what could not be read\n");
  EXPECT_EQ(OptionLines("add"), "");
}

}  // namespace
