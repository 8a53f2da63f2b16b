// How a catalogue ends, on the real binary: the all-zero records a power cut leaves at its end
// are no records to any command or to the dialogue, and the next append writes where they
// begin; a disk image or an archive is no catalogue; a file system that keeps no locks still
// lets a catalogue be read; and a synced append whose close fails is not reported as lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Dialogue.h"
#include "Harness.h"

namespace {

const std::string kZeros = std::string(3 * 20, '\0');  // what a lost append of 3 leaves

// Four records, two of them alike (for dups), and another catalogue that differs from it.
const std::string kBase = kReadme + kAutoexec + RecordBytes("notes", "doc", 3, 4, 2005, 77) +
                          RecordBytes("readme", "txt", 1, 2, 2011, 512);
const std::string kOther = kReadme + kSetup + RecordBytes("notes", "doc", 3, 4, 2005, 78);
const std::string kCards =
    Card("readme.txt", "01.02.2011", "512") + Card("setup.exe", "05.11.2011", "65535");

struct TRow {
  const char* Name;
  std::vector<std::string> Arguments;  // none: the dialogue
  std::string Input;
  bool InPlace = false;  // changes records where they lie, and so keeps what follows them
};

// Every command and dialogue operation that reads or changes kat.dat (and other.dat).
const std::vector<TRow>& Rows() {
  static const std::vector<TRow> rows = {
      {"list", {"list", "kat.dat", "other.dat"}, ""},
      {"list csv", {"list", "--format=csv", "kat.dat"}, ""},
      {"find", {"find", "*", "kat.dat", "other.dat"}, ""},
      {"find json", {"find", "--format=json", "--size=-100", "*", "kat.dat"}, ""},
      {"summary", {"summary", "kat.dat", "other.dat"}, ""},
      {"export", {"export", "kat.dat", "-"}, ""},
      {"export file", {"export", "kat.dat", "out.txt"}, ""},
      {"report", {"report", "kat.dat"}, ""},
      {"dups", {"dups", "kat.dat", "other.dat"}, ""},
      {"diff", {"diff", "kat.dat", "other.dat"}, ""},
      {"add", {"add", "kat.dat", "new.txt", "1.1.2001", "7"}, ""},
      {"delete", {"delete", "kat.dat", "2"}, ""},
      {"delete beyond", {"delete", "kat.dat", "5"}, ""},
      {"delete --match", {"delete", "--match=n*", "kat.dat"}, ""},
      {"import -f", {"import", "--force", "cards.txt", "kat.dat"}, ""},
      {"scan --append", {"scan", "--append", "disk", "kat.dat"}, ""},
      {"scan --update", {"scan", "--update", "disk", "kat.dat"}, ""},
      {"dialogue list", {}, "\n3\nkat.dat\n2\n0\ny\n"},
      {"dialogue append",
       {},
       "\n3\nkat.dat\n1\nnew.txt\n1.1.2001\n7\ny\nnew2.txt\n2.2.2002\n8\nn\n0\ny\n"},
      // Record 5 is asked again: the catalogue has four.
      {"dialogue edit", {}, "\n3\nkat.dat\n4\n5\n2\nn\nn\ny\n99\nn\n0\ny\n", true},
      {"dialogue delete", {}, "\n3\nkat.dat\n5\n5\n4\ny\n0\ny\n"},
      {"dialogue export", {}, "\n3\nkat.dat\n3\nout.txt\n0\ny\n"},
      {"dialogue report", {}, "\n3\nkat.dat\n6\n\n0\ny\n"},
  };
  return rows;
}

// A folder of one file dated 5.11.2011, for the scans.
void MakeDisk(const TTempDir& dir) {
  ASSERT_EQ(::mkdir(dir.Path("disk").c_str(), 0755), 0);
  dir.Write("disk/a.txt", "xyz");
  struct timespec times[2] = {{1320494400, 0}, {1320494400, 0}};  // 5.11.2011, noon UTC
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.Path("disk/a.txt").c_str(), times, 0), 0);
}

struct TOutcome {
  TRunResult Run;
  std::map<std::string, std::string> Files;
};

// Runs the row with kat.dat and other.dat holding `kat` and `other`.
TOutcome RunRow(const TRow& row, const std::string& kat, const std::string& other) {
  TTempDir dir;
  dir.Write("kat.dat", kat);
  dir.Write("other.dat", other);
  dir.Write("cards.txt", kCards);
  MakeDisk(dir);
  TRunOptions options;
  options.Arguments = row.Arguments;
  options.Environment = {"TZ=UTC"};
  TOutcome outcome{RunVestilon(dir.Root, row.Input, options), {}};
  for (const std::string& name : dir.List()) {
    if (name != "disk") outcome.Files[name] = dir.Read(name);
  }
  return outcome;
}

// Trailing all-zero records, alone or before a torn record, change nothing any command or the
// dialogue says, and a change leaves the files it leaves without them: an append writes where
// the zeros began. So too for a catalogue of zeros alone, which is an empty one.
TEST(ZeroTail, IsNoRecordToAnyCommandAndTheNextAppendWritesOverIt) {
  const struct {
    const char* Name;
    std::string Kat, Other;
  } bases[] = {{"records", kBase, kOther}, {"no records", "", ""}};
  const std::string tails[] = {kZeros, kZeros + "\x05torn"};
  for (const auto& base : bases) {
    for (const TRow& row : Rows()) {
      const TOutcome clean = RunRow(row, base.Kat, base.Other);
      ASSERT_NE(clean.Run.Status, -1) << row.Name;
      for (const std::string& tail : tails) {
        const std::string where = std::string(row.Name) + ", " + base.Name + ", a tail of " +
                                  std::to_string(tail.size()) + " bytes";
        const TOutcome zeros = RunRow(row, base.Kat + tail, base.Other + tail);
        EXPECT_EQ(zeros.Run.Status, clean.Run.Status) << where;
        EXPECT_EQ(zeros.Run.Out, clean.Run.Out) << where;
        EXPECT_EQ(zeros.Run.Err, clean.Run.Err) << where;
        for (const auto& [name, bytes] : clean.Files) {
          // A catalogue the row changed is as it is without the tail, unless it was changed in
          // place; one it left keeps its tail.
          const bool catalogue = name == "kat.dat" || name == "other.dat";
          const std::string& old = name == "kat.dat" ? base.Kat : base.Other;
          const std::string expected = !catalogue                    ? bytes
                                       : bytes == old || row.InPlace ? bytes + tail
                                                                     : bytes;
          EXPECT_EQ(zeros.Files.count(name) ? zeros.Files.at(name) : "(missing)", expected)
              << where << ": " << name;
        }
        EXPECT_EQ(zeros.Files.size(), clean.Files.size()) << where;
      }
    }
  }
}

// An all-zero record with records after it is a record like any other, shown and counted.
TEST(ZeroTail, AZeroRecordBeforeTheLastRecordStaysARecord) {
  TTempDir dir;
  const std::string kat = kReadme + std::string(20, '\0') + kSetup;
  dir.Write("kat.dat", kat);
  TRunOptions options;
  options.Arguments = {"list", "kat.dat"};
  TRunResult run = RunVestilon(dir.Root, "", options);
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Out,
            "  1) readme.txt   01.02.2011   512  b\n"
            "  2) .            00.00.0        0  b\n"
            "  3) setup.exe    05.11.2011 64.00 Kb\n");
  options.Arguments = {"add", "kat.dat", "new.txt", "1.1.2001", "7"};
  EXPECT_EQ(RunVestilon(dir.Root, "", options).Status, 0);
  EXPECT_EQ(dir.Read("kat.dat"), kat + RecordBytes("new", "txt", 1, 1, 2001, 7));
}

// check names the zeros at the end, which no command counts, where they lie and how many, and
// the torn record after them; an all-zero record before the last record is named as one.
TEST(ZeroTail, CheckNamesTheZerosAtTheEnd) {
  TTempDir dir;
  dir.Write("one.dat", kReadme + std::string(20, '\0'));
  dir.Write("three.dat", kReadme + kZeros + "abc");
  dir.Write("inside.dat", std::string(20, '\0') + kReadme + kZeros);
  dir.Write("only.dat", kZeros);
  const std::string zero = ": all zero, as a power cut can leave an append\n";
  const struct {
    const char* Name;
    std::string Out;
  } rows[] = {
      {"one.dat", "one.dat: record 2 at byte 20" + zero},
      {"three.dat", "three.dat: records 2 to 4 at byte 20" + zero +
                        "three.dat: the last 3 bytes, at byte 80, are no whole record\n"},
      {"inside.dat",
       "inside.dat: record 1 at byte 0" + zero + "inside.dat: records 3 to 5 at byte 40" + zero},
      {"only.dat", "only.dat: records 1 to 3 at byte 0" + zero},
  };
  for (const auto& row : rows) {
    TRunOptions options;
    options.Arguments = {"check", row.Name};
    const TRunResult run = RunVestilon(dir.Root, "", options);
    EXPECT_EQ(run.Status, 1) << row.Name;
    EXPECT_EQ(run.Out, row.Out) << row.Name;
    EXPECT_EQ(run.Err, "") << row.Name;
  }
}

// ---- images and archives --------------------------------------------------------------------

struct TImage {
  const char* Name;
  const char* Command;  // makes it from the folder tree, in the test's folder
  const char* Tool;     // the tool the command needs
};

const TImage kImages[] = {
    {"disc.iso", "xorriso -as mkisofs -quiet -R -J -o disc.iso tree 2>/dev/null", "xorriso"},
    {"plain.iso", "xorriso -as mkisofs -quiet -o plain.iso tree 2>/dev/null", "xorriso"},
    {"tree.zip", "zip -qr tree.zip tree", "zip"},
    {"empty.zip", "zip -q empty.zip tree/a.txt && zip -qd empty.zip tree/a.txt", "zip"},
    {"tree.tar", "tar -cf tree.tar tree", "tar"},
    {"ustar.tar", "tar --format=ustar -cf ustar.tar tree", "tar"},
    {"tree.tar.gz", "tar -czf tree.tar.gz tree", "gzip"},
    {"tree.tar.bz2", "tar -cjf tree.tar.bz2 tree", "bzip2"},
    {"tree.tar.xz", "tar -cJf tree.tar.xz tree", "xz"},
    {"tree.tar.zst", "tar --zstd -cf tree.tar.zst tree", "zstd"},
    {"tree.7z", "7z a -bd -bso0 tree.7z tree", "7z"},
    {"newc.cpio", "find tree | cpio --quiet -o -H newc > newc.cpio", "cpio"},
    {"crc.cpio", "find tree | cpio --quiet -o -H crc > crc.cpio", "cpio"},
    {"odc.cpio", "find tree | cpio --quiet -o -H odc > odc.cpio", "cpio"},
    {"bin.cpio", "find tree | cpio --quiet -o -H bin > bin.cpio", "cpio"},
};

bool HasTool(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A disk image or an archive, given to a command that reads or changes catalogues (list in
// place of scan), is refused with the reason, naming the file, at the command's status for
// trouble, and is left as it was; scan reads it.
TEST(Images, AreRefusedByTheCommandsThatReadCatalogues) {
  TTempDir dir;
  ASSERT_EQ(::mkdir(dir.Path("tree").c_str(), 0755), 0);
  dir.Write("tree/a.txt", std::string(3000, 'a'));
  dir.Write("tree/b.doc", "b");
  dir.Write("kat.dat", kBase);
  std::vector<std::string> made, missing;
  for (const TImage& image : kImages) {
    if (!HasTool(image.Tool)) {
      missing.push_back(image.Name);
      continue;
    }
    const std::string command = "cd '" + dir.Root + "' && " + image.Command;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    made.push_back(image.Name);
  }
  const struct {
    std::vector<std::string> Before, After;  // the arguments around the image's name
    int Status;
  } commands[] = {
      {{"list"}, {}, 1},
      {{"find", "*"}, {}, 2},
      {{"summary"}, {}, 1},
      {{"check"}, {}, 2},
      {{"export"}, {"-"}, 1},
      {{"report"}, {}, 1},
      {{"dups", "kat.dat"}, {}, 2},
      // diff reads an image given for NEW as the disk it is (DiffDiskTest), not as a catalogue.
      {{"diff"}, {"kat.dat"}, 2},
      // The commands that change a catalogue refuse one before they write.
      {{"add"}, {"new.txt", "1.1.2001", "7"}, 1},
      {{"delete"}, {"1"}, 1},
      {{"delete", "--match=*"}, {}, 1},
      {{"scan", "--append", "tree"}, {}, 1},
      {{"scan", "--update", "tree"}, {}, 1},
  };
  for (const std::string& image : made) {
    const std::string bytes = dir.Read(image);
    for (const auto& command : commands) {
      TRunOptions options;
      options.Arguments = command.Before;
      options.Arguments.push_back(image);
      options.Arguments.insert(options.Arguments.end(), command.After.begin(), command.After.end());
      const TRunResult run = RunVestilon(dir.Root, "", options);
      const std::string where = image + ", " + command.Before[0];
      EXPECT_EQ(run.Status, command.Status) << where;
      EXPECT_EQ(run.Out, "") << where;
      // First: a scan then says what it recorded, which is nothing.
      const std::string said =
          "vestilon: " + image + ": a disk image or an archive, not a catalogue: scan reads it\n";
      EXPECT_EQ(run.Err.substr(0, said.size()), said) << where << ": " << run.Err;
    }
    EXPECT_EQ(dir.Read(image), bytes) << image;
    // What the message says: scan reads it.
    TRunOptions options;
    options.Arguments = {"scan", image, "scanned.dat"};
    const TRunResult scan = RunVestilon(dir.Root, "", options);
    EXPECT_EQ(scan.Status, 0) << image << ": " << scan.Err;
    ::unlink(dir.Path("scanned.dat").c_str());
  }
  for (const std::string& name : missing)
    std::printf("%s: its tool is missing, not made\n", name.c_str());
  if (made.empty()) GTEST_SKIP() << "none of the tools that make images is installed";
}

// A record any program could write, drawn at random: every length, every byte a name may hold.
std::string RandomRecord(std::mt19937& random) {
  const std::string allowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-!#$%&'()@^`{}~ ";
  const auto pick = [&](std::size_t most) {
    std::string text;
    const std::size_t length = random() % (most + 1);
    for (std::size_t i = 0; i < length; ++i) text += allowed[random() % allowed.size()];
    return text;
  };
  std::string name = pick(8);
  if (name.empty()) name = "x";
  return RecordBytes(name, pick(3), 1 + static_cast<int>(random() % 28),
                     1 + static_cast<int>(random() % 12), 1001 + static_cast<int>(random() % 3034),
                     static_cast<int>(random() % 65536));
}

// No catalogue a program could write is taken for an image, however it begins or whatever lies
// where the images keep their signatures; nor is a damaged one, which check is for.
TEST(Images, NoCatalogueIsTakenForOne) {
  TTempDir dir;
  std::mt19937 random(20261225);
  std::vector<std::pair<std::string, std::string>> catalogues;
  for (int i = 0; i < 20; ++i) {
    std::string records;
    for (int r = 0; r < 1700; ++r) records += RandomRecord(random);  // past byte 32774
    catalogues.emplace_back("random" + std::to_string(i) + ".dat", records);
  }
  // Names as long as they come, from the first record on; one that begins with an empty record
  // (a card's), and damaged ones whose first bytes read as a signature's letters.
  std::string full;
  for (int r = 0; r < 1700; ++r) full += RecordBytes("PK\x03\x04ustr", "CD0", 31, 12, 4034, 65535);
  catalogues.emplace_back("full.dat", full);
  catalogues.emplace_back("empty-name.dat", RecordBytes("", "", 1, 1, 2001, 0) + kBase);
  std::string zip_like = kBase;
  zip_like[0] = 'P';
  catalogues.emplace_back("damaged.dat", zip_like);
  catalogues.emplace_back("zeros-first.dat", std::string(20, '\0') + kBase);
  for (const auto& [name, bytes] : catalogues) {
    dir.Write(name, bytes);
    TRunOptions options;
    options.Arguments = {"list", "--format=csv", name};
    const TRunResult run = RunVestilon(dir.Root, "", options);
    EXPECT_EQ(run.Status, 0) << name << ": " << run.Err;
    EXPECT_EQ(std::count(run.Out.begin(), run.Out.end(), '\n'),
              static_cast<long>(bytes.size() / 20 + 1))
        << name;
  }
}

}  // namespace
