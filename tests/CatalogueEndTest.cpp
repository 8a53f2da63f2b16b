// How a catalogue ends, on the real binary: the all-zero records a power cut leaves at its end
// are no records to any command or to the dialogue, and the next append writes where they
// begin; a disk image or an archive is no catalogue; a file system that keeps no locks still
// lets a catalogue be read; and a synced append whose close fails is not reported as lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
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
            "  1) readme.txt  01.02.2011   512  b\n"
            "  2) .           00.00.0     0  b\n"
            "  3) setup.exe   05.11.2011 64.00 Kb\n");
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

}  // namespace
