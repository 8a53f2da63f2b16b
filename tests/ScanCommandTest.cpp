// The scan command on the real binary: folders, trees, images and archives made here with the
// tools people use, what it records and says, rescans, and folders that cannot be read whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "CommandRuns.h"
#include "Dialogue.h"
#include "Harness.h"

namespace {

// A file of `size` bytes last changed at noon on 01.02.2003, the day its record must hold.
void MakeFile(const TTempDir& dir, const std::string& name, std::size_t size) {
  dir.Write(name, std::string(size, 'x'));
  SetModified(dir.Path(name), 1, 2, 2003);
}

// The record of a file MakeFile made.
std::string Made(const std::string& name, const std::string& ext, int size) {
  return RecordBytes(name, ext, 1, 2, 2003, size);
}

// Names and sizes on both sides of every limit a record sets.
void MakeScanFixture(const TTempDir& dir) {
  ASSERT_EQ(::mkdir(dir.Path("disk").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.Path("disk/sub").c_str(), 0755), 0);
  MakeFile(dir, "disk/12345678.abc", 1);  // the longest 8.3 name
  MakeFile(dir, "disk/123456789.ab", 1);  // a name of nine
  MakeFile(dir, "disk/name.abcd", 1);     // an extension of four
  MakeFile(dir, "disk/two.dots.x", 1);    // not 8.3 either
  MakeFile(dir, "disk/noext", 1);         // a name part alone is 8.3 too
  MakeFile(dir, "disk/max.bin", 65535);   // the largest size
  MakeFile(dir, "disk/over.bin", 65536);  // one byte more
  MakeFile(dir, "disk/empty.txt", 0);
  MakeFile(dir, "disk/файл.txt", 2);       // Cyrillic, which Windows-1251 holds
  MakeFile(dir, "disk/日本.txt", 3);       // which it lacks
  MakeFile(dir, "disk/sub/inner.txt", 4);  // only with --recursive
  ASSERT_EQ(::symlink("max.bin", dir.Path("disk/link.bin").c_str()), 0);  // not a regular file
}

TEST(ScanCommand, RecordsWhatFitsAndCountsTheRest) {
  TTempDir dir;
  MakeScanFixture(dir);
  const std::string skipped =
      "vestilon: disk/123456789.ab: name not 8.3\n"
      "vestilon: disk/name.abcd: name not 8.3\n"
      "vestilon: disk/over.bin: size over 65535\n"
      "vestilon: disk/two.dots.x: name not 8.3\n"
      "vestilon: disk/日本.txt: a character Windows-1251 lacks\n";
  const std::string recorded = Made("12345678", "abc", 1) + Made("empty", "txt", 0) +
                               Made("max", "bin", 65535) + Made("noext", "", 1);
  const std::string counted =
      " skipped (1 a character Windows-1251 lacks, 3 name not 8.3, 1 size over 65535)";
  const std::string kept = ", 5 kept in the extension only\n";
  const std::string cyrillic = Made(Cp("файл"), "txt", 2);

  TRunResult run = RunCommand(dir, {"scan", "disk", "kat.dat"}, "C.UTF-8");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(run.Err, "vestilon: scan: 5 recorded, 5" + counted + kept);
  EXPECT_EQ(dir.Read("kat.dat"), recorded + cyrillic);
  // -v names each file passed over, in paths with no doubled slash; -q says nothing at all.
  run = RunCommand(dir, {"scan", "-v", "disk//", "v.dat"}, "C.UTF-8");
  EXPECT_EQ(run.Err, skipped + "vestilon: scan: 5 recorded, 5" + counted + kept);
  run = RunCommand(dir, {"scan", "-q", "disk", "q.dat"}, "C.UTF-8");
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(dir.Read("q.dat"), recorded + cyrillic);

  run = RunCommand(dir, {"scan", "--recursive", "disk", "all.dat"}, "C.UTF-8");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Err, "vestilon: scan: 6 recorded, 5" + counted + kept);
  EXPECT_EQ(dir.Read("all.dat"), recorded + Made("inner", "txt", 4) + cyrillic);

  // A catalogue built by a scan lists in the dialogue in the dialogue's own form, where a full
  // 8.3 name runs into its date, and in list's, where a blank parts them.
  const TRunResult dialogue = RunVestilon(dir.Root, "\n3\nall.dat\n2\n0\nY\n");
  const std::string lines =
      "  1) 12345678.abc01.02.2003     1  b\r\n"
      "  2) empty.txt   01.02.2003     0  b\r\n"
      "  3) max.bin     01.02.2003 64.00 Kb\r\n"
      "  4) noext.      01.02.2003     1  b\r\n"
      "  5) inner.txt   01.02.2003     4  b\r\n" +
      Cp("  6) файл.txt    01.02.2003     2  b\r\n");
  EXPECT_EQ(Dialogue(dialogue), kBannerRest + kMainMenu + kAskCatalogue + kCatalogueMenu + lines +
                                    kCatalogueMenu + kAskExit);
  // list shows the files kept in the extension only too, without a number, where the scan
  // met them; a name Windows-1251 cannot spell shows "?" for what it lacks, as a record's would.
  EXPECT_EQ(RunCommand(dir, {"list", "all.dat"}).Out,
            "  1) 12345678.abc 01.02.2003     1  b\n"
            "  -) 123456789.ab 01.02.2003     1  b\n"
            "  2) empty.txt    01.02.2003     0  b\n"
            "  3) max.bin      01.02.2003 64.00 Kb\n"
            "  -) name.abcd    01.02.2003     1  b\n"
            "  4) noext.       01.02.2003     1  b\n"
            "  -) over.bin     01.02.2003 64.00 Kb\n"
            "  5) inner.txt    01.02.2003     4  b\n"
            "  -) two.dots.x   01.02.2003     1  b\n"
            "  6) \xF4\xE0\xE9\xEB.txt     01.02.2003     2  b\n"
            "  -) ??.txt       01.02.2003     3  b\n");
}

// The day of a moment in the local calendar, as a listing shows it.
std::string DayOf(std::time_t moment) {
  std::tm day{};
  localtime_r(&moment, &day);
  char text[16];
  std::strftime(text, sizeof text, "%d.%m.%Y", &day);
  return text;
}

// A copy keeps the day a file last changed, which is the day the disk shows; its birth is the
// day of the copy, taken only with --date=birth and only where the file system keeps one.
TEST(ScanCommand, DatesAFileByItsLastChangeUnlessAskedForItsBirth) {
  TTempDir dir;
  ASSERT_EQ(::mkdir(dir.Path("disk").c_str(), 0755), 0);
  MakeFile(dir, "disk/old.txt", 5);
  SetModified(dir.Path("disk/old.txt"), 4, 3, 1995);
  struct statx status {};
  ASSERT_EQ(::statx(AT_FDCWD, dir.Path("disk/old.txt").c_str(), 0, STATX_BTIME, &status), 0);
  const bool keeps_birth = (status.stx_mask & STATX_BTIME) != 0 && status.stx_btime.tv_sec != 0;
  // The birth cannot be set: its day is the one the file system keeps, read here as scan must.
  const std::string born = keeps_birth ? DayOf(status.stx_btime.tv_sec) : "04.03.1995";
  const struct {
    std::vector<std::string> Options;
    std::string Listed;
  } rows[] = {
      {{}, "  1) old.txt      04.03.1995     5  b\n"},
      {{"--date=modification"}, "  1) old.txt      04.03.1995     5  b\n"},
      {{"--date=birth"}, "  1) old.txt      " + born + "     5  b\n"},
  };
  for (const auto& row : rows) {
    std::vector<std::string> arguments = {"scan"};
    arguments.insert(arguments.end(), row.Options.begin(), row.Options.end());
    arguments.insert(arguments.end(), {"disk", "kat.dat"});
    const TRunResult run = RunCommand(dir, arguments);
    EXPECT_EQ(run.Status, 0) << Joined(arguments) << run.Err;
    EXPECT_EQ(RunCommand(dir, {"list", "kat.dat"}).Out, row.Listed) << Joined(arguments);
    ::unlink(dir.Path("kat.dat").c_str());
  }
  const TRunResult bad = RunCommand(dir, {"scan", "--date=made", "disk", "kat.dat"});
  EXPECT_EQ(bad.Status, 2);
  EXPECT_EQ(bad.Err, "vestilon: unknown date 'made'\n" + TryCommandHelp("scan"));
}

// A folder that cannot be listed, or listed but not entered, is named once with its reason;
// the walk goes on past it, the catalogue gets every file that could be read, and the status
// says something was missed. Run as an unprivileged user, whom permissions hold.
TEST(ScanCommand, NamesWhatCannotBeReadAndGoesOn) {
  TTempDir dir;
  for (const char* folder : {"disk", "disk/a", "disk/closed", "disk/listed", "disk/z"}) {
    ASSERT_EQ(::mkdir(dir.Path(folder).c_str(), 0777), 0);
  }
  for (const char* file :
       {"disk/a/one.txt", "disk/closed/two.txt", "disk/listed/three.txt", "disk/z/four.txt"}) {
    MakeFile(dir, file, 1);
  }
  ASSERT_EQ(::chmod(dir.Root.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir.Path("disk/closed").c_str(), 0333), 0);  // no listing
  ASSERT_EQ(::chmod(dir.Path("disk/listed").c_str(), 0666), 0);  // a listing, but no entry
  TRunOptions options;
  options.AsNobody = ::geteuid() == 0;
  options.Arguments = {"scan", "-r", "disk", "kat.dat"};
  const TRunResult run = RunVestilon(dir.Root, "", options);
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err,
            "vestilon: disk/closed: Permission denied\n"
            "vestilon: disk/listed: Permission denied\n"
            "vestilon: scan: 2 recorded, 0 skipped, 2 not read\n");
  EXPECT_EQ(dir.Read("kat.dat"), Made("one", "txt", 1) + Made("four", "txt", 1));
  ASSERT_EQ(::chmod(dir.Path("disk/closed").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir.Path("disk/listed").c_str(), 0755), 0);
}

// With -x the walk keeps to the folder's file system, as find -xdev does. Where the test may
// mount one inside the folder (as root).
TEST(ScanCommand, KeepsToOneFileSystemWhenAsked) {
  TTempDir dir;
  ASSERT_EQ(::mkdir(dir.Path("disk").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.Path("disk/mnt").c_str(), 0755), 0);
  MakeFile(dir, "disk/here.txt", 1);
  const std::string mount = "mount -t tmpfs none '" + dir.Path("disk/mnt") + "' 2>/dev/null";
  if (::geteuid() != 0 || std::system(mount.c_str()) != 0) {
    GTEST_SKIP() << "no tmpfs mount: this test needs root";
  }
  struct TUnmount {
    std::string Path;
    ~TUnmount() { EXPECT_EQ(std::system(("umount '" + Path + "'").c_str()), 0); }
  } unmount{dir.Path("disk/mnt")};
  MakeFile(dir, "disk/mnt/there.txt", 2);
  TRunResult run = RunCommand(dir, {"scan", "-r", "disk", "all.dat"});
  EXPECT_EQ(run.Err, "vestilon: scan: 2 recorded, 0 skipped\n");
  EXPECT_EQ(dir.Read("all.dat"), Made("here", "txt", 1) + Made("there", "txt", 2));
  run = RunCommand(dir, {"scan", "-rx", "disk", "one.dat"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Err, "vestilon: scan: 1 recorded, 0 skipped\n");
  EXPECT_EQ(dir.Read("one.dat"), Made("here", "txt", 1));
}

// A second scan into a catalogue never doubles it silently: it is refused, or adds the files
// with --append, or with --update makes the catalogue what a fresh scan would make, keeping the
// places of the records still found.
TEST(ScanCommand, RescansAreRefusedAppendedOrUpdated) {
  TTempDir dir;
  ASSERT_EQ(::mkdir(dir.Path("disk").c_str(), 0755), 0);
  MakeFile(dir, "disk/a.txt", 1);
  MakeFile(dir, "disk/b.txt", 2);
  MakeFile(dir, "disk/c.txt", 3);
  const auto record = [](const char* name, int size) {
    return RecordBytes(name, "txt", 1, 2, 2003, size);
  };
  // The old catalogue: c first, a file gone, b with another size, and a twice where the disk
  // has it once.
  const std::string old =
      record("c", 3) + record("gone", 9) + record("b", 7) + record("a", 1) + record("a", 1);
  dir.Write("kat.dat", old);
  TRunResult run = RunCommand(dir, {"scan", "disk", "kat.dat"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err,
            "vestilon: kat.dat: the catalogue exists; --append adds the files to it, --update "
            "brings it up to date\n");
  EXPECT_EQ(dir.Read("kat.dat"), old);

  run = RunCommand(dir, {"scan", "--append", "disk", "kat.dat"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(dir.Read("kat.dat"), old + record("a", 1) + record("b", 2) + record("c", 3));

  dir.Write("kat.dat", old);
  MakeFile(dir, "disk/new.txt", 4);
  run = RunCommand(dir, {"scan", "--update", "-v", "disk", "kat.dat"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Err,
            "vestilon: added: new.txt\n"
            "vestilon: removed: gone.txt\n"
            "vestilon: removed: a.txt\n"
            "vestilon: changed: b.txt\n"
            "vestilon: scan: 1 added, 2 removed, 1 changed\n"
            "vestilon: scan: 4 recorded, 0 skipped\n");
  EXPECT_EQ(dir.Read("kat.dat"),
            record("c", 3) + record("b", 2) + record("a", 1) + record("new", 4));
  // Up to date, a second update changes nothing; --update of no catalogue makes one.
  run = RunCommand(dir, {"scan", "--update", "disk", "kat.dat"});
  EXPECT_EQ(run.Err,
            "vestilon: scan: 0 added, 0 removed, 0 changed\n"
            "vestilon: scan: 4 recorded, 0 skipped\n");
  EXPECT_EQ(dir.Read("kat.dat"),
            record("c", 3) + record("b", 2) + record("a", 1) + record("new", 4));
  run = RunCommand(dir, {"scan", "--update", "disk", "fresh.dat"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(dir.Read("fresh.dat"),
            record("a", 1) + record("b", 2) + record("c", 3) + record("new", 4));

  run = RunCommand(dir, {"scan", "--append", "--update", "disk", "kat.dat"});
  EXPECT_EQ(run.Status, 2);
  EXPECT_EQ(run.Err,
            "vestilon: --append and --update exclude each other\n" + TryCommandHelp("scan"));
}

// A rescan of a disk whose files of one name are many, README files above all: one removed
// among them shifts no other, and what is said is what happened to the files, as comm -3 of the
// sorted lists says it, and as diff of the two scans says it.
TEST(ScanCommand, AnUpdateSaysWhatHappenedToEachFile) {
  TTempDir dir;
  for (const char* folder : {"disk", "disk/d1", "disk/d2", "disk/d3", "disk/d4", "disk/d5"}) {
    ASSERT_EQ(::mkdir(dir.Path(folder).c_str(), 0755), 0);
  }
  const auto make = [&](const std::string& name, int size) {
    MakeFile(dir, "disk/" + name, static_cast<std::size_t>(size));
  };
  for (int d = 1; d <= 5; ++d) {
    make("d" + std::to_string(d) + "/readme", 20 + d);
    make("d" + std::to_string(d) + "/readme.txt", 10 + d);
  }
  make("d1/solo.txt", 60);
  make("d2/other.txt", 30);
  make("d5/single.txt", 70);
  ASSERT_EQ(RunCommand(dir, {"scan", "-rq", "disk", "kat.dat"}).Status, 0);
  ASSERT_EQ(RunCommand(dir, {"scan", "-rq", "disk", "before.dat"}).Status, 0);
  const auto record = [](const char* name, const char* ext, int size) {
    return RecordBytes(name, ext, 1, 2, 2003, size);
  };
  ASSERT_EQ(dir.Read("kat.dat"), record("readme", "", 21) + record("readme", "txt", 11) +
                                     record("solo", "txt", 60) + record("other", "txt", 30) +
                                     record("readme", "", 22) + record("readme", "txt", 12) +
                                     record("readme", "", 23) + record("readme", "txt", 13) +
                                     record("readme", "", 24) + record("readme", "txt", 14) +
                                     record("readme", "", 25) + record("readme", "txt", 15) +
                                     record("single", "txt", 70));
  // 3 removed, 5 added, 2 changed.
  for (const char* gone : {"disk/d2/readme.txt", "disk/d3/readme", "disk/d2/other.txt"}) {
    ASSERT_EQ(::unlink(dir.Path(gone).c_str()), 0) << gone;
  }
  make("d1/new.txt", 40);
  make("d3/readme.gz", 50);
  make("d4/added.txt", 41);
  make("d5/notes.txt", 42);
  make("d5/todo.txt", 43);
  make("d1/solo.txt", 61);
  make("d5/single.txt", 71);
  TRunResult run = RunCommand(dir, {"scan", "-rv", "--update", "disk", "kat.dat"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Err,
            "vestilon: added: new.txt\n"
            "vestilon: added: readme.gz\n"
            "vestilon: added: added.txt\n"
            "vestilon: added: notes.txt\n"
            "vestilon: added: todo.txt\n"
            "vestilon: removed: other.txt\n"
            "vestilon: removed: readme.txt\n"
            "vestilon: removed: readme.\n"
            "vestilon: changed: solo.txt\n"
            "vestilon: changed: single.txt\n"
            "vestilon: scan: 5 added, 3 removed, 2 changed\n"
            "vestilon: scan: 15 recorded, 0 skipped\n");
  EXPECT_EQ(dir.Read("kat.dat"),
            record("readme", "", 21) + record("readme", "txt", 11) + record("solo", "txt", 61) +
                record("readme", "", 22) + record("readme", "txt", 13) + record("readme", "", 24) +
                record("readme", "txt", 14) + record("readme", "", 25) +
                record("readme", "txt", 15) + record("single", "txt", 71) +
                record("new", "txt", 40) + record("readme", "gz", 50) + record("added", "txt", 41) +
                record("notes", "txt", 42) + record("todo", "txt", 43));
  ASSERT_EQ(RunCommand(dir, {"scan", "-rq", "disk", "after.dat"}).Status, 0);
  run = RunCommand(dir, {"diff", "before.dat", "after.dat"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Out,
            "~   3) solo.txt     01.02.2003    60  b\n"
            "~   4) solo.txt     01.02.2003    61  b\n"
            "-   4) other.txt    01.02.2003    30  b\n"
            "-   6) readme.txt   01.02.2003    12  b\n"
            "-   7) readme.      01.02.2003    23  b\n"
            "~  13) single.txt   01.02.2003    70  b\n"
            "~  14) single.txt   01.02.2003    71  b\n"
            "+   1) new.txt      01.02.2003    40  b\n"
            "+   6) readme.gz    01.02.2003    50  b\n"
            "+   8) added.txt    01.02.2003    41  b\n"
            "+  11) notes.txt    01.02.2003    42  b\n"
            "+  15) todo.txt     01.02.2003    43  b\n");
}

// Files of one name in several folders, their records put in another order by hand: a rescan
// of the tree as it was finds nothing changed and leaves the catalogue as it is, its very file.
TEST(ScanCommand, AnUpdateOfAnUnchangedTreeLeavesTheCatalogueAsItIs) {
  TTempDir dir;
  for (const char* folder : {"disk", "disk/a", "disk/b", "disk/c"}) {
    ASSERT_EQ(::mkdir(dir.Path(folder).c_str(), 0755), 0);
  }
  const std::pair<const char*, int> files[] = {{"disk/a/same.txt", 10},
                                               {"disk/b/same.txt", 20},
                                               {"disk/c/same.txt", 30},
                                               {"disk/b/other.txt", 5}};
  for (const auto& [name, size] : files) {
    MakeFile(dir, name, static_cast<std::size_t>(size));
  }
  const auto same = [](int size) { return RecordBytes("same", "txt", 1, 2, 2003, size); };
  const std::string reordered =
      same(30) + RecordBytes("other", "txt", 1, 2, 2003, 5) + same(10) + same(20);
  dir.Write("kat.dat", reordered);
  struct stat before {};
  ASSERT_EQ(::stat(dir.Path("kat.dat").c_str(), &before), 0);
  const TRunResult run = RunCommand(dir, {"scan", "-r", "--update", "disk", "kat.dat"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Err,
            "vestilon: scan: 0 added, 0 removed, 0 changed\n"
            "vestilon: scan: 4 recorded, 0 skipped\n");
  EXPECT_EQ(dir.Read("kat.dat"), reordered);
  struct stat after {};
  ASSERT_EQ(::stat(dir.Path("kat.dat").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the catalogue was replaced";
}

bool HasTool(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// An image or archive is catalogued as the folder it was made of, with the dates it keeps,
// whatever its format: made here by the tools people make them with.
TEST(ScanCommand, CataloguesImagesAndArchivesAsTheirFolders) {
  const std::vector<std::string> tools = {"xorriso", "zip", "tar",  "7z",   "cpio",
                                          "gzip",    "xz",  "zstd", "bzip2"};
  for (const std::string& tool : tools) {
    if (!HasTool(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  TTempDir dir;
  for (const char* folder : {"disk", "disk/sub"}) {
    ASSERT_EQ(::mkdir(dir.Path(folder).c_str(), 0755), 0);
  }
  MakeFile(dir, "disk/README", 3);
  MakeFile(dir, "disk/old.txt", 2);
  MakeFile(dir, "disk/long.name.txt", 1);
  MakeFile(dir, "disk/sub/файл.txt", 4);
  SetModified(dir.Path("disk/old.txt"), 4, 3, 1995);
  // Names are read in the locale's charset, as the folder's are: each format is held against
  // the folder itself, scanned in the same locale (in C, the UTF-8 bytes as they stand).
  const std::string top = Made("README", "", 3) + RecordBytes("old", "txt", 4, 3, 1995, 2);
  std::map<std::string, std::vector<std::string>> expected = {
      {"C.UTF-8", SortedRecords(top + Made(Cp("файл"), "txt", 4))},
      {"C", SortedRecords(top + Made("файл", "txt", 4))}};
  // The folder's extension: every file with its path, size and time, which every image of it
  // keeps too (its paths under the image's top folder, where it has one).
  std::map<std::string, std::vector<std::string>> entries;
  for (const char* locale : {"C.UTF-8", "C"}) {
    const TRunResult folder = RunCommand(dir, {"scan", "-r", "disk", "disk.dat"}, locale);
    ASSERT_EQ(folder.Status, 0) << folder.Err;
    ASSERT_EQ(SortedRecords(dir.Read("disk.dat")), expected[locale]) << locale;
    entries[locale] = SortedEntryLines(ReadExtensionFile(dir.Path("disk.dat.vxt")));
    ASSERT_EQ(entries[locale].size(), 4u) << locale;
    ::unlink(dir.Path("disk.dat").c_str());
  }
  // The lines of an image's extension with its top folder "disk/", where it keeps one, taken
  // off each path.
  const auto within_disk = [](std::vector<std::string> lines) {
    for (std::string& line : lines) {
      if (line.rfind("disk/", 0) == 0) line.erase(0, 5);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  TRunResult run;
  const struct {
    const char* Image;
    const char* Make;
  } rows[] = {
      {"disk.iso", "xorriso -as mkisofs -quiet -J -R -o disk.iso disk"},
      {"disk.zip", "zip -qr disk.zip disk"},
      {"disk.tar", "tar cf disk.tar disk"},
      {"disk.tgz", "tar czf disk.tgz disk"},
      {"disk.txz", "tar cJf disk.txz disk"},
      {"disk.tzst", "tar --zstd -cf disk.tzst disk"},
      {"disk.tbz", "tar cjf disk.tbz disk"},
      {"disk.7z", "7z a -bd -bso0 disk.7z disk"},
      {"disk.cpio", "find disk | cpio -o --quiet > disk.cpio"},
  };
  for (const auto& row : rows) {
    ASSERT_EQ(std::system(("cd '" + dir.Root + "' && " + row.Make).c_str()), 0) << row.Make;
    const std::string catalogue = std::string(row.Image) + ".dat";
    // In the C locale, names an archive keeps as bytes are taken as they stand, as a folder's.
    const std::string image = row.Image;
    const bool as_bytes =
        image.find(".t") != std::string::npos || image.find(".cpio") != std::string::npos;
    for (const char* locale : {"C.UTF-8", "C"}) {
      if (std::string(locale) == "C" && !as_bytes) continue;
      run = RunCommand(dir, {"scan", "-r", row.Image, catalogue}, locale);
      EXPECT_EQ(run.Status, 0) << row.Image << " " << locale << ": " << run.Err;
      EXPECT_EQ(run.Err,
                "vestilon: scan: 3 recorded, 1 skipped (1 name not 8.3), 1 kept in the extension "
                "only\n")
          << row.Image << " " << locale;
      EXPECT_EQ(SortedRecords(dir.Read(catalogue)), expected[locale]) << row.Image << " " << locale;
      const TExtensionFile extension = ReadExtensionFile(dir.Path(catalogue + ".vxt"));
      EXPECT_TRUE(IsInStep(extension, dir.Read(catalogue))) << row.Image << " " << locale;
      EXPECT_EQ(within_disk(SortedEntryLines(extension)), entries[locale])
          << row.Image << " " << locale;
      ::unlink(dir.Path(catalogue).c_str());
    }
  }
  // Without -r only the image's top folder counts, as for a folder.
  run = RunCommand(dir, {"scan", "disk.iso", "top.dat"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(SortedRecords(dir.Read("top.dat")), SortedRecords(top));
  // --archives: the members of images in a folder, beside the image's own record.
  ASSERT_EQ(::mkdir(dir.Path("drawer").c_str(), 0755), 0);
  ASSERT_EQ(::rename(dir.Path("disk.zip").c_str(), dir.Path("drawer/disk.zip").c_str()), 0);
  SetModified(dir.Path("drawer/disk.zip"), 5, 6, 2007);
  const std::string zip =
      RecordBytes("disk", "zip", 5, 6, 2007, static_cast<int>(dir.Read("drawer/disk.zip").size()));
  run = RunCommand(dir, {"scan", "-r", "--archives", "drawer", "drawer.dat"}, "C.UTF-8");
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(SortedRecords(dir.Read("drawer.dat")),
            SortedRecords(zip + top + Made(Cp("файл"), "txt", 4)));
  // Its members in the extension under the zip's own path in the folder.
  std::vector<std::string> in_drawer = {"disk.zip " +
                                        std::to_string(dir.Read("drawer/disk.zip").size()) + " " +
                                        std::to_string(NoonOf(5, 6, 2007)) + " record"};
  for (const std::string& line : entries["C.UTF-8"]) in_drawer.push_back("disk.zip/disk/" + line);
  std::sort(in_drawer.begin(), in_drawer.end());
  EXPECT_EQ(SortedEntryLines(ReadExtensionFile(dir.Path("drawer.dat.vxt"))), in_drawer);
  run = RunCommand(dir, {"scan", "-r", "drawer", "plain.dat"});
  EXPECT_EQ(dir.Read("plain.dat"), zip);
}

// A zip is held against its central directory: every way the usual tools write one (deflated
// or stored, with data descriptors or without, Zip64, written to a pipe, after other bytes, with
// a long comment, empty, or of one empty folder) still reads whole, with every record.
TEST(ScanCommand, ReadsTheZipsOfEveryToolWhole) {
  for (const char* tool : {"zip", "python3", "7z", "bsdtar"}) {
    if (!HasTool(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  TTempDir dir;
  for (const char* folder : {"disk", "disk/sub", "disk/none"}) {
    ASSERT_EQ(::mkdir(dir.Path(folder).c_str(), 0755), 0);
  }
  std::string noise(20000, '\0');
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 7919 >> 5);
  dir.Write("disk/noise.bin", noise);
  MakeFile(dir, "disk/a.txt", 3000);
  MakeFile(dir, "disk/empty.txt", 0);
  MakeFile(dir, "disk/sub/c.txt", 5);
  ASSERT_EQ(std::system(
                ("cd '" + dir.Root + "' && touch -d '2003-02-01 12:00' disk/* disk/sub/*").c_str()),
            0);
  const std::string a = Made("a", "txt", 3000);
  const std::string all = a + Made("empty", "txt", 0) + Made("noise", "bin", 20000) +
                          Made("c", "txt", 5);  // disk/sub/c.txt
  TRunResult run = RunCommand(dir, {"scan", "-r", "disk", "disk.dat"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  ASSERT_EQ(SortedRecords(dir.Read("disk.dat")), SortedRecords(all));
  // Python's zipfile, writing to a stream it cannot seek, puts each size in a data descriptor.
  const std::string python =
      "import os, sys, zipfile\n"
      "class Pipe:\n"
      "    def __init__(self, out): self.out = out\n"
      "    def write(self, data): return self.out.write(data)\n"
      "    def flush(self): self.out.flush()\n"
      "def made(target, method):\n"
      "    with zipfile.ZipFile(target, 'w', method) as z:\n"
      "        for top, folders, files in os.walk('disk'):\n"
      "            z.write(top)\n"
      "            for name in files: z.write(os.path.join(top, name))\n"
      "made('py.zip', zipfile.ZIP_DEFLATED)\n"
      "made('py0.zip', zipfile.ZIP_STORED)\n"
      "with open('pipe-py.zip', 'wb') as out: made(Pipe(out), zipfile.ZIP_DEFLATED)\n"
      "zipfile.ZipFile('empty.zip', 'w').close()\n"
      "with zipfile.ZipFile('folder.zip', 'w') as z: z.write('disk/none')\n"
      "with zipfile.ZipFile('comment.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    z.write('disk/a.txt')\n"
      "    z.comment = b'c' * 20000\n";
  dir.Write("make.py", python);
  ASSERT_EQ(std::system(("cd '" + dir.Root + "' && python3 make.py").c_str()), 0);
  const struct {
    const char* Zip;
    const char* Make;  // empty: made by make.py
    std::string Records;
  } rows[] = {
      {"info.zip", "zip -qr info.zip disk", all},
      {"info0.zip", "zip -qr0 info0.zip disk", all},
      {"pipe.zip", "zip -qr - disk > pipe.zip", all},
      {"zip64.zip", "zip -qr -fz zip64.zip disk", all},
      {"after.zip", "{ printf 'a program before the zip'; cat info.zip; } > after.zip", all},
      {"7z.zip", "7z a -bd -bso0 -tzip 7z.zip disk", all},
      {"7z0.zip", "7z a -bd -bso0 -tzip -mx0 7z0.zip disk", all},
      {"bsd.zip", "bsdtar --format zip -cf bsd.zip disk", all},
      {"bsd0.zip", "bsdtar --format zip --options zip:compression=store -cf bsd0.zip disk", all},
      {"bsd64.zip", "bsdtar --format zip --options zip:zip64 -cf bsd64.zip disk", all},
      {"pipe-bsd.zip", "bsdtar --format zip -cf - disk > pipe-bsd.zip", all},
      {"py.zip", "", all},
      {"py0.zip", "", all},
      {"pipe-py.zip", "", all},
      {"comment.zip", "", a},
      {"empty.zip", "", ""},
      {"folder.zip", "", ""},
  };
  for (const auto& row : rows) {
    if (*row.Make != 0) {
      ASSERT_EQ(std::system(("cd '" + dir.Root + "' && " + row.Make).c_str()), 0) << row.Make;
    }
    const std::string catalogue = std::string(row.Zip) + ".dat";
    run = RunCommand(dir, {"scan", "-r", row.Zip, catalogue});
    EXPECT_EQ(run.Status, 0) << row.Zip;
    EXPECT_EQ(run.Err, "vestilon: scan: " + std::to_string(row.Records.size() / 20) +
                           " recorded, 0 skipped\n")
        << row.Zip;
    EXPECT_EQ(SortedRecords(dir.Read(catalogue)), SortedRecords(row.Records)) << row.Zip;
  }
}

// libarchive, with the libraries it brings, is loaded only by a scan that meets a file to read
// as an image or archive: the dialogue and every other command start without it.
TEST(ScanCommand, LoadsTheArchiveLibraryOnlyForAnArchive) {
  if (std::getenv("VESTILON_TEST_WRAPPER") != nullptr) {
    GTEST_SKIP() << "the loader's log would be the tool's";
  }
  TTempDir dir;
  ASSERT_EQ(::mkdir(dir.Path("disk").c_str(), 0755), 0);
  MakeFile(dir, "disk/a.txt", 1);
  dir.Write("empty.dat", "");
  const auto loads_archive_library = [&](std::vector<std::string> arguments) {
    TRunOptions options;
    options.Arguments = std::move(arguments);
    options.Environment = {"LD_DEBUG=files"};
    const TRunResult run = RunVestilon(dir.Root, "0\ny\n", options);
    return run.Err.find("libarchive.so") != std::string::npos;
  };
  EXPECT_FALSE(loads_archive_library({}));
  EXPECT_FALSE(loads_archive_library({"list", "empty.dat"}));
  EXPECT_FALSE(loads_archive_library({"scan", "disk", "disk.dat"}));
  EXPECT_TRUE(loads_archive_library({"scan", "--archives", "disk", "archives.dat"}));
}

// A damaged archive is named with the library's reason; the records of the members read before
// the damage are kept, and the exit status says something was missed.
TEST(ScanCommand, KeepsWhatADamagedArchiveHeldBeforeTheDamage) {
  if (!HasTool("zip")) GTEST_SKIP() << "zip is not installed";
  TTempDir dir;
  ASSERT_EQ(::mkdir(dir.Path("disk").c_str(), 0755), 0);
  std::string random(50000, '\0');
  for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>(i * 7919 >> 3);
  for (const char* name : {"disk/a.bin", "disk/b.bin", "disk/c.bin"}) {
    dir.Write(name, random);
    SetModified(dir.Path(name), 1, 2, 2003);
  }
  // Named one by one, the members keep this order (a folder's listing has an order of its own).
  ASSERT_EQ(std::system(
                ("cd '" + dir.Root + "' && zip -q0 disk.zip disk/a.bin disk/b.bin " + "disk/c.bin")
                    .c_str()),
            0);
  const std::string whole = dir.Read("disk.zip");
  dir.Write("cut.zip", whole.substr(0, 60000));  // the second member torn, which has no record
  const TRunResult run = RunCommand(dir, {"scan", "-r", "cut.zip", "cut.dat"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err,
            "vestilon: cut.zip: Truncated ZIP file data\n"
            "vestilon: scan: 1 recorded, 0 skipped, 1 not read\n");
  EXPECT_EQ(dir.Read("cut.dat"), Made("a", "bin", 50000));
}

// A file under three names and one under one: four files, whatever holds them. tar stores the
// data with the first name and the others as links of size 0; cpio's newc format stores it with
// the last name, the earlier ones of size 0; a Rock Ridge ISO gives the later names no size.
TEST(ScanCommand, RecordsEveryNameOfAHardLinkedFileWithItsSizeAndDate) {
  for (const char* tool : {"tar", "bsdtar", "cpio", "xorriso"}) {
    if (!HasTool(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  TTempDir dir;
  ASSERT_EQ(::mkdir(dir.Path("disk").c_str(), 0755), 0);
  MakeFile(dir, "disk/one.bin", 3000);
  MakeFile(dir, "disk/other.txt", 7);
  ASSERT_EQ(::link(dir.Path("disk/one.bin").c_str(), dir.Path("disk/two.bin").c_str()), 0);
  ASSERT_EQ(::link(dir.Path("disk/one.bin").c_str(), dir.Path("disk/three.bin").c_str()), 0);
  ASSERT_EQ(std::system(("cd '" + dir.Root + "' && touch -d '1999-12-31 12:00' disk/one.bin && " +
                         "touch -d '2004-05-06 12:00' disk/other.txt")
                            .c_str()),
            0);
  const std::vector<std::string> expected = SortedRecords(
      RecordBytes("one", "bin", 31, 12, 1999, 3000) +
      RecordBytes("two", "bin", 31, 12, 1999, 3000) +
      RecordBytes("three", "bin", 31, 12, 1999, 3000) + RecordBytes("other", "txt", 6, 5, 2004, 7));
  TRunResult run = RunCommand(dir, {"scan", "disk", "disk.dat"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  ASSERT_EQ(SortedRecords(dir.Read("disk.dat")), expected);
  const struct {
    const char* Image;
    const char* Make;
  } rows[] = {
      {"gnu.tar", "tar cf gnu.tar disk"},
      {"bsd.tar", "bsdtar cf bsd.tar disk"},
      {"newc.cpio", "find disk | cpio -o -H newc --quiet > newc.cpio"},
      {"rock.iso", "xorriso -as mkisofs -quiet -R -o rock.iso disk"},
  };
  for (const auto& row : rows) {
    ASSERT_EQ(std::system(("cd '" + dir.Root + "' && " + row.Make).c_str()), 0) << row.Make;
    const std::string catalogue = std::string(row.Image) + ".dat";
    run = RunCommand(dir, {"scan", "-r", row.Image, catalogue});
    EXPECT_EQ(run.Status, 0) << row.Image << ": " << run.Err;
    EXPECT_EQ(run.Err, "vestilon: scan: 4 recorded, 0 skipped\n") << row.Image;
    EXPECT_EQ(SortedRecords(dir.Read(catalogue)), expected) << row.Image;
  }
}

// Damaged images, each as a failing disk or a cut copy leaves one: the damage is said with the
// library's reason or the check that found it, the exit status is 1, and --update of the whole
// image's catalogue removes nothing (its bytes are as they were).
TEST(ScanCommand, SaysADamagedImageAndUpdateRemovesNothing) {
  for (const char* tool : {"tar", "gzip", "cpio", "xorriso", "zip"}) {
    if (!HasTool(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  TTempDir dir;
  ASSERT_EQ(::mkdir(dir.Path("disk").c_str(), 0755), 0);
  // Of 3000 bytes each: cpio finds the header after a damaged one within the bytes it reads ahead.
  for (const char* name : {"disk/a.txt", "disk/b.txt", "disk/c.txt"}) MakeFile(dir, name, 3000);
  ASSERT_EQ(
      std::system(("cd '" + dir.Root + "' && touch -d '2003-02-01 12:00' disk/* && " +
                   "tar cf disk.tar disk && tar czf disk.tgz disk && " +
                   "find disk | cpio -o -H newc --quiet > disk.cpio && " +
                   "xorriso -as mkisofs -quiet -R -J -o disk.iso disk && zip -qr disk.zip disk")
                      .c_str()),
      0);
  const std::string tar = dir.Read("disk.tar"), tgz = dir.Read("disk.tgz");
  const std::string cpio = dir.Read("disk.cpio"), iso = dir.Read("disk.iso");
  // A zip's local headers, which a reader of its members meets, at odds with its directory: a
  // name changed in the second file's local header (unzip: "mismatching local filename"), and
  // its flags saying that a data descriptor follows its data, which would run into the next
  // member's header (unzip: "overlapped components").
  const std::string zip = dir.Read("disk.zip");
  const std::size_t second = zip.find("disk/b.txt") - 30;
  std::string local_name = zip, overlap = zip;
  local_name[second + 30 + 5] = 'x';
  overlap[second + 6] ^= 0x08;
  // The tar's members: the folder's header, then each file's header and two blocks of data.
  std::string bad_sum = tar;
  bad_sum[512 + 3584 + 100] ^= 1;  // the mode of the second file's header, under its checksum
  const std::size_t last_data = tar.find_last_not_of('\0');
  const std::string at_boundary = tar.substr(0, (last_data / 512 + 1) * 512);
  std::string bad_header = cpio;
  bad_header[cpio.find("070701", 1) + 4] = 'x';  // the second header's magic
  const struct {
    const char* Image;
    std::string Bytes;
    const char* Whole;  // the image the catalogue was made of
    std::string Err;
    std::string Added;  // by --update: a record of a member read that the damage named anew
  } rows[] = {
      {"sum.tar", bad_sum, "disk.tar",
       "vestilon: sum.tar: Damaged tar archive\nvestilon: scan: 2 recorded, 0 skipped, 1 not "
       "read\n",
       ""},
      {"short.tgz", tgz.substr(0, tgz.size() - 3), "disk.tgz",
       // read ahead whole at the opening, where the library fails it with no text of its own
       "vestilon: short.tgz: the image or archive is damaged\n"
       "vestilon: scan: 0 recorded, 0 skipped, 1 not read\n",
       ""},
      {"cut.tar", at_boundary, "disk.tar",
       "vestilon: cut.tar: the archive is cut short: its end marker is missing\n"
       "vestilon: scan: 3 recorded, 0 skipped, 1 not read\n",
       ""},
      {"head.cpio", bad_header, "disk.cpio",
       "vestilon: head.cpio: Skipped 3124 bytes before finding valid header\n"
       "vestilon: scan: 2 recorded, 0 skipped, 1 not read\n",
       ""},
      // No image or archive at all: refused, as any other file that is no folder.
      {"zero.img", std::string(100000, '\0'), "disk.iso", "vestilon: zero.img: Not a directory\n",
       ""},
      {"zero.tar", std::string(10240 * 2, '\0'), "disk.tar",
       "vestilon: zero.tar: Not a directory\n", ""},
      {"start.iso", iso.substr(0, 20000), "disk.iso", "vestilon: start.iso: Not a directory\n", ""},
      {"name.zip", local_name, "disk.zip",
       "vestilon: name.zip: a member's local header names it otherwise than the zip's central "
       "directory\nvestilon: scan: 3 recorded, 0 skipped, 1 not read\n",
       // the second file, read whole under its local header's name: nothing is removed
       RecordBytes("x", "txt", 1, 2, 2003, 3000)},
      {"overlap.zip", overlap, "disk.zip",
       "vestilon: overlap.zip: the zip's members overlap: a member's data runs into the next "
       "member\nvestilon: scan: 3 recorded, 0 skipped, 1 not read\n",
       ""},
  };
  for (const auto& row : rows) {
    dir.Write(row.Image, row.Bytes);
    const std::string made = std::string(row.Image) + ".dat";
    TRunResult run = RunCommand(dir, {"scan", "-r", row.Image, made});
    EXPECT_EQ(run.Status, 1) << row.Image;
    EXPECT_EQ(run.Err, row.Err) << row.Image;
    run = RunCommand(dir, {"scan", "-r", "-q", row.Whole, "kat.dat"});
    ASSERT_EQ(run.Status, 0) << row.Whole << ": " << run.Err;
    const std::string whole = dir.Read("kat.dat");
    ASSERT_EQ(SortedRecords(whole), SortedRecords(Made("a", "txt", 3000) + Made("b", "txt", 3000) +
                                                  Made("c", "txt", 3000)))
        << row.Whole;
    run = RunCommand(dir, {"scan", "-r", "-q", "--update", row.Image, "kat.dat"});
    EXPECT_EQ(run.Status, 1) << row.Image;
    EXPECT_EQ(dir.Read("kat.dat"), whole + row.Added) << row.Image;
    ::unlink(dir.Path("kat.dat").c_str());
    ::unlink(dir.Path("kat.dat.vxt").c_str());
  }
  // A tar of no member, as tar writes one, is an empty archive, and so is the disk it was made
  // of: --update then removes every record, as for an empty folder.
  ASSERT_EQ(std::system(("cd '" + dir.Root + "' && tar cf empty.tar -T /dev/null").c_str()), 0);
  ASSERT_EQ(dir.Read("empty.tar"), std::string(10240, '\0'));
  TRunResult run = RunCommand(dir, {"scan", "empty.tar", "empty.dat"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Err, "vestilon: scan: 0 recorded, 0 skipped\n");
  EXPECT_EQ(dir.Read("empty.dat"), "");
  dir.Write("kat.dat", RecordBytes("a", "txt", 1, 2, 2003, 1000));
  run = RunCommand(dir, {"scan", "--update", "empty.tar", "kat.dat"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(
      run.Err,
      "vestilon: scan: 0 added, 1 removed, 0 changed\nvestilon: scan: 0 recorded, 0 skipped\n");
  EXPECT_EQ(dir.Read("kat.dat"), "");
  // The same zeros under another name are no archive.
  dir.Write("empty.img", std::string(10240, '\0'));
  run = RunCommand(dir, {"scan", "empty.img", "img.dat"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err, "vestilon: empty.img: Not a directory\n");
}

// What is no folder, and a catalogue that is a folder or a FIFO, are refused before anything
// is read, with the error alone: a scan that met no file has nothing to count. No catalogue is
// left behind.
TEST(ScanCommand, RefusesWhatIsNoFolderOrNoCatalogue) {
  const struct {
    std::vector<std::string> arguments;  // after "scan"
    std::string err;
  } cases[] = {
      {{"none", "kat.dat"}, "vestilon: none: No such file or directory\n"},
      {{"file.txt", "kat.dat"}, "vestilon: file.txt: Not a directory\n"},
      {{"disk", "folder"}, "vestilon: folder: Is a directory\n"},
      {{"--append", "disk", "folder"}, "vestilon: folder: Is a directory\n"},
      {{"--update", "disk", "folder"}, "vestilon: folder: Is a directory\n"},
      {{"disk", "fifo"}, "vestilon: fifo: File access denied\n"},
      {{"--append", "disk", "fifo"}, "vestilon: fifo: File access denied\n"},
      {{"--update", "disk", "fifo"}, "vestilon: fifo: File access denied\n"},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    dir.Write("file.txt", "x");
    for (const char* folder : {"disk", "folder"}) {
      ASSERT_EQ(::mkdir(dir.Path(folder).c_str(), 0755), 0);
    }
    MakeFile(dir, "disk/a.txt", 1);
    ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0644), 0);
    std::vector<std::string> arguments = {"scan"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const TRunResult run = RunCommand(dir, arguments);
    EXPECT_EQ(run.Status, 1) << Joined(arguments);
    EXPECT_EQ(run.Err, c.err) << Joined(arguments);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"disk", "fifo", "file.txt", "folder"}))
        << Joined(arguments);
    EXPECT_EQ(TTempDir::ListOf(dir.Path("folder")), std::vector<std::string>{})
        << Joined(arguments);
  }
}

// An append by a command lands whole or not at all: one that fails midway is cut back, and a
// new catalogue appears only with all its records.
TEST(CommandAppends, AreAllOrNothing) {
  TTempDir dir;
  ASSERT_EQ(::mkdir(dir.Path("disk").c_str(), 0755), 0);
  for (int i = 0; i < 200; ++i) MakeFile(dir, "disk/f" + std::to_string(i) + ".txt", 1);
  std::string old;
  for (int i = 0; i < 100; ++i) old += RecordBytes("old", "txt", 1, 2, 2011, i);
  const auto limited = [](std::vector<std::string> arguments, const std::string& limit) {
    TRunOptions options;
    options.Wrapper = {"/usr/bin/prlimit", "--fsize=" + limit, "--"};
    options.Arguments = std::move(arguments);
    return options;
  };
  dir.Write("kat.dat", old);
  // 200 records do not fit under the limit; the first 50 would. (The limit holds for standard
  // error too, a file here: it must leave room for the messages.)
  TRunResult run =
      RunVestilon(dir.Root, "", limited({"scan", "--append", "disk", "kat.dat"}, "3000"));
  EXPECT_EQ(run.Status, 1);
  // The entries of the files found, kept for the extension, do not fit either: that is said
  // against it, and the records are still tried.
  EXPECT_EQ(run.Err,
            "vestilon: kat.dat.vxt: File too large\n"
            "vestilon: kat.dat: nothing added: the catalogue is as it was\n"
            "vestilon: kat.dat: File too large\n"
            "vestilon: scan: 0 recorded, 0 skipped\n");
  EXPECT_EQ(dir.Read("kat.dat"), old);

  run = RunVestilon(dir.Root, "", limited({"scan", "disk", "new.dat"}, "3000"));
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err, "vestilon: new.dat: File too large\nvestilon: scan: 0 recorded, 0 skipped\n");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"disk", "kat.dat"}));

  run = RunCommand(dir, {"scan", "disk", "new.dat"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  std::string all;
  for (int i = 0; i < 200; ++i) all += Made("f" + std::to_string(i), "txt", 1);
  EXPECT_EQ(SortedRecords(dir.Read("new.dat")), SortedRecords(all));
}

// A tree far deeper than the descriptors the process may hold, and than a path may be long, is
// walked whole, without recursion on the stack.
TEST(ScanCommand, WalksATreeDeeperThanItsDescriptorsAndPaths) {
  TTempDir dir;
  struct TRemove {  // a path this deep is beyond what the temporary folder's own removal takes
    std::string Path;
    ~TRemove() { EXPECT_EQ(std::system(("rm -rf '" + Path + "'").c_str()), 0); }
  } remove{dir.Path("disk")};
  int fd = ::open(dir.Root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  const char* name = "disk";
  for (int level = 0; level < 16000; ++level, name = "d") {
    ASSERT_EQ(::mkdirat(fd, name, 0755), 0) << level;
    const int below = ::openat(fd, name, O_RDONLY | O_DIRECTORY);
    ASSERT_GE(below, 0) << level;
    ::close(fd);
    fd = below;
  }
  const timespec noon[2] = {{NoonOf(1, 2, 2003), 0}, {NoonOf(1, 2, 2003), 0}};
  const int file = ::openat(fd, "deep.txt", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, "abc", 3), 3);
  ASSERT_EQ(::futimens(file, noon), 0);
  ::close(file);
  // An archive at the bottom, which --archives opens where its path is far beyond PATH_MAX.
  MakeFile(dir, "inner.txt", 5);
  ASSERT_EQ(
      std::system(("cd '" + dir.Root +
                   "' && touch -d '2003-01-02 12:00' inner.txt && tar -cf inner.tar inner.txt")
                      .c_str()),
      0);
  const std::string tar = dir.Read("inner.tar");
  const int archive = ::openat(fd, "deep.tar", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(archive, 0);
  ASSERT_EQ(::write(archive, tar.data(), tar.size()), static_cast<ssize_t>(tar.size()));
  ASSERT_EQ(::futimens(archive, noon), 0);
  ::close(archive);
  const std::string deep_tar = Made("deep", "tar", static_cast<int>(tar.size()));
  ::close(fd);
  TRunOptions options;
  options.Wrapper = {"/usr/bin/prlimit", "--nofile=64", "--"};
  options.Arguments = {"scan", "-r", "disk", "kat.dat"};
  options.TimeoutSeconds = 120;
  TRunResult run = RunVestilon(dir.Root, "", options);
  EXPECT_EQ(run.Status, 0) << run.Err.substr(0, 300);
  EXPECT_EQ(run.Err, "vestilon: scan: 2 recorded, 0 skipped\n");
  EXPECT_EQ(dir.Read("kat.dat"), deep_tar + Made("deep", "txt", 3));
  options.Arguments = {"scan", "-r", "--archives", "disk", "all.dat"};
  run = RunVestilon(dir.Root, "", options);
  EXPECT_EQ(run.Status, 0) << run.Err.substr(run.Err.size() > 300 ? run.Err.size() - 300 : 0);
  EXPECT_EQ(run.Err, "vestilon: scan: 3 recorded, 0 skipped\n");
  // deep.tar, its member, then deep.txt: a folder's names in byte order, an archive's members
  // after it.
  EXPECT_EQ(dir.Read("all.dat"),
            deep_tar + RecordBytes("inner", "txt", 2, 1, 2003, 5) + Made("deep", "txt", 3));
}

// A folder bind-mounted inside itself is a loop: it is named, not entered, and each file is
// recorded once. Where the test may mount (as root).
TEST(ScanCommand, RecordsEachFileOnceInATreeMountedInsideItself) {
  TTempDir dir;
  ASSERT_EQ(::mkdir(dir.Path("disk").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.Path("disk/sub").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.Path("disk/sub/again").c_str(), 0755), 0);
  MakeFile(dir, "disk/a.txt", 1);
  MakeFile(dir, "disk/sub/b.txt", 2);
  const std::string mount =
      "mount --bind '" + dir.Path("disk") + "' '" + dir.Path("disk/sub/again") + "' 2>/dev/null";
  if (::geteuid() != 0 || std::system(mount.c_str()) != 0) {
    GTEST_SKIP() << "no bind mount: this test needs root";
  }
  struct TUnmount {
    std::string Path;
    ~TUnmount() { EXPECT_EQ(std::system(("umount '" + Path + "'").c_str()), 0); }
  } unmount{dir.Path("disk/sub/again")};
  const TRunResult run = RunCommand(dir, {"scan", "--recursive", "disk", "kat.dat"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Err, "vestilon: scan: 2 recorded, 1 skipped (1 a folder met again below itself)\n");
  EXPECT_EQ(dir.Read("kat.dat"), Made("a", "txt", 1) + Made("b", "txt", 2));
}

// A disk image mounted on a folder of the test for as long as it is held, unmounted whatever
// the test's end.
struct TMountedImage {
  std::string Image, Folder;
  bool Mounted = false;
  TMountedImage(std::string image, std::string folder)
      : Image(std::move(image)), Folder(std::move(folder)) {}
  TMountedImage(const TMountedImage&) = delete;
  TMountedImage& operator=(const TMountedImage&) = delete;
  ~TMountedImage() { Unmount(); }
  // Mounts the image on a loop device with these options ("loop", "loop,ro"); false when it
  // cannot (no root, no loop device, no driver for the file system).
  bool Mount(const std::string& options) {
    const std::string mount =
        "mount -o " + options + " '" + Image + "' '" + Folder + "' 2>/dev/null";
    Mounted = std::system(mount.c_str()) == 0;
    return Mounted;
  }
  void Unmount() {
    if (!Mounted) return;
    EXPECT_EQ(std::system(("umount '" + Folder + "'").c_str()), 0);
    Mounted = false;
  }
};

// A FAT disk image, as a floppy holds one, mounted where the test may (as root, with loop
// devices, mkfs.vfat and the kernel's vfat driver): every 8.3 name on it is recorded, with its
// size and the day it was dated.
TEST(ScanCommand, CataloguesAVfatImageCompletely) {
  TTempDir dir;
  const std::string image = dir.Path("floppy.img"), mount = dir.Path("mnt");
  ASSERT_EQ(::mkdir(mount.c_str(), 0755), 0);
  const std::string make =
      "truncate -s 1440K '" + image + "' && mkfs.vfat '" + image + "' >/dev/null 2>&1";
  TMountedImage floppy(image, mount);
  if (::geteuid() != 0 || std::system(make.c_str()) != 0 || !floppy.Mount("loop")) {
    GTEST_SKIP() << "no vfat image: this test needs root, loop devices, mkfs.vfat and the "
                    "kernel's vfat driver";
  }
  for (const char* name : {"README.TXT", "GAME.EXE", "DATA.DAT", "AUTOEXEC.BAT"}) {
    WriteFileBytes(mount + "/" + name, "data");
    SetModified(mount + "/" + name, 1, 2, 2003);
  }
  const TRunResult run = RunCommand(dir, {"scan", "mnt", "floppy.dat"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Err, "vestilon: scan: 4 recorded, 0 skipped\n");
  EXPECT_EQ(SortedRecords(dir.Read("floppy.dat")),
            SortedRecords(Made("README", "TXT", 4) + Made("GAME", "EXE", 4) +
                          Made("DATA", "DAT", 4) + Made("AUTOEXEC", "BAT", 4)));
}

// The output of a shell command run in the folder, or "" when it fails.
std::string OutputOf(const TTempDir& dir, const std::string& command) {
  const std::string out = dir.Path("command.out");
  if (std::system(("cd '" + dir.Root + "' && " + command + " >'" + out + "'").c_str()) != 0) {
    return "";
  }
  return dir.Read("command.out");
}

// One directory block of an ext4 folder damaged, as a failing disk leaves it: its listing
// fails partway ("Bad message"). The folder is named with the reason, the walk goes on to the
// rest of the tree, the exit status is 1, and --update removes no record of the files that are
// still there. On an image made and damaged here, mounted where the test may (as root, with
// loop devices, mkfs.ext4 and debugfs).
TEST(ScanCommand, NamesAFolderWithADamagedBlockAndRemovesNoRecord) {
  TTempDir dir;
  const std::string image = dir.Path("disk.img"), mount = dir.Path("mnt");
  ASSERT_EQ(::mkdir(mount.c_str(), 0755), 0);
  // Blocks of 1 KiB, so that 300 names span several.
  const std::string make = "truncate -s 8M disk.img && mkfs.ext4 -q -b 1024 disk.img";
  TMountedImage disk(image, mount);
  if (::geteuid() != 0 || !HasTool("debugfs") || OutputOf(dir, make + " && echo made") == "" ||
      !disk.Mount("loop")) {
    GTEST_SKIP() << "no ext4 image: this test needs root, loop devices, mkfs.ext4 and debugfs";
  }
  for (const char* folder : {"mnt/tree", "mnt/zzz"}) {
    ASSERT_EQ(::mkdir(dir.Path(folder).c_str(), 0755), 0);
  }
  for (int i = 0; i < 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "mnt/tree/file%04d.txt", i);
    MakeFile(dir, name, static_cast<std::size_t>(i % 50));
  }
  MakeFile(dir, "mnt/zzz/last.txt", 7);  // walked after the damaged folder
  TRunResult run = RunCommand(dir, {"scan", "-r", "mnt", "intact.dat"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  ASSERT_EQ(run.Err, "vestilon: scan: 301 recorded, 0 skipped\n");
  const std::string intact = dir.Read("intact.dat");
  std::string every;  // file0000 to file0299, then zzz/last.txt
  for (int i = 0; i < 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "file%04d", i);
    every += Made(name, "txt", i % 50);
  }
  ASSERT_EQ(intact, every + Made("last", "txt", 7));
  disk.Unmount();

  // The folder grew past a block, so the kernel indexed it: its first block holds the index,
  // each after it a leaf of names. Bytes no leaf holds fail its checksum.
  ASSERT_NE(OutputOf(dir, "debugfs -R 'htree tree' disk.img 2>/dev/null").find("Root node dump"),
            std::string::npos);
  const std::string block = OutputOf(dir, "debugfs -R 'bmap tree 2' disk.img 2>/dev/null");
  ASSERT_NE(block, "");
  {
    const int fd = ::open(image.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string spoilt(1024, '\xAA');
    EXPECT_EQ(::pwrite(fd, spoilt.data(), spoilt.size(), std::stol(block) * 1024),
              static_cast<ssize_t>(spoilt.size()));
    ASSERT_EQ(::close(fd), 0);
  }
  ASSERT_TRUE(disk.Mount("loop,ro,errors=continue"));  // the damage is to be met, not to stop
  ASSERT_NE(std::system(("ls '" + dir.Path("mnt/tree") + "' >/dev/null 2>&1").c_str()), 0);
  const std::string said = "vestilon: mnt/tree: " + std::string(std::strerror(EBADMSG)) + "\n";

  run = RunCommand(dir, {"scan", "-r", "mnt", "new.dat"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err.substr(0, said.size()), said) << run.Err;
  EXPECT_NE(run.Err.find(" recorded, 0 skipped, 1 not read\n"), std::string::npos) << run.Err;
  const std::vector<std::string> found = SortedRecords(dir.Read("new.dat")),
                                 all = SortedRecords(intact);
  EXPECT_LT(found.size(), all.size());
  EXPECT_TRUE(std::includes(all.begin(), all.end(), found.begin(), found.end()));
  EXPECT_EQ(dir.Read("new.dat").substr(dir.Read("new.dat").size() - 20), intact.substr(300 * 20));

  dir.Write("update.dat", intact);
  run = RunCommand(dir, {"scan", "-r", "--update", "mnt", "update.dat"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err.substr(0, said.size()), said) << run.Err;
  EXPECT_NE(run.Err.find("vestilon: scan: 0 added, 0 removed, 0 changed\n"
                         "vestilon: update.dat: no record removed, as not everything could be "
                         "read\n"),
            std::string::npos)
      << run.Err;
  EXPECT_EQ(dir.Read("update.dat"), intact);

  dir.Write("append.dat", intact);
  run = RunCommand(dir, {"scan", "-r", "--append", "mnt", "append.dat"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err.substr(0, said.size()), said) << run.Err;
  EXPECT_EQ(dir.Read("append.dat"), intact + dir.Read("new.dat"));
}

// A folder's listing that fails at its first getdents64 or later (EIO, ENOMEM: injected by
// strace, on the call inside the C library) is no empty folder: it is named with the reason,
// the rest of the tree is walked, and --update removes no record.
TEST(ScanCommand, NamesAFolderWhoseListingFailsAtAnyReadOfIt) {
  const std::string strace = "/usr/bin/strace";
  if (::access(strace.c_str(), X_OK) != 0) GTEST_SKIP() << strace << " is not installed";
  if (std::getenv("VESTILON_TEST_WRAPPER") != nullptr) {
    GTEST_SKIP() << "the calls counted would be the tool's too";
  }
  TTempDir dir;
  for (const char* folder : {"disk", "disk/sub"}) {
    ASSERT_EQ(::mkdir(dir.Path(folder).c_str(), 0755), 0);
  }
  for (int i = 0; i < 20; ++i) {
    const std::string name = "disk/f" + std::to_string(i) + ".txt";
    MakeFile(dir, name, static_cast<std::size_t>(i));
  }
  MakeFile(dir, "disk/sub/inner.txt", 3);
  TRunResult run = RunCommand(dir, {"scan", "-r", "disk", "intact.dat"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const std::string intact = dir.Read("intact.dat");
  std::vector<std::string> names;  // disk's files in byte order: f0, f1, f10, ..., f19, f2, ...
  for (int i = 0; i < 20; ++i) names.push_back("f" + std::to_string(i));
  std::sort(names.begin(), names.end());
  std::string every;
  for (const std::string& name : names) every += Made(name, "txt", std::stoi(name.substr(1)));
  ASSERT_EQ(intact, every + Made("inner", "txt", 3));
  // The folder's first read lists it whole, the second finds its end: disk's, then sub's. The
  // records read before the failure are disk's files (sub, last in byte order, is walked last).
  const struct {
    int Error;
    int Call;
    const char* Folder;
    std::size_t Recorded;  // by a scan into a new catalogue
  } rows[] = {
      {EIO, 1, "disk", 0},      {ENOMEM, 1, "disk", 0},      {EIO, 2, "disk", 21},
      {EIO, 3, "disk/sub", 20}, {ENOMEM, 3, "disk/sub", 20}, {EIO, 4, "disk/sub", 21},
  };
  for (const auto& row : rows) {
    const std::string where = std::string(row.Folder) + ", getdents64 " + std::to_string(row.Call) +
                              ", " + std::strerror(row.Error);
    const std::string said =
        "vestilon: " + std::string(row.Folder) + ": " + std::strerror(row.Error) + "\n";
    TRunOptions options;
    options.Wrapper = {
        strace,
        "-qq",
        "-o",
        "/dev/null",
        "-e",
        "trace=getdents64",
        "-e",
        "inject=getdents64:error=" + std::string(row.Error == EIO ? "EIO" : "ENOMEM") +
            ":when=" + std::to_string(row.Call),
        "--"};
    for (const char* mode : {"", "--update", "--append"}) {
      dir.Write("kat.dat", intact);
      ::unlink(dir.Path("new.dat").c_str());
      const std::string catalogue = *mode == '\0' ? "new.dat" : "kat.dat";
      options.Arguments = {"scan", "-r", "disk", catalogue};
      if (*mode != '\0') options.Arguments.insert(options.Arguments.begin() + 1, mode);
      run = RunVestilon(dir.Root, "", options);
      EXPECT_EQ(run.Status, 1) << where << " " << mode;
      EXPECT_EQ(run.Err.substr(0, said.size()), said) << where << " " << mode << ": " << run.Err;
      EXPECT_NE(run.Err.find(", 1 not read\n"), std::string::npos) << where << ": " << run.Err;
      const std::string now = dir.Read(catalogue);
      const std::string read = intact.substr(0, row.Recorded * 20);
      if (*mode == '\0') {
        EXPECT_EQ(now, read) << where;
      } else if (std::string(mode) == "--update") {
        EXPECT_EQ(now, intact) << where;
      } else {
        EXPECT_EQ(now, intact + read) << where;
      }
    }
  }
}

// scan chooses once where its records go, by what the catalogue's name is and what was asked:
// a name free or a link to nothing is made, --append makes a missing catalogue too, --update
// makes one where there is none to update, and an existing one is refused without either.
TEST(ScanTarget, IsChosenByTheNameAndTheOptions) {
  const std::string record = RecordBytes("a", "txt", 1, 2, 2003, 1);
  const std::string made = "vestilon: scan: 1 recorded, 0 skipped\n";
  const std::string refused =
      "vestilon: kat.dat: the catalogue exists; --append adds the files to it, --update brings "
      "it up to date\n";
  const std::string old = RecordBytes("old", "txt", 1, 1, 2001, 5);
  const struct {
    const char* what;
    std::vector<std::string> options;
    bool link;    // kat.dat a link to target.dat, which does not exist
    bool exists;  // kat.dat holds `old`
    int status;
    std::string err;
    std::string catalogue;  // what target.dat, or kat.dat, holds afterwards
  } cases[] = {
      {"a free name", {}, false, false, 0, made, record},
      {"a free name, --update", {"--update"}, false, false, 0, made, record},
      {"a free name, --append", {"--append"}, false, false, 0, made, record},
      {"a link to nothing", {}, true, false, 0, made, record},
      {"a link to nothing, --update", {"--update"}, true, false, 0, made, record},
      {"a link to nothing, --append", {"--append"}, true, false, 0, made, record},
      {"an existing catalogue", {}, false, true, 1, refused, old},
      {"an existing catalogue, --append", {"--append"}, false, true, 0, made, old + record},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    ASSERT_EQ(::mkdir(dir.Path("disk").c_str(), 0755), 0);
    dir.Write("disk/a.txt", "x");
    SetModified(dir.Path("disk/a.txt"), 1, 2, 2003);
    if (c.link) {
      ASSERT_EQ(::symlink("target.dat", dir.Path("kat.dat").c_str()), 0);
    }
    if (c.exists) dir.Write("kat.dat", old);
    std::vector<std::string> arguments = {"scan"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.insert(arguments.end(), {"disk", "kat.dat"});
    const TRunResult run = RunCommand(dir, arguments);
    EXPECT_EQ(run.Status, c.status) << c.what;
    EXPECT_EQ(run.Err, c.err) << c.what;
    EXPECT_EQ(dir.Read(c.link ? "target.dat" : "kat.dat"), c.catalogue) << c.what;
  }
}

}  // namespace

namespace {

// A camera card, a music folder and a source tree: long Cyrillic and Latin names, files of
// megabytes, and times with nanoseconds, each set here. Each row: its path in the card, its
// size, its time ("2011-02-01 12:00:00.123456789", local), and its record where it has one.
struct TCardFile {
  const char* Path;
  std::size_t Size;
  const char* Time;
  const char* Name;  // of its record, in UTF-8; nullptr for a file kept in the extension only
  const char* Ext;
};
const TCardFile kCard[] = {
    {"DCIM/100CANON/IMG_0001.JPG", 3 << 20, "2011-02-01 12:00:00.250000000", nullptr, nullptr},
    {"DCIM/100CANON/IMG_0002.JPG", (5 << 20) / 2, "2011-02-01 12:00:01", nullptr, nullptr},
    {"DCIM/100CANON/IMG_0003.JPG", 60000, "2011-02-01 12:00:02.000000001", "IMG_0003", "JPG"},
    {"README", 12, "2012-03-04 12:00:00", "README", ""},
    {"src/A rather long Latin name of a source file.cpp", 100, "2013-01-02 12:00:00.5", nullptr,
     nullptr},
    {"src/main.cpp", 70000, "2013-01-02 12:00:00", nullptr, nullptr},
    {"src/util.h", 700, "2013-01-02 12:00:00.999999999", "util", "h"},
    {"Музыка/Кино — Группа крови (1988)/01 Группа крови.mp3", 5000000, "1988-01-05 12:00:00",
     nullptr, nullptr},
    {"Музыка/Кино — Группа крови (1988)/ОБЛОЖКА.JPG", 30000, "1988-01-05 12:00:00", "ОБЛОЖКА",
     "JPG"},
};

// The card in `dir`/card, and the records a scan of it makes, in the walk's order (the bytes of
// the names).
std::string MakeCard(const TTempDir& dir) {
  std::string records;
  for (const TCardFile& file : kCard) {
    const std::string path = dir.Path("card/" + std::string(file.Path));
    EXPECT_EQ(std::system(("mkdir -p \"$(dirname '" + path + "')\"").c_str()), 0);
    std::string bytes(file.Size, '\0');
    for (std::size_t i = 0; i < bytes.size(); i += 4096) bytes[i] = static_cast<char>(i >> 12);
    WriteFileBytes(path, bytes);
    EXPECT_EQ(std::system(("touch -d '" + std::string(file.Time) + "' '" + path + "'").c_str()), 0);
    if (file.Name == nullptr) continue;
    struct stat status;
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    std::tm day{};
    localtime_r(&status.st_mtime, &day);
    records += RecordBytes(Cp(file.Name), file.Ext, day.tm_mday, day.tm_mon + 1, day.tm_year + 1900,
                           static_cast<int>(file.Size));
  }
  return records;
}

// Each file of the card as SortedEntryLines gives it, under `prefix`.
std::vector<std::string> CardLines(const TTempDir& dir, const std::string& prefix) {
  std::vector<std::string> lines;
  for (const TCardFile& file : kCard) {
    struct stat status;
    EXPECT_EQ(::stat(dir.Path("card/" + std::string(file.Path)).c_str(), &status), 0);
    std::string line = prefix + file.Path + " " + std::to_string(file.Size) + " " +
                       std::to_string(status.st_mtim.tv_sec);
    if (status.st_mtim.tv_nsec != 0) {
      char nanoseconds[16];
      std::snprintf(nanoseconds, sizeof nanoseconds, ".%09ld", status.st_mtim.tv_nsec);
      line += nanoseconds;
    }
    lines.push_back(line + (file.Name != nullptr ? " record" : " -"));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace

// Every file of the card has its entry, with its path, whole name, exact size and time; the
// records are what they always were, each entry with a record naming its own; the last line
// counts the files kept in the extension only.
TEST(ScanExtension, KeepsEveryFileOfACardWithItsPathSizeAndTime) {
  TTempDir dir;
  const std::string records = MakeCard(dir);
  const TRunResult run = RunCommand(dir, {"scan", "-r", "card", "card.dat"}, "C.UTF-8");
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Err,
            "vestilon: scan: 4 recorded, 5 skipped (2 name not 8.3, 3 size over 65535), 5 kept in "
            "the extension only\n");
  ASSERT_EQ(dir.Read("card.dat"), records);
  const TExtensionFile extension = ReadExtensionFile(dir.Path("card.dat.vxt"));
  EXPECT_EQ(extension.Header.Charset, "UTF-8");
  EXPECT_EQ(extension.Header.Root, "card");
  EXPECT_EQ(extension.Header.BoundLength, records.size());
  EXPECT_TRUE(IsInStep(extension, records));
  EXPECT_EQ(SortedEntryLines(extension), CardLines(dir, ""));
  // In the walk's order, the records numbered from 1 as the catalogue holds them; the names as
  // the file system gives them, none flagged.
  std::vector<std::string> walked;
  std::uint64_t number = 0;
  for (const TExtensionEntry& entry : extension.Entries) {
    walked.push_back(entry.Path);
    EXPECT_FALSE(entry.Utf8Name) << entry.Path;
    if (entry.HasRecord) {
      EXPECT_EQ(entry.Record, ++number) << entry.Path;
    }
  }
  std::vector<std::string> paths;
  for (const TCardFile& file : kCard) paths.push_back(file.Path);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(walked, paths);
  EXPECT_EQ(ExtensionName(extension.Entries.back().Path), "ОБЛОЖКА.JPG");
}

// --no-extension writes the catalogue alone, byte for byte the one written with its extension,
// and the last line as it always was; --update with --no-extension writes no extension and
// leaves the one beside it as it is (--append keeps it in step: PairChangesTest).
TEST(ScanExtension, IsLeftOutOnlyWhenAskedAndByRescans) {
  TTempDir dir;
  const std::string records = MakeCard(dir);
  TRunResult run =
      RunCommand(dir, {"scan", "-r", "--no-extension", "card", "alone.dat"}, "C.UTF-8");
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Err, "vestilon: scan: 4 recorded, 5 skipped (2 name not 8.3, 3 size over 65535)\n");
  EXPECT_EQ(dir.Read("alone.dat"), records);
  EXPECT_FALSE(dir.Exists("alone.dat.vxt"));
  run = RunCommand(dir, {"scan", "-r", "card", "kat.dat"}, "C.UTF-8");
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(dir.Read("kat.dat"), dir.Read("alone.dat"));
  const std::string extension = dir.Read("kat.dat.vxt");
  {
    run =
        RunCommand(dir, {"scan", "-r", "--update", "--no-extension", "card", "kat.dat"}, "C.UTF-8");
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err.find("extension"), std::string::npos) << run.Err;
    EXPECT_EQ(dir.Read("kat.dat.vxt"), extension);
  }
  // Nothing changed on the card: the catalogue is left as it is, and its extension in step.
  EXPECT_EQ(dir.Read("kat.dat"), records);
  EXPECT_TRUE(IsInStep(ReadExtensionFile(dir.Path("kat.dat.vxt")), records));
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"alone.dat", "card", "kat.dat", "kat.dat.vxt"}));
}

// The card changed after its scan: a file moved, one changed in size (its record too), one
// grown past a record's size, one grown in the extension only, one new, one gone.
void ChangeCard(const TTempDir& dir) {
  const auto card = [&](const std::string& path) { return dir.Path("card/" + path); };
  ASSERT_EQ(::rename(card("README").c_str(), card("src/README").c_str()), 0);
  WriteFileBytes(card("src/util.h"), std::string(800, 'u'));
  WriteFileBytes(card("DCIM/100CANON/IMG_0003.JPG"), std::string(70000, 'j'));
  WriteFileBytes(card("src/main.cpp"), std::string(71000, 'm'));
  WriteFileBytes(card("src/Новый модуль с длинным именем.cpp"), std::string(90, 'n'));
  ASSERT_EQ(::unlink(card("DCIM/100CANON/IMG_0002.JPG").c_str()), 0);
  for (const char* path : {"src/util.h", "DCIM/100CANON/IMG_0003.JPG", "src/main.cpp",
                           "src/Новый модуль с длинным именем.cpp"}) {
    ASSERT_EQ(std::system(("touch -d '2014-05-06 07:08:09' '" + card(path) + "'").c_str()), 0);
  }
}

// scan --update pairs the card's files with the old ones by path: a moved file is removed and
// added, a file at its path changed; the catalogue's records are those of the old in their
// places, the new at the end, and the extension beside it is in step with them, an entry for
// every file the rescan met and none for a file gone.
TEST(ScanExtension, UpdateKeepsTheExtensionInStepAndPairsByPath) {
  TTempDir dir;
  MakeCard(dir);
  TRunResult run = RunCommand(dir, {"scan", "-r", "card", "kat.dat"}, "C.UTF-8");
  ASSERT_EQ(run.Status, 0) << run.Err;
  ChangeCard(dir);
  run = RunCommand(dir, {"scan", "-r", "-q", "card", "fresh.dat"}, "C.UTF-8");
  ASSERT_EQ(run.Status, 0) << run.Err;
  run = RunCommand(dir, {"scan", "-r", "-v", "--update", "card", "kat.dat"}, "C.UTF-8");
  EXPECT_EQ(run.Status, 0) << run.Err;
  const std::string said = run.Err.substr(run.Err.find("vestilon: added"));
  EXPECT_EQ(said,
            "vestilon: added: README.\n"
            "vestilon: removed: IMG_0003.JPG\n"
            "vestilon: removed: README.\n"
            "vestilon: changed: util.h\n"
            "vestilon: scan: 1 added, 2 removed, 1 changed\n"
            "vestilon: scan: 3 recorded, 6 skipped (3 name not 8.3, 3 size over 65535), "
            "6 kept in the extension only\n");
  const std::string records = dir.Read("kat.dat");
  const TExtensionFile extension = ReadExtensionFile(dir.Path("kat.dat.vxt"));
  EXPECT_TRUE(IsInStep(extension, records));
  // Every file of the card as a fresh scan keeps it, each with its record or without.
  EXPECT_EQ(SortedEntryLines(extension),
            SortedEntryLines(ReadExtensionFile(dir.Path("fresh.dat.vxt"))));
  // The old records in their places, the changed one as it is now, the moved one at the end;
  // each file kept in the extension only after the file with a record the walk met before it.
  run = RunCommand(dir, {"list", "kat.dat"}, "C.UTF-8");
  EXPECT_EQ(run.Out,
            "  -) IMG_0001.JPG 01.02.2011 3072.00 Kb\n"
            "  -) IMG_0003.JPG 06.05.2014 68.36 Kb\n"
            "  -) A rather long Latin name of a source file.cpp 02.01.2013   100  b\n"
            "  1) util.h       06.05.2014   800  b\n"
            "  -) Новый модуль с длинным именем.cpp 06.05.2014    90  b\n"
            "  -) 01 Группа крови.mp3 05.01.1988 4882.81 Kb\n"
            "  2) ОБЛОЖКА.JPG  05.01.1988 29.30 Kb\n"
            "  3) README.      04.03.2012    12  b\n"
            "  -) main.cpp     06.05.2014 69.34 Kb\n");
  // Nothing left to update: the same bytes again.
  run = RunCommand(dir, {"scan", "-r", "--update", "card", "kat.dat"}, "C.UTF-8");
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(dir.Read("kat.dat"), records);
  EXPECT_TRUE(IsInStep(ReadExtensionFile(dir.Path("kat.dat.vxt")), records));
}

// A tree whose files kept in the extension only lie between the files with records, in each
// folder: the walk meets a/Long name one.txt, a/one.txt, b/big.bin, b/two.txt, c/three.txt,
// c/Последний длинный.txt.
void MakeMixedTree(const TTempDir& dir) {
  for (const char* folder : {"disk", "disk/a", "disk/b", "disk/c"}) {
    ASSERT_EQ(::mkdir(dir.Path(folder).c_str(), 0755), 0);
  }
  const std::pair<const char*, std::size_t> files[] = {
      {"a/Long name one.txt", 20}, {"a/one.txt", 10},   {"b/big.bin", 70000},
      {"b/two.txt", 30},           {"c/three.txt", 40}, {"c/Последний длинный.txt", 50}};
  for (const auto& [name, size] : files) MakeFile(dir, "disk/" + std::string(name), size);
}

// The file's mtime and inode, which a rewrite changes.
std::pair<std::int64_t, ino_t> StampOf(const TTempDir& dir, const std::string& name) {
  struct stat status {};
  EXPECT_EQ(::stat(dir.Path(name).c_str(), &status), 0) << name;
  return {status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec, status.st_ino};
}

// scan --update writes every entry where the walk met its file, as a new scan does: a record
// changed in its place gives the very extension a fresh scan of the tree writes, byte for byte;
// a record added goes to the end, and the files kept in the extension only stay after the
// file with a record the walk met before them. An update that changes nothing writes neither
// file: their bytes, inodes and times stay, and the summary says what it always said.
TEST(ScanExtension, UpdateWritesTheEntriesInTheWalksOrder) {
  TTempDir dir;
  MakeMixedTree(dir);
  TRunResult run = RunCommand(dir, {"scan", "-r", "-q", "disk", "kat.dat"}, "C.UTF-8");
  ASSERT_EQ(run.Status, 0) << run.Err;
  MakeFile(dir, "disk/b/two.txt", 35);
  run = RunCommand(dir, {"scan", "-r", "-q", "--update", "disk", "kat.dat"}, "C.UTF-8");
  ASSERT_EQ(run.Status, 0) << run.Err;
  run = RunCommand(dir, {"scan", "-r", "-q", "disk", "fresh.dat"}, "C.UTF-8");
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(dir.Read("kat.dat"), dir.Read("fresh.dat"));
  EXPECT_EQ(dir.Read("kat.dat.vxt"), dir.Read("fresh.dat.vxt"));

  MakeFile(dir, "disk/a/new.txt", 5);
  run = RunCommand(dir, {"scan", "-r", "--update", "disk", "kat.dat"}, "C.UTF-8");
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(IsInStep(ReadExtensionFile(dir.Path("kat.dat.vxt")), dir.Read("kat.dat")));
  run = RunCommand(dir, {"list", "--long", "kat.dat"}, "C.UTF-8");
  EXPECT_EQ(run.Out,
            "  -) Long name one.txt 01.02.2003    20  b a/Long name one.txt\n"
            "  1) one.txt      01.02.2003    10  b a/one.txt\n"
            "  -) big.bin      01.02.2003 68.36 Kb b/big.bin\n"
            "  2) two.txt      01.02.2003    35  b b/two.txt\n"
            "  3) three.txt    01.02.2003    40  b c/three.txt\n"
            "  -) Последний длинный.txt 01.02.2003    50  b c/Последний длинный.txt\n"
            "  4) new.txt      01.02.2003     5  b a/new.txt\n");

  for (const char* name : {"kat.dat", "kat.dat.vxt"}) {
    ASSERT_EQ(std::system(("touch -d '2001-02-03 04:05:06' '" + dir.Path(name) + "'").c_str()), 0);
  }
  const std::string records = dir.Read("kat.dat"), extension = dir.Read("kat.dat.vxt");
  const auto catalogueStamp = StampOf(dir, "kat.dat"), extensionStamp = StampOf(dir, "kat.dat.vxt");
  run = RunCommand(dir, {"scan", "-r", "--update", "disk", "kat.dat"}, "C.UTF-8");
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Err,
            "vestilon: scan: 0 added, 0 removed, 0 changed\n"
            "vestilon: scan: 4 recorded, 3 skipped (2 name not 8.3, 1 size over 65535), 3 kept in "
            "the extension only\n");
  EXPECT_EQ(dir.Read("kat.dat"), records);
  EXPECT_EQ(dir.Read("kat.dat.vxt"), extension);
  EXPECT_EQ(StampOf(dir, "kat.dat"), catalogueStamp);
  EXPECT_EQ(StampOf(dir, "kat.dat.vxt"), extensionStamp) << "the extension was rewritten";
}

// scan --append from another folder: the files appended have their paths within that folder,
// which the extension keeps among its roots, the first scan's staying its header's root; list
// --long shows each path after its own root, a deletion keeps each entry's root, and a rescan
// of one folder leaves its files alone, shown within it as before.
TEST(ScanExtension, AnAppendFromAnotherFolderKeepsEachPathsRoot) {
  TTempDir dir;
  for (const char* folder : {"photos", "photos/DCIM", "music", "music/Album"}) {
    ASSERT_EQ(::mkdir(dir.Path(folder).c_str(), 0755), 0);
  }
  const std::pair<const char*, std::size_t> files[] = {{"photos/DCIM/a.jpg", 5},
                                                       {"photos/DCIM/Big photo.jpg", 70000},
                                                       {"music/Album/01 Long song title.mp3", 7},
                                                       {"music/Album/b.txt", 9}};
  for (const auto& [name, size] : files) MakeFile(dir, name, size);
  TRunResult run = RunCommand(dir, {"scan", "-r", "-q", "photos", "kat.dat"}, "C.UTF-8");
  ASSERT_EQ(run.Status, 0) << run.Err;
  run = RunCommand(dir, {"scan", "-r", "-q", "--append", "music", "kat.dat"}, "C.UTF-8");
  ASSERT_EQ(run.Status, 0) << run.Err;
  const TExtensionFile extension = ReadExtensionFile(dir.Path("kat.dat.vxt"));
  EXPECT_TRUE(IsInStep(extension, dir.Read("kat.dat")));
  EXPECT_EQ(extension.Header.Root, "photos");
  EXPECT_EQ(extension.Header.Roots, std::vector<std::string>{"music"});
  run = RunCommand(dir, {"list", "--long", "kat.dat"}, "C.UTF-8");
  EXPECT_EQ(run.Out,
            "  -) Big photo.jpg 01.02.2003 68.36 Kb photos/DCIM/Big photo.jpg\n"
            "  1) a.jpg        01.02.2003     5  b photos/DCIM/a.jpg\n"
            "  -) 01 Long song title.mp3 01.02.2003     7  b music/Album/01 Long song title.mp3\n"
            "  2) b.txt        01.02.2003     9  b music/Album/b.txt\n");
  run = RunCommand(dir, {"delete", "kat.dat", "1"}, "C.UTF-8");
  ASSERT_EQ(run.Status, 0) << run.Err;
  run = RunCommand(dir, {"list", "--long", "kat.dat"}, "C.UTF-8");
  EXPECT_EQ(run.Out,
            "  -) Big photo.jpg 01.02.2003 68.36 Kb photos/DCIM/Big photo.jpg\n"
            "  -) 01 Long song title.mp3 01.02.2003     7  b music/Album/01 Long song title.mp3\n"
            "  1) b.txt        01.02.2003     9  b music/Album/b.txt\n");
  run = RunCommand(dir, {"scan", "-r", "-q", "--update", "music", "kat.dat"}, "C.UTF-8");
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(ReadExtensionFile(dir.Path("kat.dat.vxt")).Header.Roots.empty());
  run = RunCommand(dir, {"list", "--long", "kat.dat"}, "C.UTF-8");
  EXPECT_EQ(run.Out,
            "  -) 01 Long song title.mp3 01.02.2003     7  b Album/01 Long song title.mp3\n"
            "  1) b.txt        01.02.2003     9  b Album/b.txt\n");
}

// A catalogue without an extension gets one from --update, with the records --no-extension's
// update makes, byte for byte; --no-extension's leaves an extension beside it out of step.
TEST(ScanExtension, UpdateWithoutAnExtensionMakesOne) {
  TTempDir dir;
  MakeCard(dir);
  for (const char* name : {"kat.dat", "alone.dat"}) {
    const TRunResult run =
        RunCommand(dir, {"scan", "-r", "-q", "--no-extension", "card", name}, "C.UTF-8");
    ASSERT_EQ(run.Status, 0) << run.Err;
  }
  ChangeCard(dir);
  TRunResult run = RunCommand(dir, {"scan", "-r", "--update", "card", "kat.dat"}, "C.UTF-8");
  EXPECT_EQ(run.Status, 0) << run.Err;
  const TRunResult alone =
      RunCommand(dir, {"scan", "-r", "--update", "--no-extension", "card", "alone.dat"}, "C.UTF-8");
  EXPECT_EQ(alone.Status, 0) << alone.Err;
  EXPECT_EQ(dir.Read("kat.dat"), dir.Read("alone.dat"));
  EXPECT_FALSE(dir.Exists("alone.dat.vxt"));
  const TExtensionFile extension = ReadExtensionFile(dir.Path("kat.dat.vxt"));
  EXPECT_TRUE(IsInStep(extension, dir.Read("kat.dat")));
  EXPECT_EQ(extension.Entries.size(), 9u);
  // The update without the extension changes the catalogue under it: out of step.
  const std::string before = dir.Read("kat.dat.vxt");
  ASSERT_EQ(::unlink(dir.Path("card/src/util.h").c_str()), 0);
  run = RunCommand(dir, {"scan", "-r", "-q", "--update", "--no-extension", "card", "kat.dat"},
                   "C.UTF-8");
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(dir.Read("kat.dat.vxt"), before);
  EXPECT_FALSE(IsInStep(ReadExtensionFile(dir.Path("kat.dat.vxt")), dir.Read("kat.dat")));
}

// A zip and a tar of the card, scanned as images, give every file the path it has in the card,
// its size and its time (tar's pax format keeps the nanoseconds, a zip whole seconds), and the
// same records; with --archives each member lies under the archive's own path.
TEST(ScanExtension, ArchivesOfACardGiveItsPaths) {
  for (const char* tool : {"zip", "tar"}) {
    if (!HasTool(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  TTempDir dir;
  const std::string records = MakeCard(dir);
  ASSERT_EQ(std::system(("cd '" + dir.Path("card") + "' && zip -qr ../card.zip . && " +
                         "tar --format=pax -cf ../card.tar . && tar --format=gnu -cf ../gnu.tar .")
                            .c_str()),
            0);
  // Whole seconds where the archive keeps no more.
  std::vector<std::string> seconds = CardLines(dir, "");
  for (std::string& line : seconds) {
    const std::size_t dot = line.find('.', line.rfind(' ', line.rfind(' ') - 1));
    if (dot != std::string::npos) line.erase(dot, line.rfind(' ') - dot);
  }
  std::sort(seconds.begin(), seconds.end());
  const struct {
    const char* Image;
    bool Nanoseconds;
  } rows[] = {{"card.zip", false}, {"card.tar", true}, {"gnu.tar", false}};
  for (const auto& row : rows) {
    const std::string catalogue = std::string(row.Image) + ".dat";
    const TRunResult run = RunCommand(dir, {"scan", "-r", row.Image, catalogue}, "C.UTF-8");
    EXPECT_EQ(run.Status, 0) << row.Image << ": " << run.Err;
    EXPECT_EQ(SortedRecords(dir.Read(catalogue)), SortedRecords(records)) << row.Image;
    const TExtensionFile extension = ReadExtensionFile(dir.Path(catalogue + ".vxt"));
    EXPECT_TRUE(IsInStep(extension, dir.Read(catalogue))) << row.Image;
    EXPECT_EQ(SortedEntryLines(extension), row.Nanoseconds ? CardLines(dir, "") : seconds)
        << row.Image;
  }
  ASSERT_EQ(::mkdir(dir.Path("drawer").c_str(), 0755), 0);
  ASSERT_EQ(::rename(dir.Path("card.zip").c_str(), dir.Path("drawer/card.zip").c_str()), 0);
  const TRunResult run =
      RunCommand(dir, {"scan", "-r", "--archives", "drawer", "drawer.dat"}, "C.UTF-8");
  EXPECT_EQ(run.Status, 0) << run.Err;
  std::vector<std::string> lines = SortedEntryLines(ReadExtensionFile(dir.Path("drawer.dat.vxt")));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().rfind("card.zip ", 0), 0u) << lines.front();
  lines.erase(lines.begin());
  std::vector<std::string> in_zip;
  for (const std::string& line : seconds) in_zip.push_back("card.zip/" + line);
  EXPECT_EQ(lines, in_zip);
}
