// What every command shares, on the real binary: standard output that is closed, full or
// beyond the file-size limit, each failure said against its own file, and standard input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstddef>
#include <string>
#include <vector>

#include "CommandRuns.h"
#include "Dialogue.h"
#include "Harness.h"

namespace {

// A command that only writes to standard output ends at a closed pipe, as cat does, without a
// word: `vestilon list kat.dat | head` says nothing.
TEST(ListCommand, EndsQuietlyAtAClosedPipe) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"list", "big.dat"}, {"export", "big.dat"}}) {
    TTempDir dir;
    std::string records;
    for (int i = 0; i < 100000; ++i) records += RecordBytes("readme", "txt", 1, 2, 2011, 512);
    dir.Write("big.dat", records);
    TRunOptions options;
    options.Arguments = arguments;
    options.StdoutBrokenPipe = true;
    const TRunResult run = RunVestilon(dir.Root, "", options);
    EXPECT_EQ(run.Signal, SIGPIPE) << arguments[0];
    EXPECT_EQ(run.Err, "") << arguments[0];
  }
}

// The words, then `operand` as many times as asked.
std::vector<std::string> ManyTimes(std::vector<std::string> words, const std::string& operand,
                                   int times) {
  words.insert(words.end(), static_cast<std::size_t>(times), operand);
  return words;
}

// A record of each of 2,000 extensions, for a summary of many lines.
std::string ManyExtensions() {
  std::string records;
  for (int i = 0; i < 2000; ++i) {
    const std::string ext = {static_cast<char>('a' + i % 26), static_cast<char>('a' + i / 26 % 26),
                             static_cast<char>('0' + i / 676)};
    records += RecordBytes("a", ext, 1, 1, 2001, 1);
  }
  return records;
}

// A full disk under standard output is said against standard output, not against the
// catalogue being read, whether it fails at the last write or in the middle of a listing; the
// catalogues after it are not read for nothing.
TEST(ListCommand, AFullDiskIsSaidAgainstStandardOutput) {
  std::string big;
  for (int i = 0; i < 100000; ++i) big += RecordBytes("readme", "txt", 1, 2, 2011, 512);
  const std::string full = "vestilon: standard output: No space left on device\n";
  const struct {
    std::vector<std::string> arguments;
    int status;
  } cases[] = {
      {{"list", "kat.dat"}, 1},             // the last write
      {{"list", "big.dat", "kat.dat"}, 1},  // a write in the middle
      {{"find", "*", "big.dat", "kat.dat"}, 2},
      {{"report", "rep.dat"}, 1},
      {{"export", "big.dat"}, 1},
      // Each writes more than its buffer holds, so that a write fails in the middle.
      {{"dups", "big.dat"}, 2},
      {{"diff", "kat.dat", "big.dat"}, 2},
      {ManyTimes({"summary", "-v"}, "ext.dat", 40), 1},
      {ManyTimes({"find", "-c", "*"}, "a-catalogue-of-long-name.dat", 36000), 2},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    dir.Write("kat.dat", SampleCatalogue());
    dir.Write("big.dat", big);
    dir.Write("a-catalogue-of-long-name.dat", SampleCatalogue());
    dir.Write("ext.dat", ManyExtensions());
    dir.Write("rep.dat", RecordBytes("a", "1", 1, 1, 2001, 1) +
                             RecordBytes("a", "2", 1, 1, 2001, 1) +
                             RecordBytes("a", "3", 1, 1, 2001, 1));
    TRunOptions options;
    options.Arguments = c.arguments;
    options.StdoutPath = "/dev/full";
    const TRunResult run = RunVestilon(dir.Root, "", options);
    EXPECT_EQ(run.Status, c.status) << Joined(c.arguments);
    EXPECT_EQ(run.Err, full) << Joined(c.arguments);
  }
}

// Standard output a file beyond the file-size limit is a failed write, said as such, never a
// death by SIGXFSZ.
TEST(ListCommand, AFileSizeLimitIsSaidAgainstStandardOutput) {
  std::string big, report;
  for (int i = 0; i < 1000; ++i) big += RecordBytes("readme", "txt", 1, 2, 2011, 512);
  for (int i = 0; i < 300; ++i) {
    for (const char* ext : {"1", "2", "3"}) {
      report += RecordBytes("n" + std::to_string(i), ext, 1, 1, 2001, 1);
    }
  }
  const struct {
    std::vector<std::string> arguments;
    int status;
  } cases[] = {
      {{"list", "big.dat"}, 1},
      {{"find", "*", "big.dat"}, 2},
      {{"report", "rep.dat"}, 1},
      {{"export", "big.dat"}, 1},
      // Each writes more than its buffer holds, so that a write fails in the middle.
      {{"dups", "huge.dat"}, 2},
      {{"diff", "big.dat", "huge.dat"}, 2},
  };
  std::string huge;
  for (int i = 0; i < 100000; ++i) huge += RecordBytes("readme", "txt", 1, 2, 2011, 512);
  for (const auto& c : cases) {
    TTempDir dir;
    dir.Write("big.dat", big);
    dir.Write("huge.dat", huge);
    dir.Write("rep.dat", report);
    TRunOptions options;
    options.Wrapper = {"/usr/bin/prlimit", "--fsize=3000", "--"};
    options.Arguments = c.arguments;
    const TRunResult run = RunVestilon(dir.Root, "", options);
    EXPECT_EQ(run.Signal, 0) << Joined(c.arguments);
    EXPECT_EQ(run.Status, c.status) << Joined(c.arguments);
    EXPECT_EQ(run.Err, "vestilon: standard output: File too large\n") << Joined(c.arguments);
  }
}

// Every step's failure is said against its own file: the catalogue read, the text written,
// the catalogue made, standard input or output. A failure leaves every file as it was and no
// file new; a text that cannot be read whole changes no catalogue.
TEST(CommandFailures, EachIsSaidAgainstItsOwnFileAndChangesNothing) {
  const std::string cards = DialogueCards();
  ASSERT_FALSE(cards.empty());
  const struct {
    std::vector<std::string> arguments;
    std::string err;
    std::vector<int> closed;  // standard streams the run starts without
  } cases[] = {
      {{"export", "kat.dat", "nodir/x.txt"}, "nodir/x.txt: No such file or directory", {}},
      {{"export", "--force", "kat.dat", "/dev/full"}, "/dev/full: No space left on device", {}},
      {{"export", "--force", "kat.dat", "folder"}, "folder: Is a directory", {}},
      {{"export", "none.dat", "x.txt"}, "none.dat: No such file or directory", {}},
      {{"import", "cards.txt", "nodir/x.dat"}, "nodir/x.dat: No such file or directory", {}},
      {{"import", "--force", "cards.txt", "fifo"}, "fifo: File access denied", {}},
      {{"import", "--force", "cards.txt", "folder"}, "folder: Is a directory", {}},
      {{"import", "--force", "folder", "kat.dat"}, "folder: Is a directory", {}},
      {{"import", "folder", "new.dat"}, "folder: Is a directory", {}},
      {{"import", "--force", "-", "kat.dat"}, "standard input: Bad file descriptor", {0}},
      {{"export", "kat.dat"}, "standard output: Bad file descriptor", {1}},
      {{"list", "kat.dat"}, "standard output: Bad file descriptor", {1}},
      {{"add", "nodir/x.dat", "a.b", "1.1.2001", "1"},
       "nodir/x.dat: No such file or directory",
       {}},
      {{"add", "fifo", "a.b", "1.1.2001", "1"}, "fifo: File access denied", {}},
      {{"delete", "none.dat", "1"}, "none.dat: No such file or directory", {}},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    dir.Write("kat.dat", SampleCatalogue());
    dir.Write("cards.txt", cards);
    ASSERT_EQ(::mkdir(dir.Path("folder").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0600), 0);
    const std::vector<std::string> before = dir.List();
    TRunOptions options;
    options.Arguments = c.arguments;
    options.Closed = c.closed;
    const TRunResult run = RunVestilon(dir.Root, "", options);
    const std::string label = Joined(c.arguments);
    EXPECT_EQ(run.Status, 1) << label;
    EXPECT_EQ(run.Err, "vestilon: " + c.err + "\n") << label;
    EXPECT_EQ(dir.Read("kat.dat"), SampleCatalogue()) << label;
    EXPECT_EQ(dir.Read("cards.txt"), cards) << label;
    EXPECT_EQ(dir.List(), before) << label;
  }
}

// Standard input that someone made non-blocking is read whole, never taken for its end.
TEST(CommandFailures, ANonBlockingStandardInputIsReadWhole) {
  std::string cards, records;
  for (int i = 0; i < 2000; ++i) {
    cards += Card("f" + std::to_string(i) + ".txt", "01.02.2011", std::to_string(i));
    records += RecordBytes("f" + std::to_string(i), "txt", 1, 2, 2011, i);
  }
  TTempDir dir;
  dir.Write("kat.dat", SampleCatalogue());
  TRunOptions options;
  options.Arguments = {"import", "--force", "-", "kat.dat"};
  options.StdinNonBlocking = true;
  options.TimeoutSeconds = 60;
  const TRunResult run = RunVestilon(dir.Root, cards, options);
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(dir.Read("kat.dat"), records);
}

// Each catalogue is read on its own: what one holds, a count, a tail of zeros, the sums, never
// carries over to the next, also past one that cannot be opened between them.
TEST(CatalogueOperands, EachIsReadAfreshPastOneThatFails) {
  TTempDir dir;
  const std::string a =
      RecordBytes("a", "txt", 1, 2, 2003, 1) + RecordBytes("b", "txt", 1, 2, 2003, 2);
  const std::string b = RecordBytes("c", "dat", 3, 4, 2005, 7);
  dir.Write("a.dat", a + std::string(kRecordSize, '\0') + "torn");
  dir.Write("b.dat", b);
  const std::string missing = "vestilon: missing.dat: No such file or directory\n";
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string out;
  } cases[] = {
      {{"list", "a.dat", "missing.dat", "b.dat"},
       1,
       "a.dat:   1) a.txt        01.02.2003     1  b\n"
       "a.dat:   2) b.txt        01.02.2003     2  b\n"
       "b.dat:   1) c.dat        03.04.2005     7  b\n"},
      {{"find", "-c", "*", "a.dat", "missing.dat", "b.dat"}, 2, "a.dat:2\nb.dat:1\n"},
      {{"check", "a.dat", "missing.dat", "b.dat"},
       2,
       "a.dat: record 3 at byte 40: all zero, as a power cut can leave an append\n"
       "a.dat: the last 4 bytes, at byte 60, are no whole record\n"},
      {{"summary", "a.dat", "missing.dat", "b.dat"},
       1,
       "a.dat: 2 records, 3 bytes, 01.02.2003 to 01.02.2003, 2 distinct names\n"
       "  txt: 2 records, 3 bytes\n"
       "b.dat: 1 record, 7 bytes, 03.04.2005 to 03.04.2005, 1 distinct name\n"
       "  dat: 1 record, 7 bytes\n"
       "total: 3 records, 10 bytes, 01.02.2003 to 03.04.2005, 3 distinct names\n"
       "  dat: 1 record, 7 bytes\n"
       "  txt: 2 records, 3 bytes\n"},
  };
  for (const auto& c : cases) {
    const TRunResult run = RunCommand(dir, c.arguments);
    EXPECT_EQ(run.Status, c.status) << c.arguments[0];
    EXPECT_EQ(run.Out, c.out) << c.arguments[0];
    EXPECT_EQ(run.Err, missing) << c.arguments[0];
  }
}

}  // namespace
