// What a newcomer meets in the commands that read, on the real binary: find --size keeps what
// find -size keeps, unit for unit, and summary of several catalogues ends with their total.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Harness.h"

namespace {

TRunResult RunCommand(const TTempDir& dir, std::vector<std::string> arguments,
                      const std::string& locale = "C") {
  TRunOptions options;
  options.Arguments = std::move(arguments);
  options.Locale = locale;
  return RunVestilon(dir.Root, "", options);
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
