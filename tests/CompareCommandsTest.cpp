// The commands that hold catalogues against each other, on the real binary: dups and diff.
#include <gtest/gtest.h>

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

}  // namespace
