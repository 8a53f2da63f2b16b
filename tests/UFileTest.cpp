/*
 * Checks the report of names that occur with more extensions than a limit allows, and the name
 * lookup beside it. Records joins catalogue records into one string; Report writes that string to
 * a file in a temporary directory, runs the report on it under a fake console and returns the text
 * written. A case is therefore just catalogue in, text out. The fake console has to be in place
 * before the report starts, because the report writes to it and reads a line from it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "Harness.h"
#include "UConsole.h"
#include "UErrors.h"
#include "UFile.h"
#include "UFileSystem.h"

namespace {

std::string Records(std::initializer_list<std::pair<const char*, const char*>> names) {
  std::string bytes;
  for (const auto& [name, ext] : names) bytes += RecordBytes(name, ext, 1, 2, 2011, 100);
  return bytes;
}

// Runs the report on a catalogue of the given records and returns what it wrote.
std::string Report(const std::string& catalogue, std::int32_t limit = 2) {
  TTempDir dir;
  dir.Write("cat.dat", catalogue);
  TFakeConsole console("\n");
  ReportNamesWithManyExts(TypedPath(dir.Path("cat.dat")), limit);
  // The console was given a single "\n", so reaching the end shows that the report did read its
  // line; a report that never waited would leave it behind.
  EXPECT_TRUE(AtEndOfText(ConsoleIn())) << "the report waits for one line";
  return console.Output();
}

TEST(Report, GroupsByNameAndListsThoseWithMoreThanTwoExtensions) {
  const struct {
    const char* name;
    std::string catalogue;
    std::string output;
  } cases[] = {
      {"example",
       Records({{"readme", "txt"},
                {"readme", "doc"},
                {"readme", "htm"},
                {"setup", "exe"},
                {"readme", "txt"}}),
       "readme ( .txt .doc .htm )\r\n"},
      {"case differs",
       Records({{"README", "a"}, {"readme", "b"}, {"README", "c"}, {"readme", "d"}}), ""},
      {"exactly two", Records({{"x", "a"}, {"x", "b"}, {"x", "a"}}), ""},
      {"empty extension counts", Records({{"x", "a"}, {"x", ""}, {"x", "b"}}), "x ( .a . .b )\r\n"},
      {"duplicates collapse", Records({{"a", "txt"}, {"a", "txt"}, {"a", "txt"}}), ""},
      {"more extensions than are kept inline",
       Records({{"m", "1"},
                {"m", "2"},
                {"m", "3"},
                {"m", "4"},
                {"m", "5"},
                {"m", "2"},
                {"m", "6"},
                {"m", "5"}}),
       "m ( .1 .2 .3 .4 .5 .6 )\r\n"},
      {"first-seen order",
       Records({{"b", "1"}, {"a", "1"}, {"a", "2"}, {"b", "2"}, {"a", "3"}, {"b", "3"}}),
       "b ( .1 .2 .3 )\r\na ( .1 .2 .3 )\r\n"},
      {"empty catalogue", "", ""},
  };
  // The default limit of 2 applies here: "readme" has txt, doc and htm, and its second txt adds
  // nothing, so 3 > 2 lists it, while "setup" with 1 stays out.
  for (const auto& c : cases) EXPECT_EQ(Report(c.catalogue), c.output) << c.name;
}

// Extensions past those kept in the element go to room that grows: 40 of them, each twice.
TEST(Report, ManyExtensionsOfOneNameKeepTheirOrder) {
  std::string catalogue, expected = "many ( ";
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 40; ++i) {
      catalogue += RecordBytes("many", "e" + std::to_string(i), 1, 1, 2001, 0);
      // Only the first round adds to the expected text. The second brings e0 to e39 again, which
      // must neither be listed twice nor change the order.
      if (round == 0) expected += ".e" + std::to_string(i) + " ";
    }
  }
  EXPECT_EQ(Report(catalogue), expected + ")\r\n");
}

TEST(Report, LimitIsCompared) {
  const std::string catalogue = Records({{"x", "a"}, {"y", "a"}, {"y", "b"}});
  EXPECT_EQ(Report(catalogue, 0), "x ( .a )\r\ny ( .a .b )\r\n");
  EXPECT_EQ(Report(catalogue, 1), "y ( .a .b )\r\n");
  // A negative limit lists every name, as 0 does. Were the count compared as unsigned, -5 would
  // become a huge number and nothing would be listed.
  EXPECT_EQ(Report(catalogue, -5), "x ( .a )\r\ny ( .a .b )\r\n");
}

TEST(Report, FindElemReportsPositionOrZero) {
  TNameIndex index;
  // 77 is no position in this test, so the check for 0 below shows that a miss writes to pos.
  std::size_t pos = 77;
  EXPECT_FALSE(FindElem(MakeEntry("a", "x", 1, 1, 2001, 0), index, pos));
  EXPECT_EQ(pos, 0u);
  AddName(MakeEntry("a", "", 1, 1, 2001, 0).Name, 0, index);
  AddName(MakeEntry("b", "", 1, 1, 2001, 0).Name, 1, index);
  EXPECT_TRUE(FindElem(MakeEntry("b", "x", 1, 1, 2001, 0), index, pos));
  EXPECT_EQ(pos, 1u);
  // Case counts, so "B" misses and pos falls back from 1 to 0. As 0 is also the position of "a",
  // only the returned bool tells a hit from a miss.
  EXPECT_FALSE(FindElem(MakeEntry("B", "x", 1, 1, 2001, 0), index, pos));
  EXPECT_EQ(pos, 0u);
  // Names that differ only in a NUL byte at their end are different names.
  EXPECT_FALSE(FindElem(MakeEntry(std::string("a\0", 2), "x", 1, 1, 2001, 0), index, pos));
}

}  // namespace
