// The commands that only read a catalogue, on the real binary: list, find, report, check and
// summary, what each writes, its errors and its exit statuses. (export is held against import,
// its round trip, in ChangeCommandsTest.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CommandRuns.h"
#include "Harness.h"

namespace {

const std::string kTryHelp = "Try 'vestilon --help' for more information.\n";

struct TCase {
  std::vector<std::string> arguments;
  std::string locale;
  int status;
  std::string out;
  std::string err;
};

// Runs each case in a directory holding kat.dat (the sample) and checks everything it wrote;
// no case may change kat.dat or leave another file.
void RunReadingCases(const std::vector<TCase>& cases) {
  for (const TCase& c : cases) {
    TTempDir dir;
    dir.Write("kat.dat", SampleCatalogue());
    const TRunResult run = RunCommand(dir, c.arguments, c.locale);
    const std::string label = Joined(c.arguments) + " (" + c.locale + ")";
    EXPECT_EQ(run.Status, c.status) << label;
    EXPECT_EQ(run.Out, c.out) << label;
    EXPECT_EQ(run.Err, c.err) << label;
    EXPECT_EQ(dir.Read("kat.dat"), SampleCatalogue()) << label;
    EXPECT_EQ(dir.List(), std::vector<std::string>{"kat.dat"}) << label;
  }
}

const std::string kLine1 = Cp("  1) файл.doc     31.02.2011  1.50 Kb\n");
const std::string kLine2 = "  2) a,b\"c.t      00.13.999      7  b\n";
const std::string kLine3 = "  3) readme.txt   01.02.2011   512  b\n";

TEST(ListCommand, WritesTheListingInEveryFormat) {
  RunReadingCases({
      {{"list", "kat.dat"}, "C", 0, kLine1 + kLine2 + kLine3, ""},
      {{"list", "kat.dat"}, "C.UTF-8", 0, ToUtf8(kLine1) + kLine2 + kLine3, ""},
      {{"list", "kat.dat", "kat.dat"},
       "C",
       0,
       "kat.dat: " + kLine1 + "kat.dat: " + kLine2 + "kat.dat: " + kLine3 + "kat.dat: " + kLine1 +
           "kat.dat: " + kLine2 + "kat.dat: " + kLine3,
       ""},
      {{"list", "--format=csv", "kat.dat"},
       "C.UTF-8",
       0,
       "catalogue,number,name,ext,date,size\n"
       "kat.dat,1,файл,doc,,1536\n"
       "kat.dat,2,\"a,b\"\"c\",t,,7\n"
       "kat.dat,3,readme,txt,2011-02-01,512\n",
       ""},
      {{"list", "--format", "json", "kat.dat"},
       "C",  // JSON is UTF-8 in every locale
       0,
       "{\"catalogue\":\"kat.dat\",\"number\":1,\"name\":\"файл\",\"ext\":\"doc\",\"date\":null,"
       "\"size\":1536}\n"
       "{\"catalogue\":\"kat.dat\",\"number\":2,\"name\":\"a,b\\\"c\",\"ext\":\"t\",\"date\":null,"
       "\"size\":7}\n"
       "{\"catalogue\":\"kat.dat\",\"number\":3,\"name\":\"readme\",\"ext\":\"txt\","
       "\"date\":\"2011-02-01\",\"size\":512}\n",
       ""},
      {{"list", "missing.dat", "kat.dat"},
       "C",
       1,
       "kat.dat: " + kLine1 + "kat.dat: " + kLine2 + "kat.dat: " + kLine3,
       "vestilon: missing.dat: No such file or directory\n"},
      {{"list"}, "C", 2, "", "vestilon: missing operand\n" + TryCommandHelp("list")},
      {{"list", "--format=xml", "kat.dat"},
       "C",
       2,
       "",
       "vestilon: unknown format 'xml'\n" + TryCommandHelp("list")},
      {{"list", "--force", "kat.dat"},
       "C",
       2,
       "",
       "vestilon: unrecognized option '--force'\n" + TryCommandHelp("list")},
      {{"list", "--", "-x"}, "C", 1, "", "vestilon: -x: No such file or directory\n"},
      {{"lst", "kat.dat"}, "C", 2, "", "vestilon: 'lst' is not a command\n" + kTryHelp},
  });
}

// In the text format a control byte of a name is shown as "?", as ls shows it on a terminal, so
// that a record is always one line; CSV and JSON keep every byte.
TEST(ListCommand, ShowsAControlByteOfANameAsAQuestionMark) {
  TTempDir dir;
  dir.Write("odd.dat", RecordBytes("a\nb", "t\x01", 1, 2, 2011, 7) +
                           RecordBytes("x\x7Fy", "txt", 1, 2, 2011, 8));
  dir.Write("shown.dat",
            RecordBytes("a?b", "t?", 1, 2, 2011, 7) + RecordBytes("x?y", "txt", 1, 2, 2011, 8));
  const TRunResult odd = RunCommand(dir, {"list", "odd.dat"});
  EXPECT_EQ(odd.Status, 0);
  EXPECT_EQ(odd.Out, RunCommand(dir, {"list", "shown.dat"}).Out);
  EXPECT_EQ(std::count(odd.Out.begin(), odd.Out.end(), '\n'), 2);
  EXPECT_EQ(RunCommand(dir, {"list", "--format=csv", "odd.dat"}).Out,
            "catalogue,number,name,ext,date,size\n"
            "odd.dat,1,\"a\nb\",t\x01,2011-02-01,7\n"
            "odd.dat,2,x\x7Fy,txt,2011-02-01,8\n");
}

// The fields of each line of `text` as awk splits them by default (at runs of blanks), one
// line of fields joined by "|" for each line; awk itself reads them, as a script would.
std::vector<std::string> AwkFields(const TTempDir& dir, const std::string& text) {
  dir.Write("listed.txt", text);
  const std::string command =
      "awk '{ line = $1; for (i = 2; i <= NF; ++i) line = line \"|\" $i; "
      "print line }' '" +
      dir.Path("listed.txt") + "'";
  FILE* const awk = ::popen(command.c_str(), "r");
  EXPECT_NE(awk, nullptr) << command;
  std::string read;
  if (awk == nullptr) return {};
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, awk)) > 0;)
    read.append(chunk, got);
  EXPECT_EQ(::pclose(awk), 0) << command;
  std::vector<std::string> lines;
  std::istringstream in(read);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A listing's fields never run together and keep their columns, so that awk '{print $3}' gives
// the date of every line: after a full 8.3 name, a name without extension or a Cyrillic one, at
// records 999, 1000 and 10000, in list and in find's lines, which name their catalogue first.
TEST(ListCommand, AwkSplitsEveryRecordIntoTheSameFields) {
  const struct {
    std::string record;
    std::string fields;  // after the number, as awk splits them
  } kinds[] = {
      {RecordBytes("ABCDEFGH", "TXT", 1, 2, 2011, 512), "ABCDEFGH.TXT|01.02.2011|512|b"},
      {RecordBytes("README", "", 3, 4, 1999, 0), "README.|03.04.1999|0|b"},
      {RecordBytes(Cp("ДОКУМЕНТ"), Cp("ДОК"), 5, 6, 2007, 65535),
       Cp("ДОКУМЕНТ.ДОК") + "|05.06.2007|64.00|Kb"},
      {RecordBytes(Cp("файл"), "t", 7, 8, 2020, 1023), Cp("файл.t") + "|07.08.2020|1023|b"},
      {RecordBytes("old", "txt", 9, 10, 5, 7), "old.txt|09.10.5|7|b"},  // a year of one digit
  };
  const std::uint64_t numbers[] = {1, 9, 99, 999, 1000, 9999, 10000};
  for (const auto& kind : kinds) {
    TTempDir dir;
    std::string catalogue;
    for (int i = 0; i < 10000; ++i) catalogue += kind.record;
    dir.Write("k.dat", catalogue);
    const TRunResult list = RunCommand(dir, {"list", "k.dat"});
    const TRunResult find = RunCommand(dir, {"find", "*", "k.dat"});
    ASSERT_EQ(list.Status, 0) << kind.fields << ": " << list.Err;
    ASSERT_EQ(find.Status, 0) << kind.fields << ": " << find.Err;
    const std::vector<std::string> listed = AwkFields(dir, list.Out);
    const std::vector<std::string> found = AwkFields(dir, find.Out);
    ASSERT_EQ(listed.size(), 10000u) << kind.fields;
    ASSERT_EQ(found.size(), 10000u) << kind.fields;
    for (const std::uint64_t number : numbers) {
      const std::string row = kind.fields + " at " + std::to_string(number);
      EXPECT_EQ(listed[number - 1], std::to_string(number) + ")|" + kind.fields) << row;
      EXPECT_EQ(found[number - 1], "k.dat:|" + std::to_string(number) + ")|" + kind.fields) << row;
    }
    // Every line as wide as the first: the numbers are padded to the widest, 10000.
    std::istringstream lines(list.Out);
    std::string line;
    std::getline(lines, line);
    const std::size_t width = line.size();
    EXPECT_EQ(line.rfind("    1) ", 0), 0u) << kind.fields << ": " << line;
    for (std::uint64_t number = 2; std::getline(lines, line); ++number) {
      ASSERT_EQ(line.size(), width) << kind.fields << " at " << number << ": " << line;
    }
  }
}

// A date that is a day of the calendar is a date in CSV and JSON, whatever its year; one that is
// not, or has a fifth digit to its year, is empty or null.
TEST(ListCommand, WritesEveryDayOfTheCalendarAsAnIsoDate) {
  TTempDir dir;
  dir.Write("kat.dat", RecordBytes("a", "1", 31, 12, 9999, 1) +
                           RecordBytes("b", "2", 1, 1, 500, 2) +
                           RecordBytes("c", "3", 1, 1, 10000, 3));
  TRunResult run = RunCommand(dir, {"list", "--format=csv", "kat.dat"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Out,
            "catalogue,number,name,ext,date,size\n"
            "kat.dat,1,a,1,9999-12-31,1\nkat.dat,2,b,2,0500-01-01,2\nkat.dat,3,c,3,,3\n");
  run = RunCommand(dir, {"list", "--format=json", "kat.dat"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_NE(run.Out.find("\"number\":1,\"name\":\"a\",\"ext\":\"1\",\"date\":\"9999-12-31\""),
            std::string::npos);
  EXPECT_NE(run.Out.find("\"number\":3,\"name\":\"c\",\"ext\":\"3\",\"date\":null"),
            std::string::npos);
}

// Sizes and dates narrow the pattern; -c counts as grep -c does, -q says nothing, and the exit
// status stays grep's.
TEST(FindCommand, TestsSizesAndDatesAndCounts) {
  TTempDir dir;
  dir.Write("a.dat", RecordBytes("small", "txt", 1, 2, 2011, 100) +
                         RecordBytes("big", "txt", 15, 6, 2012, 5000) +
                         RecordBytes("odd", "txt", 31, 2, 2012, 2048));  // no day of the calendar
  dir.Write("b.dat", RecordBytes("two", "doc", 31, 12, 2013, 2048));
  const std::string usage = TryCommandHelp("find");
  const struct {
    std::vector<std::string> Arguments;  // after "find"
    int Status;
    std::string Out, Err;
  } rows[] = {
      {{"--size=+2k", "*", "a.dat"}, 0, "a.dat:   2) big.txt      15.06.2012  4.88 Kb\n", ""},
      {{"--size=2k", "*", "a.dat", "b.dat"},
       0,
       "a.dat:   3) odd.txt      31.02.2012  2.00 Kb\nb.dat:   1) two.doc      31.12.2013  2.00 "
       "Kb\n",
       ""},
      {{"--size=-100", "*", "a.dat"}, 1, "", ""},
      {{"--newer=2011-02-01", "--older=31.12.2013", "*", "a.dat", "b.dat"},
       0,
       "a.dat:   2) big.txt      15.06.2012  4.88 Kb\n",
       ""},
      {{"--older=2011-02-02", "--size=100", "*.TXT", "a.dat"},
       0,
       "a.dat:   1) small.txt    01.02.2011   100  b\n",
       ""},
      {{"-c", "*.txt", "a.dat"}, 0, "3\n", ""},
      {{"-c", "--size=2k", "*", "a.dat", "b.dat"}, 0, "a.dat:1\nb.dat:1\n", ""},
      {{"-c", "*.zip", "a.dat", "b.dat"}, 1, "a.dat:0\nb.dat:0\n", ""},
      {{"-q", "*.doc", "a.dat", "b.dat"}, 0, "", ""},
      {{"-q", "*.zip", "a.dat"}, 1, "", ""},
      {{"-q", "*", "none.dat", "a.dat"}, 2, "", "vestilon: none.dat: No such file or directory\n"},
      // As grep -c: no count for a catalogue that could not be read.
      {{"-c", "*", "none.dat", "a.dat"},
       2,
       "a.dat:3\n",
       "vestilon: none.dat: No such file or directory\n"},
      {{"--size=2K", "*", "a.dat"}, 2, "", "vestilon: not a size: '2K'\n" + usage},
      {{"--newer=31.02.2012", "*", "a.dat"}, 2, "", "vestilon: not a day: '31.02.2012'\n" + usage},
  };
  for (const auto& row : rows)
    ExpectCommand(dir, "find", row.Arguments, row.Status, row.Out, row.Err);
}

TEST(FindCommand, MatchesWildcardsWithoutCaseAndExitsAsGrep) {
  const std::string in_kat = "kat.dat: ";
  RunReadingCases({
      {{"find", "*.TXT", "kat.dat"}, "C", 0, in_kat + kLine3, ""},
      {{"find", "ФАЙЛ.*", "kat.dat"}, "C.UTF-8", 0, in_kat + ToUtf8(kLine1), ""},
      {{"find", "?????.doc", "kat.dat"}, "C.UTF-8", 1, "", ""},  // four letters, not five
      {{"find", "*", "kat.dat"}, "C", 0, in_kat + kLine1 + in_kat + kLine2 + in_kat + kLine3, ""},
      {{"find", "r*e.t?t", "kat.dat"}, "C", 0, in_kat + kLine3, ""},
      {{"find", "*.exe", "kat.dat"}, "C", 1, "", ""},
      {{"find", "*.txt", "missing.dat", "kat.dat"},
       "C",
       2,
       in_kat + kLine3,
       "vestilon: missing.dat: No such file or directory\n"},
      {{"find", "--format=csv", "read*", "kat.dat"},
       "C",
       0,
       "catalogue,number,name,ext,date,size\nkat.dat,3,readme,txt,2011-02-01,512\n",
       ""},
      {{"find"}, "C", 2, "", "vestilon: missing operand\n" + TryCommandHelp("find")},
      // A character no record can hold matches nothing; it is no wildcard.
      {{"find", "ü*", "kat.dat"}, "C.UTF-8", 1, "", ""},
      {{"find", "*ü", "kat.dat"}, "C.UTF-8", 1, "", ""},
      {{"find", "\xff*", "kat.dat"},
       "C.UTF-8",
       2,
       "",
       "vestilon: the pattern '\xff*' is not valid in the locale's character set\n" +
           TryCommandHelp("find")},
  });
}

TEST(ReportCommand, WritesTheReportLinesWithoutWaiting) {
  TTempDir dir;
  dir.Write("kat.dat", RecordBytes("a", "1", 1, 1, 2001, 1) + RecordBytes("a", "2", 1, 1, 2001, 1) +
                           RecordBytes("b", "1", 1, 1, 2001, 1) +
                           RecordBytes("a", "3", 1, 1, 2001, 1));
  const TRunResult run = RunCommand(dir, {"report", "kat.dat"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Out, "a ( .1 .2 .3 )\n");
  EXPECT_EQ(run.Err, "");
  const TRunResult missing = RunCommand(dir, {"report", "none.dat"});
  EXPECT_EQ(missing.Status, 1);
  EXPECT_EQ(missing.Err, "vestilon: none.dat: No such file or directory\n");
}

// summary sums each catalogue: records, bytes, the span of its days, its distinct names, and
// its extensions, the largest in bytes first (ten, or all with -v).
TEST(SummaryCommand, SumsEachCatalogue) {
  TTempDir dir;
  std::string many;
  for (int i = 0; i < 12; ++i) {
    many +=
        RecordBytes("f", "e" + std::to_string(i), 1, 2, 2011, static_cast<std::uint16_t>(i + 1));
  }
  dir.Write("many.dat", many);
  dir.Write("kat.dat", RecordBytes("readme", "txt", 1, 2, 2011, 100) +
                           RecordBytes("README", "TXT", 5, 5, 2015, 200) +
                           RecordBytes("game", "exe", 31, 2, 2011, 5000) +
                           RecordBytes("notes", "", 3, 3, 1999, 1));
  const std::string kat =
      "kat.dat: 4 records, 5301 bytes, 03.03.1999 to 05.05.2015, 3 distinct names\n"
      "  exe: 1 record, 5000 bytes\n"
      "  txt: 2 records, 300 bytes\n"
      "  (none): 1 record, 1 byte\n";
  TRunResult run = RunCommand(dir, {"summary", "kat.dat"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Out, kat);
  run = RunCommand(dir, {"summary", "--format=json", "kat.dat"});
  EXPECT_EQ(run.Out,
            "{\"catalogue\":\"kat.dat\",\"records\":4,\"bytes\":5301,\"earliest\":\"1999-03-03\","
            "\"latest\":\"2015-05-05\",\"names\":3,\"extensions\":[{\"ext\":\"exe\",\"records\":1,"
            "\"bytes\":5000},{\"ext\":\"txt\",\"records\":2,\"bytes\":300},{\"ext\":\"\","
            "\"records\":1,\"bytes\":1}]}\n");
  // Ten extensions of twelve, the largest; all twelve with -v.
  run = RunCommand(dir, {"summary", "many.dat"});
  EXPECT_EQ(std::count(run.Out.begin(), run.Out.end(), '\n'), 11);
  EXPECT_NE(run.Out.find("  e11: 1 record, 12 bytes\n"), std::string::npos);
  EXPECT_EQ(run.Out.find("  e0:"), std::string::npos);
  run = RunCommand(dir, {"summary", "-v", "many.dat", "none.dat", "kat.dat"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(std::count(run.Out.begin(), run.Out.end(), '\n'),
            13 + 4 + 16);  // and the total: its line, 15 extensions
  EXPECT_EQ(run.Err, "vestilon: none.dat: No such file or directory\n");
  EXPECT_EQ(RunCommand(dir, {"summary", "--format=csv", "kat.dat"}).Status, 2);
}

// check names each record no program could have written, with its number and byte offset, and a
// torn last record; it changes nothing, and its status says clean, found or trouble.
TEST(CheckCommand, NamesWhatNoProgramCouldHaveWritten) {
  TTempDir dir;
  const std::string good = RecordBytes("readme", "txt", 1, 2, 2011, 512);
  std::string long_name = good;
  long_name[0] = 12;
  const std::string damaged =
      good + long_name + RecordBytes("a", "txt", 31, 2, 2011, 1) + std::string(20, '\0') + "abc";
  dir.Write("good.dat", good + good);
  dir.Write("bad.dat", damaged);
  dir.Write("empty.dat", "");
  const struct {
    std::vector<std::string> Catalogues;
    int Status;
    std::string Out, Err;
  } rows[] = {
      {{"good.dat", "empty.dat"}, 0, "", ""},
      {{"bad.dat"},
       1,
       "bad.dat: record 2 at byte 20: a name length of 12, above 8\n"
       "bad.dat: record 3 at byte 40: 31.02.2011 is no day of the calendar\n"
       "bad.dat: record 4 at byte 60: all zero, as a power cut can leave an append\n"
       "bad.dat: the last 3 bytes, at byte 80, are no whole record\n",
       ""},
      {{"none.dat", "good.dat"}, 2, "", "vestilon: none.dat: No such file or directory\n"},
  };
  for (const auto& row : rows)
    ExpectCommand(dir, "check", row.Catalogues, row.Status, row.Out, row.Err);
  EXPECT_EQ(dir.Read("bad.dat"), damaged);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"bad.dat", "empty.dat", "good.dat"}));
}

// The lines of a text, sorted.
std::set<std::string> LinesOf(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

// The names (third column) of find's CSV rows, its header row left out.
std::set<std::string> NamesOfCsv(const std::string& csv) {
  std::set<std::string> names;
  for (const std::string& row : LinesOf(csv)) {
    if (row.rfind("catalogue,", 0) == 0) continue;
    const std::size_t first = row.find(',');
    const std::size_t second = row.find(',', first + 1);
    names.insert(row.substr(second + 1, row.find(',', second + 1) - second - 1));
  }
  return names;
}

// Files of the sizes around each unit's bounds, and a catalogue of the same: each test of
// size, with every unit and sign, keeps the records of the files GNU find keeps. N alone is
// bytes here, as find's Nc.
TEST(FindSize, KeepsWhatFindSizeKeepsForEveryUnit) {
  if (std::system("find --version 2>/dev/null | grep -q GNU") != 0) {
    GTEST_SKIP() << "no GNU find to compare with";
  }
  TTempDir dir;
  const int sizes[] = {0,    1,    2,    3,    4,    5,    511,  512,  513,   1023,
                       1024, 1025, 1536, 2047, 2048, 2049, 3072, 3073, 65535, 65534};
  ASSERT_EQ(::mkdir(dir.Path("files").c_str(), 0755), 0);
  std::string catalogue;
  for (const int size : sizes) {
    const std::string name = "s" + std::to_string(size);
    dir.Write("files/" + name, std::string(static_cast<std::size_t>(size), 'x'));
    catalogue += RecordBytes(name, "", 1, 2, 2011, size);
  }
  dir.Write("kat.dat", catalogue);
  for (const std::string unit : {"", "c", "w", "b", "k", "M", "G"}) {
    for (const std::string count : {"0", "1", "2", "3", "64"}) {
      for (const std::string sign : {"", "+", "-"}) {
        const std::string ours = sign + count + unit;
        const std::string finds = sign + count + (unit.empty() ? "c" : unit);
        const std::string command = "cd '" + dir.Root + "/files' && find . -type f -size " + finds +
                                    " -printf '%f\\n' >../found.txt";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const TRunResult run =
            RunCommand(dir, {"find", "--format=csv", "--size=" + ours, "*", "kat.dat"});
        const std::set<std::string> expected = LinesOf(dir.Read("found.txt"));
        EXPECT_EQ(run.Status, expected.empty() ? 1 : 0) << ours;
        EXPECT_EQ(NamesOfCsv(run.Out), expected) << "--size=" << ours << ", find -size " << finds;
      }
    }
  }
}

// Two catalogues: each summed, then the total of both, in every format; a name in both counts
// once among the total's distinct names. A catalogue that cannot be read adds nothing to the
// total, which still ends the output; one catalogue has no total.
TEST(SummaryCommand, EndsSeveralCataloguesWithTheirTotal) {
  TTempDir dir;
  dir.Write("a.dat", RecordBytes("readme", "txt", 1, 2, 2011, 100) +
                         RecordBytes("game", "exe", 31, 12, 1999, 5000));
  dir.Write("b.dat", RecordBytes("README", "TXT", 5, 5, 2015, 200) +
                         RecordBytes("notes", "", 31, 2, 2012, 1));
  const std::string a =
      "a.dat: 2 records, 5100 bytes, 31.12.1999 to 01.02.2011, 2 distinct names\n"
      "  exe: 1 record, 5000 bytes\n"
      "  txt: 1 record, 100 bytes\n";
  const std::string b =
      "b.dat: 2 records, 201 bytes, 05.05.2015 to 05.05.2015, 2 distinct names\n"
      "  txt: 1 record, 200 bytes\n"
      "  (none): 1 record, 1 byte\n";
  const std::string a_json =
      "{\"catalogue\":\"a.dat\",\"records\":2,\"bytes\":5100,\"earliest\":\"1999-12-31\","
      "\"latest\":\"2011-02-01\",\"names\":2,\"extensions\":[{\"ext\":\"exe\",\"records\":1,"
      "\"bytes\":5000},{\"ext\":\"txt\",\"records\":1,\"bytes\":100}]}\n";
  const struct {
    std::vector<std::string> Arguments;
    int Status;
    std::string Out;
  } rows[] = {
      {{"summary", "a.dat", "b.dat"},
       0,
       a + b +
           "total: 4 records, 5301 bytes, 31.12.1999 to 05.05.2015, 3 distinct names\n"
           "  exe: 1 record, 5000 bytes\n"
           "  txt: 2 records, 300 bytes\n"
           "  (none): 1 record, 1 byte\n"},
      {{"summary", "--format=json", "a.dat", "b.dat"},
       0,
       a_json + "{\"catalogue\":\"b.dat\",\"records\":2,\"bytes\":201,\"earliest\":\"2015-05-05\","
                "\"latest\":\"2015-05-05\",\"names\":2,\"extensions\":[{\"ext\":\"txt\","
                "\"records\":1,\"bytes\":200},{\"ext\":\"\",\"records\":1,\"bytes\":1}]}\n"
                "{\"total\":true,\"records\":4,\"bytes\":5301,\"earliest\":\"1999-12-31\","
                "\"latest\":\"2015-05-05\",\"names\":3,\"extensions\":[{\"ext\":\"exe\","
                "\"records\":1,\"bytes\":5000},{\"ext\":\"txt\",\"records\":2,\"bytes\":300},"
                "{\"ext\":\"\",\"records\":1,\"bytes\":1}]}\n"},
      {{"summary", "a.dat", "none.dat"},
       1,
       a + "total: 2 records, 5100 bytes, 31.12.1999 to 01.02.2011, 2 distinct names\n"
           "  exe: 1 record, 5000 bytes\n"
           "  txt: 1 record, 100 bytes\n"},
      {{"summary", "--format=json", "a.dat"}, 0, a_json},
      {{"summary", "a.dat"}, 0, a},
  };
  for (const auto& row : rows) {
    const TRunResult run = RunCommand(dir, row.Arguments);
    std::string label;
    for (const std::string& word : row.Arguments) label += word + " ";
    EXPECT_EQ(run.Status, row.Status) << label;
    EXPECT_EQ(run.Out, row.Out) << label;
    EXPECT_EQ(run.Err, row.Status == 0 ? "" : "vestilon: none.dat: No such file or directory\n")
        << label;
  }
}

}  // namespace
