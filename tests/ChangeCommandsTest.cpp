// The commands that change a catalogue, on the real binary: import, add and delete, the files
// each leaves, its errors and exit statuses, and round trips through export and the dialogue.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "CommandRuns.h"
#include "Dialogue.h"
#include "Harness.h"

namespace {

TEST(ExportAndImportCommands, WriteAndReadTheDialoguesCards) {
  const std::string cards = DialogueCards();
  ASSERT_FALSE(cards.empty());
  TTempDir dir;
  dir.Write("kat.dat", SampleCatalogue());
  // To standard output, in every locale: the card file's own bytes.
  for (const std::string locale : {"C", "C.UTF-8"}) {
    const TRunResult run = RunCommand(dir, {"export", "kat.dat"}, locale);
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Out, cards) << locale;
  }
  EXPECT_EQ(RunCommand(dir, {"export", "kat.dat", "kat.txt"}).Status, 0);
  EXPECT_EQ(dir.Read("kat.txt"), cards);
  // The round trip: the same records back, from the file and from standard input. (A date
  // the import cannot read keeps the one before, so the damaged record takes the Cyrillic's.)
  const std::string imported = SampleCatalogue().replace(34, 4, SampleCatalogue().substr(14, 4));
  EXPECT_EQ(RunCommand(dir, {"import", "kat.txt", "copy.dat"}).Status, 0);
  EXPECT_EQ(dir.Read("copy.dat"), imported);
  EXPECT_EQ(RunCommand(dir, {"import", "-", "piped.dat"}, "C", cards).Status, 0);
  EXPECT_EQ(dir.Read("piped.dat"), imported);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"copy.dat", "kat.dat", "kat.txt", "piped.dat"}));
}

TEST(ExportAndImportCommands, ReplaceOnlyWithForceAndNeverTheCatalogueItself) {
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string err;
    std::string kat_after;  // kat.dat afterwards
    std::string txt_after;  // kat.txt afterwards
  } cases[] = {
      {{"export", "kat.dat", "kat.txt"},
       1,
       "vestilon: kat.txt: the file exists; --force replaces it\n",
       SampleCatalogue(),
       "old"},
      {{"export", "--force", "kat.dat", "kat.txt"}, 0, "", SampleCatalogue(), DialogueCards()},
      {{"import", "kat.txt", "kat.dat"},
       1,
       "vestilon: kat.dat: the file exists; --force replaces it\n",
       SampleCatalogue(),
       "old"},
      // "old" is no card: the cards before it (none) are put in place, then the stop is said.
      {{"import", "--force", "kat.txt", "kat.dat"},
       1,
       "vestilon: kat.txt:3: '' is not a valid integer value\n",
       "",
       "old"},
      {{"export", "--force", "kat.dat", "kat.dat"},
       1,
       "vestilon: kat.dat: the text file is the catalogue itself\n",
       SampleCatalogue(),
       "old"},
      {{"import", "--force", "kat.dat", "kat.dat"},
       1,
       "vestilon: kat.dat: the text file is the catalogue itself\n",
       SampleCatalogue(),
       "old"},
      {{"import", "none.txt", "new.dat"},
       1,
       "vestilon: none.txt: No such file or directory\n",
       SampleCatalogue(),
       "old"},
      {{"export", "kat.dat", "a", "b"},
       2,
       "vestilon: extra operand 'b'\n" + TryCommandHelp("export"),
       SampleCatalogue(),
       "old"},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    dir.Write("kat.dat", SampleCatalogue());
    dir.Write("kat.txt", "old");
    const TRunResult run = RunCommand(dir, c.arguments);
    EXPECT_EQ(run.Status, c.status) << Joined(c.arguments);
    EXPECT_EQ(run.Err, c.err) << Joined(c.arguments);
    EXPECT_EQ(dir.Read("kat.dat"), c.kat_after) << Joined(c.arguments);
    EXPECT_EQ(dir.Read("kat.txt"), c.txt_after) << Joined(c.arguments);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"kat.dat", "kat.txt"}));
  }
}

// A card whose size is no number names its text and line, as a compiler names a bad line; the
// cards before it are put in place, as the dialogue has always done.
TEST(CommandFailures, ACardThatDoesNotConvertNamesItsLine) {
  const std::string good = Card("a.txt", "01.02.2011", "1") + Card("b.txt", "01.02.2011", "2");
  const std::string bad = good + Card("c.txt", "01.02.2011", "12x");
  const std::string kept =
      RecordBytes("a", "txt", 1, 2, 2011, 1) + RecordBytes("b", "txt", 1, 2, 2011, 2);
  for (const bool from_input : {false, true}) {
    TTempDir dir;
    dir.Write("kat.dat", SampleCatalogue());
    dir.Write("bad.txt", bad);
    TRunOptions options;
    options.Arguments = {"import", "--force", from_input ? "-" : "bad.txt", "kat.dat"};
    const TRunResult run = RunVestilon(dir.Root, from_input ? bad : "", options);
    const std::string text = from_input ? "standard input" : "bad.txt";
    EXPECT_EQ(run.Status, 1) << text;
    EXPECT_EQ(run.Err, "vestilon: " + text + ":11: '12x' is not a valid integer value\n") << text;
    EXPECT_EQ(dir.Read("kat.dat"), kept) << text;
  }
}

TEST(AddCommand, TakesTheDialoguesValuesAndNamesTheRuleABadOneBreaks) {
  const std::string name_rule = "vestilon: name must be 8.3\n" + TryCommandHelp("add");
  const std::string date_rule =
      "vestilon: date must be dd.mm.yyyy with a year from 1001 to 4034\n" + TryCommandHelp("add");
  const std::string size_rule = "vestilon: size must be 0 to 65535\n" + TryCommandHelp("add");
  const struct {
    std::string name, date, size;
    std::string err;  // empty: added
    std::string record;
  } cases[] = {
      {"readme.txt", "1.2.2011", "512", "", RecordBytes("readme", "txt", 1, 2, 2011, 512)},
      {"12345678.abc", "31.12.4034", "65535", "",
       RecordBytes("12345678", "abc", 31, 12, 4034, 65535)},
      {"a.b", "01.01.1001", "0", "", RecordBytes("a", "b", 1, 1, 1001, 0)},
      {"a.b", "1.1.2001", "$FF", "", RecordBytes("a", "b", 1, 1, 2001, 255)},  // the integer rule
      {"123456789.txt", "1.1.2001", "1", name_rule, ""},
      {"noext", "1.1.2001", "1", name_rule, ""},
      {"a*.txt", "1.1.2001", "1", name_rule, ""},
      {"a.b", "1.1.1000", "1", date_rule, ""},
      {"a.b", "1.1.4035", "1", date_rule, ""},
      {"a.b", "32.1.2001", "1", date_rule, ""},
      {"a.b", "31.02.2001", "1", "vestilon: no such day: '31.02.2001'\n" + TryCommandHelp("add"),
       ""},
      {"a.b", "29.02.2100", "1", "vestilon: no such day: '29.02.2100'\n" + TryCommandHelp("add"),
       ""},
      {"a.b", "29.02.2012", "1", "", RecordBytes("a", "b", 29, 2, 2012, 1)},
      {"a.b", "1.1.2001", "65536", size_rule, ""},  // not cut to 16 bits, as the prompt does
      {"a.b", "1.1.2001", "99999999999", size_rule, ""},
      {"a.b", "1.1.2001", "lots", size_rule, ""},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    const TRunResult run = RunCommand(dir, {"add", "kat.dat", c.name, c.date, c.size});
    EXPECT_EQ(run.Status, c.err.empty() ? 0 : 2) << c.name << " " << c.date << " " << c.size;
    EXPECT_EQ(run.Err, c.err) << c.name << " " << c.date << " " << c.size;
    if (c.err.empty()) {
      EXPECT_EQ(dir.Read("kat.dat"), c.record) << c.name;
    } else {
      EXPECT_EQ(dir.List(), std::vector<std::string>{}) << c.name << " " << c.date;
    }
  }
}

// A catalogue named through a link to nothing is made where the link points.
TEST(AddCommand, MakesTheCatalogueWhereALinkToNothingPoints) {
  TTempDir dir;
  ASSERT_EQ(::symlink("target.dat", dir.Path("link.dat").c_str()), 0);
  const TRunResult run = RunCommand(dir, {"add", "link.dat", "readme.txt", "1.2.2011", "512"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(dir.Read("target.dat"), RecordBytes("readme", "txt", 1, 2, 2011, 512));
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"link.dat", "target.dat"}));
}

TEST(AddCommand, AppendsToAnExistingCatalogueInItsLocale) {
  TTempDir dir;
  dir.Write("kat.dat", SampleCatalogue());
  const TRunResult run =
      RunCommand(dir, {"add", "kat.dat", "файл.txt", "1.2.2011", "512"}, "C.UTF-8");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(dir.Read("kat.dat"),
            SampleCatalogue() + RecordBytes(Cp("файл"), "txt", 1, 2, 2011, 512));
}

// By number, by numbers on standard input or by pattern, the numbers always those of the
// catalogue as it was: all of them go in one replacement, or none.
TEST(DeleteCommand, RemovesAllTheNumbersOrNone) {
  const std::string sample = SampleCatalogue();
  const std::string first = sample.substr(0, 20), second = sample.substr(20, 20),
                    third = sample.substr(40, 20);
  const std::string usage = TryCommandHelp("delete");
  const struct {
    std::vector<std::string> arguments;  // after "delete"
    std::string input;
    int status;
    std::string err;
    std::string after;
  } cases[] = {
      {{"kat.dat", "2"}, "", 0, "", first + third},
      {{"kat.dat", "3", "1"}, "", 0, "", second},
      {{"kat.dat", "1", "1", "2", "3"}, "", 0, "", ""},
      {{"-v", "kat.dat", "3", "1", "3"}, "", 0, "vestilon: kat.dat: 2 records removed\n", second},
      {{"kat.dat", "4"}, "", 1, "vestilon: kat.dat: no such record: the catalogue has 3\n", sample},
      {{"kat.dat", "1", "4"},
       "",
       1,
       "vestilon: kat.dat: no such record: the catalogue has 3\n",
       sample},
      {{"kat.dat", "0"}, "", 2, "vestilon: not a record number: '0'\n" + usage, sample},
      {{"kat.dat", "x"}, "", 2, "vestilon: not a record number: 'x'\n" + usage, sample},
      {{"kat.dat", "-1"}, "", 2, "vestilon: unrecognized option '-1'\n" + usage, sample},
      {{"kat.dat"}, "", 2, "vestilon: missing operand\n" + usage, sample},
      {{}, "", 2, "vestilon: missing operand\n" + usage, sample},
      // Numbers on standard input, blanks or lines between them.
      {{"kat.dat", "-"}, "3\n 1\t\r\n", 0, "", second},
      {{"-v", "kat.dat", "-"},
       "2 2\n\n",
       0,
       "vestilon: kat.dat: 1 record removed\n",
       first + third},
      {{"-v", "kat.dat", "-"}, "", 0, "vestilon: kat.dat: 0 records removed\n", sample},
      {{"kat.dat", "-"}, "1\n2x\n", 2, "vestilon: not a record number: '2x'\n" + usage, sample},
      {{"kat.dat", "-"},
       "1 9\n",
       1,
       "vestilon: kat.dat: no such record: the catalogue has 3\n",
       sample},
      // By pattern, as find matches.
      {{"--match=*.TXT", "kat.dat"}, "", 0, "", first + second},
      {{"-v", "--match", "*", "kat.dat"}, "", 0, "vestilon: kat.dat: 3 records removed\n", ""},
      {{"-v", "--match=*.zip", "kat.dat"}, "", 0, "vestilon: kat.dat: 0 records removed\n", sample},
      {{"--match=*.txt", "kat.dat", "1"}, "", 2, "vestilon: extra operand '1'\n" + usage, sample},
      {{"--match=\xFF", "kat.dat"},
       "",
       2,
       "vestilon: the pattern '\xFF' is not valid in the locale's character set\n" + usage,
       sample},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    dir.Write("kat.dat", sample);
    std::vector<std::string> arguments = {"delete"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const TRunResult run = RunCommand(dir, arguments, "C.UTF-8", c.input);
    const std::string label = Joined(arguments) + " <<< " + c.input;
    EXPECT_EQ(run.Status, c.status) << label;
    EXPECT_EQ(run.Err, c.err) << label;
    EXPECT_EQ(dir.Read("kat.dat"), c.after) << label;
    EXPECT_EQ(dir.List(), std::vector<std::string>{"kat.dat"}) << label;
  }
}

// A catalogue of 3,000 records, each third of them a .py file, and what is left once those go.
void MakeThousandPyFiles(std::string& catalogue, std::string& kept) {
  for (int i = 0; i < 3000; ++i) {
    const std::string record = RecordBytes("f" + std::to_string(i), i % 3 == 0 ? "py" : "txt", 1, 2,
                                           2011, static_cast<std::uint16_t>(i));
    catalogue += record;
    if (i % 3 != 0) kept += record;
  }
}

// find's numbers piped into one deletion remove exactly the records found, however many, where
// deletions one after another would each renumber the records after those it removed.
TEST(DeleteCommand, RemovesExactlyWhatFindFound) {
  TTempDir dir;
  std::string catalogue, kept;
  MakeThousandPyFiles(catalogue, kept);
  dir.Write("kat.dat", catalogue);
  const TRunResult found = RunCommand(dir, {"find", "--format=csv", "*.py", "kat.dat"});
  ASSERT_EQ(found.Status, 0);
  std::string numbers;
  std::istringstream rows(found.Out);
  std::string row;
  std::getline(rows, row);           // the header
  while (std::getline(rows, row)) {  // catalogue,number,...
    const std::size_t comma = row.find(',');
    numbers += row.substr(comma + 1, row.find(',', comma + 1) - comma - 1) + "\n";
  }
  const TRunResult run = RunCommand(dir, {"delete", "-v", "kat.dat", "-"}, "C", numbers);
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Err, "vestilon: kat.dat: 1000 records removed\n");
  EXPECT_EQ(dir.Read("kat.dat"), kept);
  dir.Write("kat.dat", catalogue);
  EXPECT_EQ(RunCommand(dir, {"delete", "--match=*.py", "kat.dat"}).Status, 0);
  EXPECT_EQ(dir.Read("kat.dat"), kept);
}

// find's own lines, in text or CSV, name their catalogue: piped into one deletion they remove
// the records they name, from that catalogue however it was named; a line of another
// catalogue removes nothing, and is said with its line.
TEST(DeleteCommand, TakesFindsLinesAndRemovesNothingForAnotherCatalogue) {
  const std::string sample = SampleCatalogue();
  const std::string first = sample.substr(0, 20), second = sample.substr(20, 20);
  const std::string odd = "b,\"x.dat";  // a comma and a quote, which CSV must quote
  const std::string refused = "vestilon: standard input:";
  const struct {
    std::vector<std::string> writer;  // the command whose lines are piped
    std::string catalogue;            // deleted from
    int status;
    std::string err;
    std::string after;
  } cases[] = {
      {{"find", "readme.txt", "kat.dat"}, "kat.dat", 0, "", first + second},
      {{"find", "--format=csv", "readme.txt", "kat.dat"}, "kat.dat", 0, "", first + second},
      {{"find", "--format=csv", "*", odd}, odd, 0, "", ""},
      {{"find", "*.t", odd}, odd, 0, "", first + sample.substr(40)},
      // Another name of the same file: a path to it, a link to it.
      {{"find", "readme.txt", "./kat.dat"}, "kat.dat", 0, "", first + second},
      {{"find", "--format=csv", "readme.txt", "link.dat"}, "kat.dat", 0, "", first + second},
      {{"dups", "--format=csv", "kat.dat", "kat.dat"}, "kat.dat", 0, "", ""},
      // Two catalogues to find, or the records of a copy: nothing is removed.
      {{"find", "*", "kat.dat", "other.dat"},
       "kat.dat",
       1,
       refused + "4: a record of 'other.dat', not of 'kat.dat': nothing removed\n",
       sample},
      {{"find", "--format=csv", "readme.txt", "other.dat", "kat.dat"},
       "kat.dat",
       1,
       refused + "2: a record of 'other.dat', not of 'kat.dat': nothing removed\n",
       sample},
      {{"find", "*", odd, "kat.dat"},
       "kat.dat",
       1,
       refused + "1: a record of '" + odd + "', not of 'kat.dat': nothing removed\n",
       sample},
      {{"find", "--format=csv", "*", "kat.dat"},
       odd,
       1,
       refused + "2: a record of 'kat.dat', not of '" + odd + "': nothing removed\n",
       sample},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    for (const std::string& name : {std::string("kat.dat"), std::string("other.dat"), odd}) {
      dir.Write(name, sample);
    }
    ASSERT_EQ(::symlink("kat.dat", dir.Path("link.dat").c_str()), 0);
    const TRunResult lines = RunCommand(dir, c.writer);
    ASSERT_EQ(lines.Status, 0) << Joined(c.writer) << ": " << lines.Err;
    const TRunResult run = RunCommand(dir, {"delete", c.catalogue, "-"}, "C.UTF-8", lines.Out);
    const std::string label = Joined(c.writer) + " | delete " + c.catalogue + " -";
    EXPECT_EQ(run.Status, c.status) << label;
    EXPECT_EQ(run.Err, c.err) << label;
    EXPECT_EQ(dir.Read(c.catalogue), c.after) << label;
    for (const std::string& name : {std::string("kat.dat"), std::string("other.dat"), odd}) {
      if (name != c.catalogue) {
        EXPECT_EQ(dir.Read(name), sample) << label << ": " << name;
      }
    }
  }
}

// find's lines piped into one deletion remove exactly the records it found, as its numbers do
// above; with two catalogues given to find, the second's lines stop the deletion before it
// begins, where its numbers would have removed records of the first.
TEST(DeleteCommand, FindsLinesRemoveExactlyWhatItFound) {
  TTempDir dir;
  std::string catalogue, kept;
  MakeThousandPyFiles(catalogue, kept);
  dir.Write("kat.dat", catalogue);
  dir.Write("two.dat", catalogue.substr(0, 20 * 1500));
  for (const char* format : {"--format=text", "--format=csv"}) {
    const TRunResult found = RunCommand(dir, {"find", format, "*.py", "kat.dat"});
    ASSERT_EQ(found.Status, 0);
    const TRunResult run = RunCommand(dir, {"delete", "-v", "kat.dat", "-"}, "C", found.Out);
    EXPECT_EQ(run.Status, 0) << format << ": " << run.Err;
    EXPECT_EQ(run.Err, "vestilon: kat.dat: 1000 records removed\n") << format;
    EXPECT_EQ(dir.Read("kat.dat"), kept) << format;
    dir.Write("kat.dat", catalogue);
    // With two catalogues, the lines of the second stop the deletion before it begins.
    const TRunResult both = RunCommand(dir, {"find", format, "*.py", "kat.dat", "two.dat"});
    const TRunResult wrong = RunCommand(dir, {"delete", "kat.dat", "-"}, "C", both.Out);
    EXPECT_EQ(wrong.Status, 1) << format;
    EXPECT_NE(wrong.Err.find("a record of 'two.dat', not of 'kat.dat': nothing removed"),
              std::string::npos)
        << format << ": " << wrong.Err;
    EXPECT_EQ(dir.Read("kat.dat"), catalogue) << format;
  }
}

}  // namespace
