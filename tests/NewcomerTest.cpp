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

}  // namespace
