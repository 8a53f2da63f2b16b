// The label command on the real binary: a disk's note, place and tags set, shown and changed;
// only the extension rewritten, the catalogue's bytes as they were and the extension in step
// with them; the facts kept by scan --update, --append and delete, shown by summary and
// searched by find over two catalogues; a damaged extension refused with both files left byte
// for byte. Every output and status is compared whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CommandRuns.h"
#include "Harness.h"

namespace {

void Shell(const TTempDir& dir, const std::string& command) {
  ASSERT_EQ(std::system(("cd '" + dir.Root + "' && " + command).c_str()), 0) << command;
}

// A folder `folder` of the files `names`, each of 10 bytes dated 2020-03-04 12:00 UTC, scanned
// into `catalogue` with its extension.
void ScanFolder(const TTempDir& dir, const std::string& folder, const std::string& catalogue,
                const std::vector<std::string>& names) {
  ASSERT_EQ(::mkdir(dir.Path(folder).c_str(), 0755), 0);
  for (const std::string& name : names) dir.Write(folder + "/" + name, "0123456789");
  Shell(dir, "touch -d @1583323200 " + folder + "/*");
  const TRunResult scan = RunInUtc(dir, {"scan", folder, catalogue});
  ASSERT_EQ(scan.Status, 0) << scan.Err;
}

struct TStep {
  std::vector<std::string> Arguments;
  int Status;
  std::string Out;
  std::string Err;
};

void ExpectSteps(const TTempDir& dir, const std::vector<TStep>& steps) {
  for (const TStep& step : steps) {
    const TRunResult run = RunInUtc(dir, step.Arguments);
    EXPECT_EQ(run.Status, step.Status) << Joined(step.Arguments);
    EXPECT_EQ(run.Out, step.Out) << Joined(step.Arguments);
    EXPECT_EQ(run.Err, step.Err) << Joined(step.Arguments);
  }
}

// The extension is in step with the catalogue: check finds nothing to say.
void ExpectInStep(const TTempDir& dir, const std::string& catalogue) {
  const TRunResult check = RunInUtc(dir, {"check", catalogue});
  EXPECT_EQ(check.Status, 0) << check.Out << check.Err;
  EXPECT_EQ(check.Out + check.Err, "");
}

const std::string kNone = "note: (none)\nplace: (none)\ntags: (none)\n";

TEST(LabelCommand, SetsShowsAndChangesTheFactsInTheExtensionAlone) {
  TTempDir dir;
  ScanFolder(dir, "disk", "kat.dat", {"a.txt", "b.txt"});
  const std::string records = dir.Read("kat.dat");
  const std::string listed = RunInUtc(dir, {"list", "-l", "kat.dat"}).Out;
  ExpectSteps(
      dir,
      {
          {{"label", "kat.dat"}, 0, kNone, ""},
          {{"label", "kat.dat", "--place=коробка 3, полка 2", "--note=photos of 2020",
            "--tag=photo", "--tag=Море"},
           0,
           "",
           ""},
          {{"label", "kat.dat"},
           0,
           "note: photos of 2020\nplace: коробка 3, полка 2\ntags: photo, Море\n",
           ""},
          // A tag given again, its case aside, is kept once; --untag ignores the case too.
          {{"label", "kat.dat", "--tag=PHOTO", "--tag=2020", "--untag=море"}, 0, "", ""},
          {{"label", "--format=json", "kat.dat"},
           0,
           "{\"catalogue\":\"kat.dat\",\"note\":\"photos of 2020\",\"place\":\"коробка 3, полка "
           "2\",\"tags\":[\"photo\",\"2020\"]}\n",
           ""},
          // An empty text removes the fact; the others stay.
          {{"label", "kat.dat", "--note="}, 0, "", ""},
          {{"label", "kat.dat"},
           0,
           "note: (none)\nplace: коробка 3, полка 2\ntags: photo, 2020\n",
           ""},
          {{"label", "kat.dat", "--tag=two words"},
           2,
           "",
           "vestilon: the tag 'two words' is not a word: no blank nor comma in it\n" +
               TryCommandHelp("label")},
          {{"label", "--format=csv", "kat.dat"},
           2,
           "",
           "vestilon: unknown format 'csv'\n" + TryCommandHelp("label")},
      });
  EXPECT_EQ(dir.Read("kat.dat"), records) << "the catalogue's bytes changed";
  ExpectInStep(dir, "kat.dat");
  EXPECT_EQ(RunInUtc(dir, {"list", "-l", "kat.dat"}).Out, listed);
}

// A catalogue without an extension gets one of no files, bound to it: its records read as
// before, and the facts are kept.
TEST(LabelCommand, GivesACatalogueWithoutAnExtensionOneOfNoFiles) {
  TTempDir dir;
  const std::string catalogue =
      RecordBytes("readme", "txt", 1, 2, 2011, 512) + RecordBytes("photo", "jpg", 3, 4, 2012, 7);
  dir.Write("kat.dat", catalogue);
  const std::string listed = RunInUtc(dir, {"list", "kat.dat"}).Out;
  ExpectSteps(dir, {{{"label", "kat.dat"}, 0, kNone, ""},
                    {{"label", "kat.dat", "--place=box 1"}, 0, "", ""},
                    {{"label", "kat.dat"}, 0, "note: (none)\nplace: box 1\ntags: (none)\n", ""}});
  EXPECT_EQ(dir.Read("kat.dat"), catalogue);
  EXPECT_TRUE(dir.Exists("kat.dat.vxt"));
  ExpectInStep(dir, "kat.dat");
  EXPECT_EQ(RunInUtc(dir, {"list", "kat.dat"}).Out, listed);
  ExpectSteps(dir, {{{"label", "none.dat", "--place=x"},
                     1,
                     "",
                     "vestilon: none.dat: No such file or directory\n"}});
  EXPECT_FALSE(dir.Exists("none.dat.vxt"));
}

// Every change of the catalogue that rewrites its extension carries the facts over.
TEST(LabelCommand, ScanUpdateAppendAndDeleteKeepTheFacts) {
  TTempDir dir;
  ScanFolder(dir, "disk", "kat.dat", {"a.txt", "b.txt"});
  ASSERT_EQ(RunInUtc(dir, {"label", "kat.dat", "--place=box 3", "--tag=photo"}).Status, 0);
  const std::string shown = "note: (none)\nplace: box 3\ntags: photo\n";
  const std::string before = dir.Read("kat.dat.vxt");
  dir.Write("disk/c.txt", "new");
  Shell(dir, "touch -d @1583323200 disk/c.txt");
  ScanFolder(dir, "more", "other.dat", {"d.txt"});
  const struct {
    std::vector<std::string> Change;
  } kChanges[] = {
      {{"scan", "--update", "disk", "kat.dat"}},
      {{"scan", "--append", "more", "kat.dat"}},
      {{"delete", "kat.dat", "1"}},
  };
  for (const auto& c : kChanges) {
    const TRunResult change = RunInUtc(dir, c.Change);
    EXPECT_EQ(change.Status, 0) << Joined(c.Change) << change.Err;
    ExpectSteps(dir, {{{"label", "kat.dat"}, 0, shown, ""}});
    ExpectInStep(dir, "kat.dat");
  }
  EXPECT_NE(dir.Read("kat.dat.vxt"), before) << "the extension was never rewritten";
}

TEST(LabelCommand, SummaryShowsTheFactsALineEach) {
  TTempDir dir;
  ScanFolder(dir, "disk", "kat.dat", {"a.txt"});
  ASSERT_EQ(
      RunInUtc(dir, {"label", "kat.dat", "--note=Фото", "--place=box 3", "--tag=a", "--tag=b"})
          .Status,
      0);
  const TRunResult text = RunInUtc(dir, {"summary", "kat.dat"});
  EXPECT_EQ(text.Status, 0);
  EXPECT_EQ(WithoutDiskFacts(text.Out),
            "kat.dat: 1 record, 10 bytes, 04.03.2020 to 04.03.2020, 1 distinct name, 0 files kept "
            "in the extension only, 0 bytes\n  note: Фото\n  place: box 3\n  tags: a, b\n"
            "  txt: 1 record, 10 bytes\n");
  const TRunResult json = RunInUtc(dir, {"summary", "--format=json", "kat.dat"});
  EXPECT_EQ(json.Status, 0);
  const std::string end = ",\"note\":\"Фото\",\"place\":\"box 3\",\"tags\":[\"a\",\"b\"]}\n";
  ASSERT_GE(json.Out.size(), end.size());
  EXPECT_EQ(json.Out.substr(json.Out.size() - end.size()), end) << json.Out;
}

TEST(LabelCommand, FindKeepsTheCataloguesWhosePlaceOrTagsMatch) {
  TTempDir dir;
  ScanFolder(dir, "one", "one.dat", {"a.txt"});
  ScanFolder(dir, "two", "two.dat", {"b.txt"});
  ScanFolder(dir, "three", "bare.dat", {"c.txt"});  // no facts
  ASSERT_EQ(RunInUtc(dir, {"label", "one.dat", "--place=Box 3, shelf 2", "--tag=photo"}).Status, 0);
  ASSERT_EQ(
      RunInUtc(dir, {"label", "two.dat", "--place=box 4", "--tag=Photo", "--tag=music"}).Status, 0);
  const std::string a = "one.dat:   1) a.txt        04.03.2020    10  b\n";
  const std::string b = "two.dat:   1) b.txt        04.03.2020    10  b\n";
  const std::vector<std::string> all = {"one.dat", "two.dat", "bare.dat"};
  const struct {
    std::vector<std::string> Options;
    int Status;
    std::string Out;
  } kCases[] = {
      {{}, 0, a + b + "bare.dat:   1) c.txt        04.03.2020    10  b\n"},
      {{"--place=box 3*"}, 0, a},
      {{"--place=BOX ?"}, 0, b},
      {{"--place=*"}, 0, a + b},
      {{"--tag=PHOTO"}, 0, a + b},
      {{"--tag=photo", "--tag=music"}, 0, b},
      {{"--tag=mus*", "--place=box 3*"}, 1, ""},
      {{"--tag=none"}, 1, ""},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> arguments = {"find"};
    arguments.insert(arguments.end(), c.Options.begin(), c.Options.end());
    arguments.push_back("*");
    arguments.insert(arguments.end(), all.begin(), all.end());
    ExpectSteps(dir, {{arguments, c.Status, c.Out, ""}});
  }
}

// A damaged extension is refused, named, whether label is to show or to change the facts, and
// neither file changes by a byte.
TEST(LabelCommand, ADamagedExtensionIsRefusedAndNothingChanges) {
  TTempDir dir;
  ScanFolder(dir, "disk", "kat.dat", {"a.txt", "b.txt"});
  ASSERT_EQ(RunInUtc(dir, {"label", "kat.dat", "--place=box 3"}).Status, 0);
  const std::string records = dir.Read("kat.dat");
  const std::string sound = ReadRawFileBytes(dir.Path("kat.dat.vxt"));
  const struct {
    const char* Comment;
    std::size_t At;  // the byte flipped; past the header, an entry's block
  } kCases[] = {{"the header", 60}, {"a block", sound.size() - 6}};
  for (const auto& c : kCases) {
    std::string damaged = sound;
    damaged[c.At] = static_cast<char>(damaged[c.At] ^ 0x20);
    WriteFileBytes(dir.Path("kat.dat.vxt"), damaged);
    const std::string err = "vestilon: kat.dat.vxt: the extension is damaged\n";
    if (c.At < 100) ExpectSteps(dir, {{{"label", "kat.dat"}, 1, "", err}});
    ExpectSteps(dir, {{{"label", "kat.dat", "--place=box 9", "--tag=x"}, 1, "", err}});
    EXPECT_EQ(ReadRawFileBytes(dir.Path("kat.dat.vxt")), damaged) << c.Comment;
    EXPECT_EQ(dir.Read("kat.dat"), records) << c.Comment;
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"disk", "kat.dat", "kat.dat.vxt"}))
        << c.Comment << ": a scratch file was left";
  }
}

}  // namespace
