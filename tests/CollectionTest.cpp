// The collection on the real binary: find, dups, summary and check named no catalogue read the
// catalogues of $XDG_DATA_HOME/vestilon and of the folders of VESTILON_PATH, which the test
// sets; folders missing, unreadable or not folders at all, a damaged catalogue among good ones,
// and scan putting a catalogue there by its label, refusing a label already held. Every output,
// status and file is compared byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CommandRuns.h"
#include "Harness.h"

namespace {

// Sets the variables the collection is found by in the test's own environment, which each run
// inherits, for the life of the scope: a run given one of them as well would read the test's.
struct TCollectionEnvironment {
  TCollectionEnvironment(const std::string& data, const std::string& path,
                         const std::string& home) {
    for (const auto& [name, value] : {std::pair{"XDG_DATA_HOME", data},
                                      std::pair{"VESTILON_PATH", path}, std::pair{"HOME", home}}) {
      const char* old = std::getenv(name);
      Saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
      if (value == kUnset) {
        ::unsetenv(name);
      } else {
        ::setenv(name, value.c_str(), 1);
      }
    }
  }
  ~TCollectionEnvironment() {
    for (const auto& [name, value] : Saved) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  static constexpr const char* kUnset = "\x01unset";
  std::vector<std::pair<std::string, std::optional<std::string>>> Saved;
};

// A file of the disk scanned, of `size` bytes, changed on that day.
void MakeDiskFile(const TTempDir& dir, const std::string& name, std::size_t size, int day,
                  int month, int year) {
  dir.Write(name, std::string(size, 'x'));
  SetModified(dir.Path(name), day, month, year);
}

// The folders of the collection as the rows use them: data/vestilon (XDG_DATA_HOME is data)
// holds card.dat, scanned with its extension from a folder with a file too big for a record,
// and files that are no catalogues; more holds b.dat, of records alone, whose readme.txt is
// card's too.
void MakeCollection(const TTempDir& dir) {
  for (const char* folder : {"card", "card/dcim", "more", "home"}) {
    ASSERT_EQ(::mkdir(dir.Path(folder).c_str(), 0755), 0);
  }
  MakeDiskFile(dir, "card/readme.txt", 7, 1, 2, 2011);
  MakeDiskFile(dir, "card/dcim/img_0001.jpg", 70000, 3, 4, 2012);
  const TCollectionEnvironment environment(dir.Path("data"), TCollectionEnvironment::kUnset,
                                           dir.Path("home"));
  const TRunResult scan = RunCommand(dir, {"scan", "-r", "card"});
  ASSERT_EQ(scan.Status, 0) << scan.Err;
  const std::string b =
      RecordBytes("readme", "txt", 1, 2, 2011, 7) + RecordBytes("notes", "doc", 5, 6, 2013, 100);
  dir.Write("more/b.dat", b);
  // None of these is read: a backup, a hidden file, a scratch name, a folder below.
  for (const char* other : {"data/vestilon/b.dat~", "data/vestilon/.b.dat",
                            "data/vestilon/temp.dat", "data/vestilon/temp12.dat"}) {
    dir.Write(other, b);
  }
  ASSERT_EQ(::mkdir(dir.Path("data/vestilon/below").c_str(), 0755), 0);
  dir.Write("data/vestilon/below/b.dat", b);
}

struct TCollectionCase {
  const char* Name;
  std::string Data;  // XDG_DATA_HOME, under the test's folder; kUnset for none
  std::string Path;  // VESTILON_PATH, "@" standing for the test's folder
  std::vector<std::string> Arguments;
  int Status;
  std::string Out;  // "@" standing for the test's folder
  std::string Err;
  bool NoHome = false;  // HOME unset too; else it is the test's folder home
};

std::string Placed(std::string text, const std::string& root) {
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
    text.replace(at, 1, root);
    at += root.size();
  }
  return text;
}

const std::string kCard = "@/data/vestilon/card.dat";
const std::string kB = "@/more/b.dat";
// The extension keeps the walk's order: dcim/img_0001.jpg, kept there only, comes first.
const std::string kCardLines = kCard + ":   -) img_0001.jpg 03.04.2012 68.36 Kb\n" + kCard +
                               ":   1) readme.txt   01.02.2011     7  b\n";
const std::string kBLines = kB + ":   1) readme.txt   01.02.2011     7  b\n" + kB +
                            ":   2) notes.doc    05.06.2013   100  b\n";

void RunCases(const TTempDir& dir, const std::vector<TCollectionCase>& cases) {
  for (const TCollectionCase& row : cases) {
    const std::string data = row.Data == TCollectionEnvironment::kUnset
                                 ? row.Data
                                 : (row.Data[0] == '/' ? dir.Root + row.Data : row.Data);
    const TCollectionEnvironment environment(
        data, row.Path == TCollectionEnvironment::kUnset ? row.Path : Placed(row.Path, dir.Root),
        row.NoHome ? TCollectionEnvironment::kUnset : dir.Path("home"));
    const TRunResult run = RunCommand(dir, row.Arguments);
    EXPECT_EQ(run.Status, row.Status) << row.Name;
    // The disk's facts depend on the disk the test runs on: DiskFactsTest makes its disks.
    EXPECT_EQ(row.Arguments[0] == "summary" ? WithoutDiskFacts(run.Out) : run.Out,
              Placed(row.Out, dir.Root))
        << row.Name;
    EXPECT_EQ(run.Err, Placed(row.Err, dir.Root)) << row.Name;
  }
}

// Each reading command named no catalogue over two folders, one catalogue with an extension:
// every catalogue named in the output, the files that are no catalogues never read.
TEST(Collection, CommandsNamedNoCatalogueReadEveryFolder) {
  TTempDir dir;
  MakeCollection(dir);
  const std::string unset = TCollectionEnvironment::kUnset;
  RunCases(
      dir,
      {
          {"find over both folders", "/data", "@/more", {"find", "*"}, 0, kCardLines + kBLines, ""},
          {"find -c",
           "/data",
           "@/more",
           {"find", "-c", "readme*"},
           0,
           kCard + ":1\n" + kB + ":1\n",
           ""},
          {"a whole name matched in the extension",
           "/data",
           "@/more",
           {"find", "img_*"},
           0,
           kCard + ":   -) img_0001.jpg 03.04.2012 68.36 Kb\n",
           ""},
          {"nothing found", "/data", "@/more", {"find", "*.exe"}, 1, "", ""},
          {"one folder of one catalogue still names it",
           "/data",
           unset,
           {"find", "readme*"},
           0,
           kCard + ":   1) readme.txt   01.02.2011     7  b\n",
           ""},
          {"dups across the folders",
           "/data",
           "@/more",
           {"dups"},
           0,
           kCard + ":   1) readme.txt   01.02.2011     7  b\n" + kB +
               ":   1) readme.txt   01.02.2011     7  b\n",
           ""},
          {"summary with the total",
           "/data",
           "@/more",
           {"summary"},
           0,
           kCard +
               ": 1 record, 7 bytes, 01.02.2011 to 01.02.2011, 1 distinct name, 1 file kept in "
               "the extension only, 70000 bytes\n"
               "  txt: 1 record, 7 bytes\n" +
               kB + ": 2 records, 107 bytes, 01.02.2011 to 05.06.2013, 2 distinct names\n" +
               "  doc: 1 record, 100 bytes\n"
               "  txt: 1 record, 7 bytes\n"
               "total: 3 records, 114 bytes, 01.02.2011 to 05.06.2013, 2 distinct names, 1 file "
               "kept in the extension only, 70000 bytes\n"
               "  doc: 1 record, 100 bytes\n"
               "  txt: 2 records, 14 bytes\n",
           ""},
          {"check, clean", "/data", "@/more", {"check"}, 0, "", ""},
          {"a catalogue named works as before",
           "/data",
           "@/more",
           {"find", "*", "more/b.dat"},
           0,
           "more/b.dat:   1) readme.txt   01.02.2011     7  b\n"
           "more/b.dat:   2) notes.doc    05.06.2013   100  b\n",
           ""},
          {"find without a pattern is still wrong",
           "/data",
           "@/more",
           {"find"},
           2,
           "",
           "vestilon: missing operand\n" + TryCommandHelp("find")},
          {"empty elements add nothing, a folder twice is read once",
           "/data",
           ":@/more/::@/data/vestilon:@/more",
           {"find", "-c", "*"},
           0,
           kCard + ":2\n" + kB + ":2\n",
           ""},
          {"the first folder missing, VESTILON_PATH names one: quiet",
           "/nowhere",
           "@/more",
           {"find", "-c", "*"},
           0,
           kB + ":2\n",
           ""},
          {"XDG_DATA_HOME relative: ignored, as XDG says",
           "data",
           "@/more",
           {"find", "-c", "*"},
           0,
           kB + ":2\n",
           ""},
          {"XDG_DATA_HOME empty",
           "",
           unset,
           {"find", "-c", "*"},
           2,
           "",
           "vestilon: @/home/.local/share/vestilon: No such file or directory\n"},
      });
}

// A folder that cannot be read is said, naming it, and the others are read; the exit status is
// that of an error: 2 for find, dups and check, 1 for summary.
TEST(Collection, FoldersThatCannotBeReadAreSaid) {
  TTempDir dir;
  MakeCollection(dir);
  dir.Write("file", "");
  const std::string unset = TCollectionEnvironment::kUnset;
  const std::string missing = "vestilon: @/gone: No such file or directory\n";
  const std::string file = "vestilon: @/file: Not a directory\n";
  const std::string relative = "vestilon: VESTILON_PATH: 'more' is not an absolute folder\n";
  RunCases(dir,
           {
               {"find, a folder missing",
                "/data",
                "@/gone:@/more",
                {"find", "-c", "*"},
                2,
                kCard + ":2\n" + kB + ":2\n",
                missing},
               {"find -q finds, and still says the error",
                "/data",
                "@/gone",
                {"find", "-q", "*"},
                2,
                "",
                missing},
               {"dups, a file for a folder",
                "/data",
                "@/file:@/more",
                {"dups", "--by=name"},
                2,
                kCard + ":   1) readme.txt   01.02.2011     7  b\n" + kB +
                    ":   1) readme.txt   01.02.2011     7  b\n",
                file},
               {"summary, a folder missing",
                "/data",
                "@/gone",
                {"summary", "--format=json"},
                1,
                "{\"catalogue\":\"" + kCard +
                    "\",\"records\":1,\"bytes\":7,\"earliest\":\"2011-02-01\",\"latest\":"
                    "\"2011-02-01\",\"names\":1,\"extensions\":[{\"ext\":\"txt\","
                    "\"records\":1,\"bytes\":7}],\"extension_only_files\":1,"
                    "\"extension_only_bytes\":70000}\n",
                missing},
               {"check, a relative folder", "/data", "more", {"check"}, 2, "", relative},
               {"the first folder missing and the only one",
                "/nowhere",
                "",
                {"check"},
                2,
                "",
                "vestilon: @/nowhere/vestilon: No such file or directory\n"},
               {"no home at all",
                unset,
                unset,
                {"summary"},
                1,
                "",
                "vestilon: HOME: no absolute folder, nor in XDG_DATA_HOME, for the collection\n",
                true},
           });
}

// A damaged catalogue among good ones: said naming its file, the others still read.
TEST(Collection, DamagedCataloguesAreSaidAndTheOthersRead) {
  TTempDir dir;
  MakeCollection(dir);
  // more/a.dat: a record and half of one; more/c.dat: a link to nothing; b.dat's extension
  // garbage. Beside them a link to a good catalogue elsewhere, read, and a FIFO, passed over
  // (opened, it would be refused).
  dir.Write("more/a.dat", RecordBytes("old", "txt", 1, 2, 2011, 1) + "torn");
  ASSERT_EQ(::symlink("nowhere.dat", dir.Path("more/c.dat").c_str()), 0);
  dir.Write("far.dat", RecordBytes("far", "txt", 1, 2, 2011, 1));
  ASSERT_EQ(::symlink("../far.dat", dir.Path("more/d.dat").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.Path("more/e.dat").c_str(), 0644), 0);
  dir.Write("more/b.dat.vxt", "no extension at all");
  const std::string gone = "vestilon: @/more/c.dat: No such file or directory\n";
  const std::string garbage = "vestilon: @/more/b.dat.vxt: not an extension of a catalogue\n";
  const std::string a = "@/more/a.dat";
  RunCases(dir, {
                    {"find",
                     "/data",
                     "@/more",
                     {"find", "-c", "*"},
                     2,
                     kCard + ":2\n" + a + ":1\n" + kB + ":2\n" + "@/more/d.dat:1\n",
                     garbage + gone},
                    {"check",
                     "/data",
                     "@/more",
                     {"check"},
                     2,
                     a + ": the last 4 bytes, at byte 20, are no whole record\n",
                     garbage + gone},
                });
}

// As root, whom permissions do not hold, the run is made as nobody (setpriv), who cannot list
// a folder of mode 0300.
TEST(Collection, UnreadableFolderIsSaid) {
  if (::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "root without setpriv: permissions do not hold the program back";
  }
  TTempDir dir;
  MakeCollection(dir);
  ASSERT_EQ(::chmod(dir.Root.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.Path("closed").c_str(), 0300), 0);
  dir.Write("closed/x.dat", RecordBytes("x", "txt", 1, 2, 2011, 1));
  for (const char* folder : {"data", "data/vestilon"})
    ASSERT_EQ(::chmod(dir.Path(folder).c_str(), 0755), 0);
  const TCollectionEnvironment environment(
      dir.Path("data"), dir.Path("closed") + ":" + dir.Path("more"), dir.Path("home"));
  TRunOptions options;
  options.AsNobody = ::geteuid() == 0;
  options.Arguments = {"find", "-c", "*"};
  const TRunResult run = RunVestilon(dir.Root, "", options);
  EXPECT_EQ(run.Status, 2);
  EXPECT_EQ(run.Out, Placed(kCard + ":2\n" + kB + ":2\n", dir.Root));
  EXPECT_EQ(run.Err, "vestilon: " + dir.Path("closed") + ": Permission denied\n");
}

// scan given a folder alone puts LABEL.dat in the collection's first folder, made 0700 with
// the folders above it; a label already there is refused, the catalogue left as it was, unless
// --update says to bring it up to date; a label is made safe for a name.
TEST(Collection, ScanPutsTheCatalogueThereByItsLabel) {
  TTempDir dir;
  for (const char* folder : {"card", ".hidden", "home"}) {
    ASSERT_EQ(::mkdir(dir.Path(folder).c_str(), 0755), 0);
  }
  MakeDiskFile(dir, "card/readme.txt", 7, 1, 2, 2011);
  MakeDiskFile(dir, ".hidden/a.txt", 3, 1, 2, 2011);
  const TCollectionEnvironment environment(dir.Path("xdg/data"), TCollectionEnvironment::kUnset,
                                           dir.Path("home"));
  const std::string into = "vestilon: scan: into " + dir.Path("xdg/data/vestilon/");
  ExpectCommand(dir, "scan", {"card/"}, 0, "",
                into + "card.dat\nvestilon: scan: 1 recorded, 0 skipped\n");
  const std::string catalogue = dir.Read("xdg/data/vestilon/card.dat");
  EXPECT_EQ(catalogue, RecordBytes("readme", "txt", 1, 2, 2011, 7));
  EXPECT_TRUE(dir.Exists("xdg/data/vestilon/card.dat.vxt"));
  for (const char* folder : {"xdg", "xdg/data", "xdg/data/vestilon"}) {
    struct stat status {};
    ASSERT_EQ(::stat(dir.Path(folder).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u) << folder;
  }
  // Another disk of the same label: refused, nothing changed.
  MakeDiskFile(dir, "card/new.txt", 1, 1, 2, 2011);
  ExpectCommand(dir, "scan", {"-r", "card"}, 1, "",
                "vestilon: " + dir.Path("xdg/data/vestilon/card.dat") +
                    ": the collection holds a catalogue of the label 'card' already; name another "
                    "catalogue, or give --update or --append\n");
  EXPECT_EQ(dir.Read("xdg/data/vestilon/card.dat"), catalogue);
  ExpectCommand(dir, "scan", {"-q", "--update", "card"}, 0, "", "");
  EXPECT_EQ(dir.Read("xdg/data/vestilon/card.dat"),
            catalogue + RecordBytes("new", "txt", 1, 2, 2011, 1));
  // A hidden folder's label is no hidden name; the root has none.
  ExpectCommand(dir, "scan", {"-q", ".hidden"}, 0, "", "");
  EXPECT_EQ(dir.Read("xdg/data/vestilon/_hidden.dat"), RecordBytes("a", "txt", 1, 2, 2011, 3));
  ExpectCommand(dir, "scan", {"/"}, 2, "",
                "vestilon: '/' has no label for a catalogue's name: name the catalogue\n" +
                    TryCommandHelp("scan"));
  // An existing folder keeps its mode.
  ASSERT_EQ(::chmod(dir.Path("xdg/data/vestilon").c_str(), 0750), 0);
  ASSERT_EQ(::unlink(dir.Path("xdg/data/vestilon/_hidden.dat").c_str()), 0);
  ExpectCommand(dir, "scan", {"-q", ".hidden"}, 0, "", "");
  struct stat status {};
  ASSERT_EQ(::stat(dir.Path("xdg/data/vestilon").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0750u);
}

}  // namespace
