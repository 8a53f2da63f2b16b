// The commands that hold catalogues against each other, on the real binary: dups and diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "CommandRuns.h"
#include "Harness.h"

namespace {

// dups groups the records whose key occurs more than once, across catalogues and within one,
// groups in the order of their first records; the key ignores the case of the name.
TEST(DupsCommand, GroupsTheRecordsOfOneKey) {
  TTempDir dir;
  dir.Write("a.dat", RecordBytes("readme", "txt", 1, 2, 2011, 100) +
                         RecordBytes("game", "exe", 1, 2, 2011, 5000) +
                         RecordBytes("unique", "doc", 1, 2, 2011, 7));
  dir.Write("b.dat", RecordBytes("README", "TXT", 5, 5, 2015, 100) +
                         RecordBytes("game", "exe", 1, 2, 2011, 5000) +
                         RecordBytes("readme", "txt", 1, 2, 2011, 101));
  const std::string a1 = "a.dat:   1) readme.txt   01.02.2011   100  b\n",
                    a2 = "a.dat:   2) game.exe     01.02.2011  4.88 Kb\n",
                    b1 = "b.dat:   1) README.TXT   05.05.2015   100  b\n",
                    b2 = "b.dat:   2) game.exe     01.02.2011  4.88 Kb\n",
                    b3 = "b.dat:   3) readme.txt   01.02.2011   101  b\n";
  const struct {
    std::vector<std::string> Arguments;  // after "dups"
    int Status;
    std::string Out, Err;
  } rows[] = {
      {{"a.dat", "b.dat"}, 0, a1 + b1 + "\n" + a2 + b2, ""},
      {{"--by=name", "a.dat", "b.dat"}, 0, a1 + b1 + b3 + "\n" + a2 + b2, ""},
      {{"--by=name,size,date", "a.dat", "b.dat"}, 0, a2 + b2, ""},
      {{"--by=name", "--format=csv", "b.dat"},
       0,
       "group,catalogue,number,name,ext,date,size\n1,b.dat,1,README,TXT,2015-05-05,100\n"
       "1,b.dat,3,readme,txt,2011-02-01,101\n",
       ""},
      {{"--by=name,size,date", "--format=json", "a.dat", "b.dat"},
       0,
       "{\"group\":1,\"catalogue\":\"a.dat\",\"number\":2,\"name\":\"game\",\"ext\":\"exe\","
       "\"date\":\"2011-02-01\",\"size\":5000}\n"
       "{\"group\":1,\"catalogue\":\"b.dat\",\"number\":2,\"name\":\"game\",\"ext\":\"exe\","
       "\"date\":\"2011-02-01\",\"size\":5000}\n",
       ""},
      {{"a.dat"}, 1, "", ""},
      {{"a.dat", "none.dat"}, 2, "", "vestilon: none.dat: No such file or directory\n"},
      {{"--by=size", "a.dat"}, 2, "", "vestilon: unknown key 'size'\n" + TryCommandHelp("dups")},
  };
  for (const auto& row : rows)
    ExpectCommand(dir, "dups", row.Arguments, row.Status, row.Out, row.Err);
}

// diff says what changed between two scans of a disk: equal records paired, the rest by name.
TEST(DiffCommand, SaysWhatWasAddedRemovedAndChanged) {
  TTempDir dir;
  dir.Write("old.dat",
            RecordBytes("a", "txt", 1, 2, 2011, 1) + RecordBytes("gone", "txt", 1, 2, 2011, 2) +
                RecordBytes("b", "txt", 1, 2, 2011, 3) + RecordBytes("a", "txt", 1, 2, 2011, 4));
  dir.Write("new.dat", RecordBytes("b", "txt", 9, 9, 2019, 3) +
                           RecordBytes("a", "txt", 1, 2, 2011, 1) +
                           RecordBytes("new", "txt", 1, 2, 2011, 5));
  const TRunResult run = RunCommand(dir, {"diff", "old.dat", "new.dat"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Out,
            "-   2) gone.txt     01.02.2011     2  b\n"
            "~   3) b.txt        01.02.2011     3  b\n"
            "~   1) b.txt        09.09.2019     3  b\n"
            "-   4) a.txt        01.02.2011     4  b\n"
            "+   3) new.txt      01.02.2011     5  b\n");
  EXPECT_EQ(RunCommand(dir, {"diff", "--format=csv", "old.dat", "new.dat"}).Out,
            "change,catalogue,number,name,ext,date,size\n"
            "-,old.dat,2,gone,txt,2011-02-01,2\n"
            "~,old.dat,3,b,txt,2011-02-01,3\n"
            "~,new.dat,1,b,txt,2019-09-09,3\n"
            "-,old.dat,4,a,txt,2011-02-01,4\n"
            "+,new.dat,3,new,txt,2011-02-01,5\n");
  const TRunResult same = RunCommand(dir, {"diff", "new.dat", "new.dat"});
  EXPECT_EQ(same.Status, 0);
  EXPECT_EQ(same.Out, "");
  const TRunResult missing = RunCommand(dir, {"diff", "old.dat", "none.dat"});
  EXPECT_EQ(missing.Status, 2);
  EXPECT_EQ(missing.Err, "vestilon: none.dat: No such file or directory\n");
}

// A folder's catalogue and one of the image made of it hold the same records in another order,
// many of one name: each record equals one of the other, and diff finds no change either way.
TEST(DiffCommand, FindsNoChangeInTheSameRecordsInAnotherOrder) {
  TTempDir dir;
  std::vector<std::string> records;
  for (int i = 0; i < 12; ++i) {
    records.push_back(RecordBytes("readme", i % 3 == 0 ? "" : "txt", 1 + i % 2, 2, 2011, 10 + i));
  }
  records.push_back(records[4]);  // two records equal
  records.push_back(RecordBytes("other", "doc", 1, 2, 2011, 5));
  std::string folder, image;
  for (std::size_t i = 0; i < records.size(); ++i) {
    folder += records[i];
    image += records[(i * 5 + 3) % records.size()];  // 5 and the 14 records share no divisor
  }
  dir.Write("folder.dat", folder);
  dir.Write("image.dat", image);
  for (const auto& [old, fresh] :
       {std::pair{"folder.dat", "image.dat"}, {"image.dat", "folder.dat"}}) {
    const TRunResult run = RunCommand(dir, {"diff", old, fresh});
    EXPECT_EQ(run.Status, 0) << old;
    EXPECT_EQ(run.Out, "") << old;
    EXPECT_EQ(run.Err, "") << old;
  }
}

// A small disk scanned twice, files set with their sizes and dates (noon, local: the day the
// records keep): between the scans readme.txt moved to another folder, main.c and the photo
// (over 64 KiB, in the extension only) changed at their paths, the rest stayed.
void MakeDisk(const TTempDir& dir, const std::string& disk, bool changed) {
  const struct {
    const char* Path;
    std::size_t Size;
    const char* Date;
  } files[] = {
      {changed ? "archive/readme.txt" : "docs/readme.txt", 12, "2011-02-01 12:00"},
      {"docs/Отчёт за 2010 год.odt", 300, "2011-02-01 12:00"},
      {"photos/IMG_0001.JPG", changed ? 80000u : 70000u,
       changed ? "2013-06-05 12:00" : "2011-02-01 12:00"},
      {"photos/notes.txt", 5, "2011-02-01 12:00"},
      {"src/main.c", changed ? 120u : 100u, changed ? "2012-03-04 12:00" : "2011-02-01 12:00"},
  };
  for (const auto& file : files) {
    const std::string path = dir.Path(disk + "/" + file.Path);
    ASSERT_EQ(std::system(("mkdir -p \"$(dirname '" + path + "')\"").c_str()), 0);
    dir.Write(disk + "/" + file.Path, std::string(file.Size, 'x'));
    ASSERT_EQ(std::system(("touch -d '" + std::string(file.Date) + "' '" + path + "'").c_str()), 0);
  }
}

// Scans of the disk before and after, with their extensions and without.
void ScanBothDisks(const TTempDir& dir) {
  MakeDisk(dir, "old", false);
  MakeDisk(dir, "new", true);
  for (const char* disk : {"old", "new"}) {
    for (const bool alone : {false, true}) {
      std::vector<std::string> arguments = {"scan", "-r", "-q"};
      if (alone) arguments.push_back("--no-extension");
      arguments.insert(arguments.end(),
                       {disk, std::string(disk) + (alone ? "-alone" : "") + ".dat"});
      ASSERT_EQ(RunCommand(dir, arguments, "C.UTF-8").Status, 0) << Joined(arguments);
    }
  }
}

// diff pairs the files of catalogues with extensions by path: the moved readme.txt is removed and
// added though its record is the same, the photo kept in the extension only is changed, with "-"
// for its number. Without the extensions the records alone are paired, as always: the moved file
// is no change.
TEST(DiffCommand, PairsFilesByPathWithTheirExtensions) {
  TTempDir dir;
  ScanBothDisks(dir);
  TRunResult run = RunCommand(dir, {"diff", "old.dat", "new.dat"}, "C.UTF-8");
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_EQ(run.Out,
            "-   1) readme.txt   01.02.2011    12  b\n"
            "~   -) IMG_0001.JPG 01.02.2011 68.36 Kb\n"
            "~   -) IMG_0001.JPG 05.06.2013 78.13 Kb\n"
            "~   3) main.c       01.02.2011   100  b\n"
            "~   3) main.c       04.03.2012   120  b\n"
            "+   1) readme.txt   01.02.2011    12  b\n");
  EXPECT_EQ(run.Err, "");
  run = RunCommand(dir, {"diff", "--format=csv", "old.dat", "new.dat"}, "C.UTF-8");
  EXPECT_EQ(run.Out.substr(0, run.Out.find("~,old.dat,3")),
            "change,catalogue,number,name,ext,date,size,path,whole_name,bytes,modified\n"
            "-,old.dat,1,readme,txt,2011-02-01,12,docs/readme.txt,readme.txt,12,"
            "2011-02-01T12:00:00Z\n"
            "~,old.dat,,,,2011-02-01,70000,photos/IMG_0001.JPG,IMG_0001.JPG,70000,"
            "2011-02-01T12:00:00Z\n"
            "~,new.dat,,,,2013-06-05,80000,photos/IMG_0001.JPG,IMG_0001.JPG,80000,"
            "2013-06-05T12:00:00Z\n");
  run = RunCommand(dir, {"diff", "old-alone.dat", "new-alone.dat"}, "C.UTF-8");
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_EQ(run.Out,
            "~   3) main.c       01.02.2011   100  b\n"
            "~   3) main.c       04.03.2012   120  b\n");
  // One side with its extension, the other without: the records pair as they always did, the
  // files kept in the extension only are removed.
  run = RunCommand(dir, {"diff", "old.dat", "new-alone.dat"}, "C.UTF-8");
  EXPECT_EQ(run.Out,
            "-   -) Отчёт за 2010 год.odt 01.02.2011   300  b\n"
            "-   -) IMG_0001.JPG 01.02.2011 68.36 Kb\n"
            "~   3) main.c       01.02.2011   100  b\n"
            "~   3) main.c       04.03.2012   120  b\n");
  run = RunCommand(dir, {"diff", "new.dat", "new.dat"}, "C.UTF-8");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Out, "");
}

// dups sees the files kept in the extension only, by their whole names and exact sizes.
TEST(DupsCommand, SeesTheFilesOfTheExtensions) {
  TTempDir dir;
  ScanBothDisks(dir);
  TRunResult run = RunCommand(dir, {"dups", "old.dat", "new.dat"}, "C.UTF-8");
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out,
            "old.dat:   1) readme.txt   01.02.2011    12  b\n"
            "new.dat:   1) readme.txt   01.02.2011    12  b\n"
            "\n"
            "old.dat:   -) Отчёт за 2010 год.odt 01.02.2011   300  b\n"
            "new.dat:   -) Отчёт за 2010 год.odt 01.02.2011   300  b\n"
            "\n"
            "old.dat:   2) notes.txt    01.02.2011     5  b\n"
            "new.dat:   2) notes.txt    01.02.2011     5  b\n");
  // By name alone the photo's two sizes are one file too; JSON has no number for it, and the
  // extension's fields as a listing's.
  run = RunCommand(dir, {"dups", "--by=name", "--format=json", "old.dat", "new.dat"}, "C.UTF-8");
  EXPECT_NE(run.Out.find("{\"group\":3,\"catalogue\":\"old.dat\",\"number\":null,\"name\":\"\","
                         "\"ext\":\"\",\"date\":\"2011-02-01\",\"size\":70000,"
                         "\"path\":\"photos/IMG_0001.JPG\",\"whole_name\":\"IMG_0001.JPG\","
                         "\"bytes\":70000,\"modified\":\"2011-02-01T12:00:00Z\"}\n"
                         "{\"group\":3,\"catalogue\":\"new.dat\",\"number\":null,\"name\":\"\","
                         "\"ext\":\"\",\"date\":\"2013-06-05\",\"size\":80000,"
                         "\"path\":\"photos/IMG_0001.JPG\",\"whole_name\":\"IMG_0001.JPG\","
                         "\"bytes\":80000,\"modified\":\"2013-06-05T12:00:00Z\"}\n"),
            std::string::npos)
      << run.Out;
  // Without the extensions, the records alone, as always.
  run = RunCommand(dir, {"dups", "old-alone.dat", "new-alone.dat"}, "C.UTF-8");
  EXPECT_EQ(run.Out,
            "old-alone.dat:   1) readme.txt   01.02.2011    12  b\n"
            "new-alone.dat:   1) readme.txt   01.02.2011    12  b\n"
            "\n"
            "old-alone.dat:   2) notes.txt    01.02.2011     5  b\n"
            "new-alone.dat:   2) notes.txt    01.02.2011     5  b\n");
}

}  // namespace
