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
  for (const auto& c : cases) EXPECT_EQ(Report(c.catalogue), c.output) << c.name;
}

// Extensions past those kept in the element go to room that grows: 40 of them, each twice.
TEST(Report, ManyExtensionsOfOneNameKeepTheirOrder) {
  std::string catalogue, expected = "many ( ";
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 40; ++i) {
      catalogue += RecordBytes("many", "e" + std::to_string(i), 1, 1, 2001, 0);
      if (round == 0) expected += ".e" + std::to_string(i) + " ";
    }
  }
  EXPECT_EQ(Report(catalogue), expected + ")\r\n");
}

TEST(Report, LimitIsCompared) {
  const std::string catalogue = Records({{"x", "a"}, {"y", "a"}, {"y", "b"}});
  EXPECT_EQ(Report(catalogue, 0), "x ( .a )\r\ny ( .a .b )\r\n");
  EXPECT_EQ(Report(catalogue, 1), "y ( .a .b )\r\n");
  EXPECT_EQ(Report(catalogue, -5), "x ( .a )\r\ny ( .a .b )\r\n");
}

TEST(Report, FindElemReportsPositionOrZero) {
  TNameIndex index;
  std::size_t pos = 77;
  EXPECT_FALSE(FindElem(MakeEntry("a", "x", 1, 1, 2001, 0), index, pos));
  EXPECT_EQ(pos, 0u);
  AddName(MakeEntry("a", "", 1, 1, 2001, 0).Name, 0, index);
  AddName(MakeEntry("b", "", 1, 1, 2001, 0).Name, 1, index);
  EXPECT_TRUE(FindElem(MakeEntry("b", "x", 1, 1, 2001, 0), index, pos));
  EXPECT_EQ(pos, 1u);
  EXPECT_FALSE(FindElem(MakeEntry("B", "x", 1, 1, 2001, 0), index, pos));
  EXPECT_EQ(pos, 0u);
  // Names that differ only in a NUL byte at their end are different names.
  EXPECT_FALSE(FindElem(MakeEntry(std::string("a\0", 2), "x", 1, 1, 2001, 0), index, pos));
}

TEST(Catalogue, CountsWholeRecordsAndAppendsOverATornTail) {
  TTempDir dir;
  const std::string two = Records({{"a", "1"}, {"b", "2"}});
  dir.Write("cat.dat", two + "tail!");
  TCatalogue handle;
  OpenCatalogue(handle, TypedPath(dir.Path("cat.dat")));
  EXPECT_EQ(handle.Count, 2u);
  SeekEntry(handle, handle.Count);
  WriteEntry(handle, MakeEntry("c", "3", 1, 2, 2011, 100));
  CloseCatalogue(handle);
  EXPECT_EQ(dir.Read("cat.dat"), two + RecordBytes("c", "3", 1, 2, 2011, 100));
}

TEST(Catalogue, ReadsSeeBufferedWritesAcrossManyBlocks) {
  TTempDir dir;
  dir.Write("cat.dat", "");
  const int count = 10000;  // more than one buffer of records
  TCatalogue handle;
  OpenCatalogue(handle, TypedPath(dir.Path("cat.dat")));
  for (int i = 0; i < count; ++i) WriteEntry(handle, MakeEntry("n", "e", 1, 1, 2001, i));
  SeekEntry(handle, 5000);
  WriteEntry(handle, MakeEntry("mid", "x", 1, 1, 2001, 1));
  TFileEntry entry;
  SeekEntry(handle, 4999);
  for (int i = 4999; i < count; ++i) {
    ReadEntry(handle, entry);
    EXPECT_EQ(entry.Size, i == 5000 ? 1 : i) << i;
  }
  EXPECT_TRUE(AtEndOfCatalogue(handle));
  try {
    ReadEntry(handle, entry);
    ADD_FAILURE() << "read past the end";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.Code, kErrReadBeyondEnd);
  }
  CloseCatalogue(handle);
  EXPECT_EQ(dir.Read("cat.dat").size(), count * kRecordSize);
}

TEST(Catalogue, OpeningReportsTheMappedError) {
  TTempDir dir;
  const struct {
    std::string name;
    int code;
  } cases[] = {{dir.Path("missing"), kErrFileNotFound},
               {dir.Root, kErrAccessDenied},
               {dir.Path("missing/x"), kErrFileNotFound},
               {"", kErrFileNotFound}};
  for (const auto& c : cases) {
    TCatalogue handle;
    try {
      OpenCatalogue(handle, TypedPath(c.name));
      ADD_FAILURE() << c.name;
    } catch (const EInOutError& error) {
      EXPECT_EQ(error.Code, c.code) << c.name;
    }
  }
}

}  // namespace
