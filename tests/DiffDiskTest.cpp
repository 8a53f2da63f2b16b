// diff of a catalogue against the disk itself (a folder, an image), on the real binary: the same
// output and exit status as diff against a catalogue just scanned of the disk, and nothing
// written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CommandRuns.h"
#include "Harness.h"

namespace {

bool HasTool(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The disk of the tests: 8.3 files at the top and below, one with a long name and one too large
// for a record (both kept in the extension only), every time fixed.
void MakeDisk(const TTempDir& dir, const std::string& disk) {
  for (const std::string& folder : {disk, disk + "/docs", disk + "/photos"}) {
    ASSERT_EQ(::mkdir(dir.Path(folder).c_str(), 0755), 0);
  }
  dir.Write(disk + "/README.TXT", "read me");
  dir.Write(disk + "/docs/NOTES.TXT", "some notes");
  dir.Write(disk + "/docs/Long name.txt", "a long name");
  dir.Write(disk + "/photos/BIG.JPG", std::string(70000, 'j'));
  for (const char* file :
       {"/README.TXT", "/docs/NOTES.TXT", "/docs/Long name.txt", "/photos/BIG.JPG"}) {
    SetModified(dir.Path(disk + file), 1, 2, 2011);
  }
}

// Every file and folder below `root`: its path, its bytes for a file, its mode and its
// modification time to the nanosecond; what a run that writes nothing leaves as it was.
std::vector<std::string> Snapshot(const std::string& root) {
  std::vector<std::string> lines;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    struct stat status;
    if (::lstat(item.path().c_str(), &status) != 0) continue;
    std::string line = item.path().string() + " " + std::to_string(status.st_mode) + " " +
                       std::to_string(status.st_mtim.tv_sec) + "." +
                       std::to_string(status.st_mtim.tv_nsec);
    if (S_ISREG(status.st_mode)) line += " " + ReadFileBytes(item.path().string());
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// `text` with every `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// diff's text lines sorted, each without its record's number ("+   3) " becomes "+ "): the
// walk meets the files in the order the file system lists them, which numbers the records.
std::string Unnumbered(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  for (std::size_t end; (end = out.find('\n', begin)) != std::string::npos; begin = end + 1) {
    const std::string line = out.substr(begin, end - begin);
    const std::size_t close = line.find(") ");
    lines.push_back(line.substr(0, 1) + " " +
                    line.substr(close == std::string::npos ? 1 : close + 2));
  }
  std::sort(lines.begin(), lines.end());
  std::string sorted;
  for (const std::string& line : lines) sorted += line + "\n";
  return sorted;
}

struct TDiskChange {
  const char* Name;
  std::function<void(const TTempDir&)> Make;  // on the disk "disk", after its catalogues
  // The text diff writes against old.dat, with its extension, and against bare.dat, made with
  // --no-extension, as Unnumbered gives it; exit status 1 where it is not empty.
  const char* WithExtension;
  const char* Bare;
};

const TDiskChange kChanges[] = {
    {"equal", [](const TTempDir&) {}, "", ""},
    {"added",
     [](const TTempDir& dir) {
       dir.Write("disk/docs/NEW.TXT", "new");
       SetModified(dir.Path("disk/docs/NEW.TXT"), 3, 4, 2012);
     },
     "+ NEW.TXT      03.04.2012     3  b\n", "+ NEW.TXT      03.04.2012     3  b\n"},
    {"removed", [](const TTempDir& dir) { ::unlink(dir.Path("disk/README.TXT").c_str()); },
     "- README.TXT   01.02.2011     7  b\n", "- README.TXT   01.02.2011     7  b\n"},
    {"changed size",
     [](const TTempDir& dir) {
       dir.Write("disk/docs/NOTES.TXT", "more notes, longer");
       SetModified(dir.Path("disk/docs/NOTES.TXT"), 1, 2, 2011);
     },
     "~ NOTES.TXT    01.02.2011    10  b\n"
     "~ NOTES.TXT    01.02.2011    18  b\n",
     "~ NOTES.TXT    01.02.2011    10  b\n"
     "~ NOTES.TXT    01.02.2011    18  b\n"},
    // Paired by path where both sides have one: moved is removed and added; the records alone
    // hold no path, and the same record is no change.
    {"moved",
     [](const TTempDir& dir) {
       ASSERT_EQ(::rename(dir.Path("disk/docs/NOTES.TXT").c_str(),
                          dir.Path("disk/photos/NOTES.TXT").c_str()),
                 0);
     },
     "+ NOTES.TXT    01.02.2011    10  b\n"
     "- NOTES.TXT    01.02.2011    10  b\n",
     ""},
    {"long name changed",
     [](const TTempDir& dir) {
       dir.Write("disk/docs/Long name.txt", "a long name, longer");
       SetModified(dir.Path("disk/docs/Long name.txt"), 1, 2, 2011);
     },
     "~ Long name.txt 01.02.2011    11  b\n"
     "~ Long name.txt 01.02.2011    19  b\n",
     ""},
};

// diff old.dat disk writes, in every format, what diff old.dat new.dat writes for new.dat just
// scanned of the disk, and exits with its status; so for a catalogue without an extension against
// one scanned without. The run leaves the disk and the catalogues as they were, byte for byte and
// time for time, and makes no file.
TEST(DiffDisk, WritesWhatDiffOfAFreshScanWrites) {
  for (const TDiskChange& change : kChanges) {
    SCOPED_TRACE(change.Name);
    TTempDir dir;
    MakeDisk(dir, "disk");
    ASSERT_EQ(RunCommand(dir, {"scan", "-r", "disk", "old.dat"}).Status, 0);
    ASSERT_EQ(RunCommand(dir, {"scan", "-r", "--no-extension", "disk", "bare.dat"}).Status, 0);
    change.Make(dir);
    const struct {
      const char* Catalogue;
      const char* Expected;
      std::vector<std::string> Scan;  // how its fresh twin is scanned
    } sides[] = {{"old.dat", change.WithExtension, {"scan", "-r", "disk", "new.dat"}},
                 {"bare.dat", change.Bare, {"scan", "-r", "--no-extension", "disk", "new.dat"}}};
    for (const auto& side : sides) {
      SCOPED_TRACE(side.Catalogue);
      const std::vector<std::string> before = Snapshot(dir.Root);
      const TRunResult text = RunCommand(dir, {"diff", side.Catalogue, "disk"});
      EXPECT_EQ(Unnumbered(text.Out), side.Expected);
      EXPECT_EQ(text.Status, *side.Expected == '\0' ? 0 : 1);
      EXPECT_EQ(text.Err, "");
      EXPECT_EQ(Snapshot(dir.Root), before);
      ASSERT_EQ(RunCommand(dir, side.Scan).Status, 0);
      for (const char* format : {"--format=text", "--format=csv", "--format=json"}) {
        SCOPED_TRACE(format);
        const TRunResult disk = RunCommand(dir, {"diff", format, side.Catalogue, "disk"});
        const TRunResult scanned = RunCommand(dir, {"diff", format, side.Catalogue, "new.dat"});
        EXPECT_EQ(disk.Out, Replaced(scanned.Out, "new.dat", "disk"));
        EXPECT_EQ(disk.Status, scanned.Status);
        EXPECT_EQ(disk.Err, scanned.Err);
      }
      ::unlink(dir.Path("new.dat").c_str());
      ::unlink(dir.Path("new.dat.vxt").c_str());
    }
  }
}

// A catalogue kept on its own disk is no file of it, nor is its extension: right after a scan
// into the disk, diff finds no change.
TEST(DiffDisk, PassesOverTheCatalogueOnTheDisk) {
  TTempDir dir;
  MakeDisk(dir, "disk");
  ASSERT_EQ(RunCommand(dir, {"scan", "-r", "disk", "disk/kat.dat"}).Status, 0);
  const TRunResult run = RunCommand(dir, {"diff", "disk/kat.dat", "disk"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, "");
}

// A zip given for NEW is read as scan reads it: against its own catalogue no change; with a file
// more, that file added, as against a catalogue scanned of that zip. The zip is left as it was.
TEST(DiffDisk, ReadsAnImageAsScanDoes) {
  if (!HasTool("zip")) GTEST_SKIP() << "zip is not installed";
  TTempDir dir;
  MakeDisk(dir, "disk");
  const std::string zip = "cd '" + dir.Path("disk") + "' && zip -qrX ../disk.zip .";
  ASSERT_EQ(std::system(zip.c_str()), 0);
  ASSERT_EQ(RunCommand(dir, {"scan", "-r", "disk.zip", "old.dat"}).Status, 0);
  TRunResult run = RunCommand(dir, {"diff", "old.dat", "disk.zip"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, "");
  dir.Write("disk/ADDED.TXT", "added");
  SetModified(dir.Path("disk/ADDED.TXT"), 5, 6, 2013);
  ASSERT_EQ(std::system(zip.c_str()), 0);
  const std::string bytes = dir.Read("disk.zip");
  run = RunCommand(dir, {"diff", "old.dat", "disk.zip"});
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_EQ(Unnumbered(run.Out), "+ ADDED.TXT    05.06.2013     5  b\n");
  EXPECT_EQ(dir.Read("disk.zip"), bytes);
  ASSERT_EQ(RunCommand(dir, {"scan", "-r", "disk.zip", "new.dat"}).Status, 0);
  EXPECT_EQ(Replaced(RunCommand(dir, {"diff", "--format=json", "old.dat", "new.dat"}).Out,
                     "new.dat", "disk.zip"),
            RunCommand(dir, {"diff", "--format=json", "old.dat", "disk.zip"}).Out);
}

// An image on a block device (a loop device here, as a CD in its drive) is read as the image
// file is: no change against the catalogue of the file. As root, where a loop device can be had.
TEST(DiffDisk, ReadsAnImageOnABlockDevice) {
  if (!HasTool("xorriso")) GTEST_SKIP() << "xorriso is not installed";
  if (::geteuid() != 0) GTEST_SKIP() << "a loop device needs root";
  TTempDir dir;
  MakeDisk(dir, "disk");
  const std::string make =
      "cd '" + dir.Root + "' && xorriso -as mkisofs -quiet -R -J -o disk.iso disk 2>/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  ASSERT_EQ(RunCommand(dir, {"scan", "-r", "disk.iso", "iso.dat"}).Status, 0);
  const std::string attach = "losetup -f --show -r '" + dir.Path("disk.iso") + "' > '" +
                             dir.Path("device") + "' 2>/dev/null";
  if (std::system(attach.c_str()) != 0) GTEST_SKIP() << "no loop device could be attached";
  std::string device = dir.Read("device");
  while (!device.empty() && device.back() == '\n') device.pop_back();
  const TRunResult run = RunCommand(dir, {"diff", "iso.dat", device});
  const TRunResult file = RunCommand(dir, {"diff", "--format=csv", "iso.dat", "disk.iso"});
  const TRunResult onDevice = RunCommand(dir, {"diff", "--format=csv", "iso.dat", device});
  EXPECT_EQ(std::system(("losetup -d '" + device + "'").c_str()), 0);
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(onDevice.Out, file.Out);
}

// What cannot be read: a disk that cannot be read at all is named, nothing written, status 2; a
// folder below it is named as scan names it, the changes still written, status 2; a file that
// is neither a catalogue nor an image is refused; a damaged zip is named with the reason, and
// read as far as it can be, as scan reads it. Run as
// an unprivileged user, whom permissions hold.
TEST(DiffDisk, SaysWhatCannotBeRead) {
  TTempDir dir;
  MakeDisk(dir, "disk");
  ASSERT_EQ(RunCommand(dir, {"scan", "-r", "disk", "old.dat"}).Status, 0);
  dir.Write("notes.txt", "neither a catalogue nor an image\n");
  dir.Write("broken.zip", std::string("PK\x03\x04", 4) + std::string(100, 'x'));
  ASSERT_EQ(::chmod(dir.Root.c_str(), 0777), 0);
  const struct {
    const char* Closed;  // a folder made unreadable, or nullptr
    const char* Operand;
    const char* Out;
    const char* Err;
  } rows[] = {
      {"disk", "disk", "", "vestilon: disk: Permission denied\n"},
      {"disk/docs", "disk",
       "- Long name.txt 01.02.2011    11  b\n- NOTES.TXT    01.02.2011    10  b\n",
       "vestilon: disk/docs: Permission denied\n"},
      {nullptr, "notes.txt", "",
       "vestilon: notes.txt: neither a catalogue nor a disk image or an archive\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Operand);
    if (row.Closed != nullptr) {
      ASSERT_EQ(::chmod(dir.Path(row.Closed).c_str(), 0311), 0);
    }
    TRunOptions options;
    options.AsNobody = ::geteuid() == 0;
    options.Arguments = {"diff", "old.dat", row.Operand};
    const TRunResult run = RunVestilon(dir.Root, "", options);
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(Unnumbered(run.Out), row.Out);
    EXPECT_EQ(run.Err, row.Err);
    if (row.Closed != nullptr) {
      ASSERT_EQ(::chmod(dir.Path(row.Closed).c_str(), 0755), 0);
    }
  }
  // As a scan of it would find nothing in it, every file of the catalogue is removed.
  const TRunResult run = RunCommand(dir, {"diff", "old.dat", "broken.zip"});
  EXPECT_EQ(run.Status, 2);
  EXPECT_EQ(Unnumbered(run.Out),
            "- BIG.JPG      01.02.2011 68.36 Kb\n"
            "- Long name.txt 01.02.2011    11  b\n"
            "- NOTES.TXT    01.02.2011    10  b\n"
            "- README.TXT   01.02.2011     7  b\n");
  EXPECT_EQ(run.Err.rfind("vestilon: broken.zip: ", 0), 0u) << run.Err;
}

// Under strace: no file is opened for writing, made, renamed, linked, removed, cut, synced or
// locked for writing while diff reads a disk beside its catalogue.
TEST(DiffDisk, OpensNothingForWriting) {
  if (::access(kStrace, X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  TTempDir dir;
  MakeDisk(dir, "disk");
  ASSERT_EQ(RunCommand(dir, {"scan", "-r", "disk", "old.dat"}).Status, 0);
  dir.Write("disk/NEW.TXT", "new");
  TRunOptions options;
  options.Arguments = {"diff", "old.dat", "disk"};
  TRunResult run;
  const std::vector<TSystemCall> calls = TracedCalls(dir.Root, "", options, run);
  EXPECT_EQ(run.Status, 1) << run.Err;
  ASSERT_FALSE(calls.empty());
  const std::vector<std::string> writing = {
      "creat",    "rename", "renameat",  "renameat2", "link",   "linkat", "unlink",
      "unlinkat", "fsync",  "fdatasync", "ftruncate", "fchmod", "fchown", "pwrite64"};
  for (const TSystemCall& call : calls) {
    if (!call.InFolder) continue;
    EXPECT_EQ(std::find(writing.begin(), writing.end(), call.Name), writing.end()) << call.Line;
    for (const char* flag : {"O_WRONLY", "O_RDWR", "O_CREAT", "LOCK_EX"}) {
      EXPECT_EQ(call.Line.find(flag), std::string::npos) << call.Line;
    }
  }
}

}  // namespace
