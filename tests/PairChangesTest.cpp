// The catalogue and its extension kept in step by every change, on the real binary: delete (by
// number, --match, -), add, import --force, scan --append and the dialogue's add, edit and
// delete; an extension out of step attached again first, a damaged one left as it is.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "CommandRuns.h"
#include "Dialogue.h"
#include "Harness.h"

namespace {

// A folder whose walk meets files with records and files kept in the extension only between
// them: "B long.text" (no 8.3 name) sorts between A.TXT and B.TXT, "z big.bin" (over 65535
// bytes) last.
void MakeTree(const TTempDir& dir, const std::string& folder,
              const std::vector<std::string>& names) {
  ASSERT_EQ(std::system(("mkdir -p '" + dir.Path(folder) + "'").c_str()), 0);
  for (const std::string& name : names) {
    const std::string path = dir.Path(folder + "/" + name);
    WriteFileBytes(path, std::string(name[0] == 'z' ? 70000 : name.size(), 'x'));
    SetModified(path, 2, 1, 2020);
  }
}

const std::vector<std::string> kTree = {"A.TXT", "B long.text", "B.TXT",
                                        "C.TXT", "D.TXT",       "z big.bin"};

// The scanned pair kat.dat and kat.dat.vxt of kTree.
void MakePair(const TTempDir& dir) {
  MakeTree(dir, "tree", kTree);
  const TRunResult run = RunCommand(dir, {"scan", "tree", "kat.dat"});
  ASSERT_EQ(run.Status, 0) << run.Err;
}

// The extension's entries in their order, each "PATH #RECORD" or "PATH -" for a file kept in
// the extension only; "not in step" first when it is not bound to kat.dat's bytes with every
// record check matching, so that an entry can never be seen on a wrong record.
std::vector<std::string> PairLines(const TTempDir& dir) {
  const TExtensionFile extension = ReadExtensionFile(dir.Path("kat.dat.vxt"));
  std::vector<std::string> lines;
  if (!IsInStep(extension, dir.Read("kat.dat"))) lines.push_back("not in step");
  for (const TExtensionEntry& entry : extension.Entries) {
    lines.push_back(entry.Path +
                    (entry.HasRecord ? " #" + std::to_string(entry.Record) : std::string(" -")));
  }
  return lines;
}

const std::vector<std::string> kScanned = {"A.TXT #1", "B long.text -", "B.TXT #2",
                                           "C.TXT #3", "D.TXT #4",      "z big.bin -"};

// Each command changes kat.dat, and the extension follows: the entries of records deleted go,
// the others are renumbered, files kept in the extension only stay, and the pair is in step.
TEST(PairChanges, CommandsKeepTheExtensionInStep) {
  const struct {
    std::vector<std::string> arguments;
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {{"delete", "kat.dat", "2"},
       "",
       {"A.TXT #1", "B long.text -", "C.TXT #2", "D.TXT #3", "z big.bin -"}},
      {{"delete", "kat.dat", "1", "3"},
       "",
       {"B long.text -", "B.TXT #1", "D.TXT #2", "z big.bin -"}},
      {{"delete", "kat.dat", "4", "3", "2", "1"}, "", {"B long.text -", "z big.bin -"}},
      {{"delete", "--match=C*", "kat.dat"},
       "",
       {"A.TXT #1", "B long.text -", "B.TXT #2", "D.TXT #3", "z big.bin -"}},
      {{"delete", "kat.dat", "-"},
       "2\n4\n",
       {"A.TXT #1", "B long.text -", "C.TXT #2", "z big.bin -"}},
      // The binding is the catalogue's first bytes: an append leaves it true, and the extension
      // as it is.
      {{"add", "kat.dat", "E.TXT", "01.02.2011", "5"}, "", kScanned},
  };
  for (const auto& row : cases) {
    TTempDir dir;
    MakePair(dir);
    ASSERT_EQ(PairLines(dir), kScanned);
    const std::string before = dir.Read("kat.dat.vxt");
    const TRunResult run = RunCommand(dir, row.arguments, "C", row.input);
    EXPECT_EQ(run.Status, 0) << Joined(row.arguments) << ": " << run.Err;
    EXPECT_EQ(run.Err, "") << Joined(row.arguments);
    EXPECT_EQ(PairLines(dir), row.lines) << Joined(row.arguments);
    if (row.arguments[0] == "add") {
      EXPECT_EQ(dir.Read("kat.dat.vxt"), before);
    }
    const TExtensionFile extension = ReadExtensionFile(dir.Path("kat.dat.vxt"));
    EXPECT_EQ(extension.Header.Root, "tree") << Joined(row.arguments);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"kat.dat", "kat.dat.vxt", "tree"}));
  }
}

// delete --match takes the files find finds with the same pattern: a record by its name.ext or
// its entry's whole name, with its entry, and a file kept in the extension only by its whole
// name, its entry going while the catalogue stays byte for byte when no record goes. -v counts
// every file removed, as files once one of them had no record.
TEST(PairChanges, DeleteMatchTakesWhatFindFinds) {
  const struct {
    std::string pattern;
    std::vector<std::size_t> kept;  // the records left, by their number before
    std::string err;
    std::vector<std::string> lines;
  } cases[] = {
      {"*long*",
       {1, 2, 3, 4},
       "vestilon: kat.dat: 1 file removed\n",
       {"A.TXT #1", "B.TXT #2", "C.TXT #3", "D.TXT #4", "z big.bin -"}},
      {"*.BIN",
       {1, 2, 3, 4},
       "vestilon: kat.dat: 1 file removed\n",
       {"A.TXT #1", "B long.text -", "B.TXT #2", "C.TXT #3", "D.TXT #4"}},
      {"b*",
       {1, 3, 4},
       "vestilon: kat.dat: 2 files removed\n",
       {"A.TXT #1", "C.TXT #2", "D.TXT #3", "z big.bin -"}},
      {"*.*", {}, "vestilon: kat.dat: 6 files removed\n", {}},
      // Records alone: the message as it has always been.
      {"C*",
       {1, 2, 4},
       "vestilon: kat.dat: 1 record removed\n",
       {"A.TXT #1", "B long.text -", "B.TXT #2", "D.TXT #3", "z big.bin -"}},
      {"none*", {1, 2, 3, 4}, "vestilon: kat.dat: 0 records removed\n", kScanned},
  };
  for (const auto& row : cases) {
    TTempDir dir;
    MakePair(dir);
    const std::string records = dir.Read("kat.dat");
    const TRunResult found = RunCommand(dir, {"find", "-c", row.pattern, "kat.dat"});
    const TRunResult run = RunCommand(dir, {"delete", "-v", "--match=" + row.pattern, "kat.dat"});
    EXPECT_EQ(run.Status, 0) << row.pattern << ": " << run.Err;
    EXPECT_EQ(run.Err, row.err) << row.pattern;
    const std::size_t removed = kScanned.size() - row.lines.size();
    EXPECT_EQ(found.Out, std::to_string(removed) + "\n") << row.pattern;
    std::string left;
    for (const std::size_t record : row.kept) left += records.substr((record - 1) * 20, 20);
    EXPECT_EQ(dir.Read("kat.dat"), left) << row.pattern;
    EXPECT_EQ(PairLines(dir), row.lines) << row.pattern;
    // Nothing the pattern finds is left.
    EXPECT_EQ(RunCommand(dir, {"find", "-c", row.pattern, "kat.dat"}).Out, "0\n") << row.pattern;
  }
}

// Records read alone, without an extension beside them or past one whose header is damaged:
// delete --match removes exactly the records find finds, by their name.ext only, says what it
// always did, makes no extension and leaves a damaged one byte for byte, said.
TEST(PairChanges, DeleteMatchOfRecordsAloneTakesWhatFindFinds) {
  const std::string kDamaged = "vestilon: kat.dat.vxt: the extension is damaged\n";
  const struct {
    bool damaged;  // a damaged extension beside the records, else none
    std::string pattern;
    std::vector<std::size_t> kept;  // the records left, by their number before
    std::string err;
  } cases[] = {
      {false, "b*", {1, 3, 4}, "vestilon: kat.dat: 1 record removed\n"},
      {false, "?.T?T", {}, "vestilon: kat.dat: 4 records removed\n"},
      {false, "*long*", {1, 2, 3, 4}, "vestilon: kat.dat: 0 records removed\n"},
      {false, "c*.txt", {1, 2, 4}, "vestilon: kat.dat: 1 record removed\n"},
      {false, "*", {}, "vestilon: kat.dat: 4 records removed\n"},
      {true, "b*", {1, 3, 4}, kDamaged},
      {true, "*.TXT", {}, kDamaged},
      {true, "*long*", {1, 2, 3, 4}, kDamaged},
  };
  for (const auto& row : cases) {
    TTempDir dir;
    MakeTree(dir, "tree", kTree);
    ASSERT_EQ(RunCommand(dir, {"scan", "--no-extension", "tree", "kat.dat"}).Status, 0);
    std::string extension;
    if (row.damaged) {
      MakeTree(dir, "other", kTree);
      ASSERT_EQ(RunCommand(dir, {"scan", "other", "other.dat"}).Status, 0);
      extension = dir.Read("other.dat.vxt");
      extension[9] ^= 0x40;  // in the header
      dir.Write("kat.dat.vxt", extension);
    }
    const std::string records = dir.Read("kat.dat");
    const TRunResult found = RunCommand(dir, {"find", "-c", row.pattern, "kat.dat"});
    const TRunResult run = RunCommand(dir, {"delete", "-v", "--match=" + row.pattern, "kat.dat"});
    EXPECT_EQ(run.Status, row.damaged ? 1 : 0) << row.pattern << ": " << run.Err;
    EXPECT_EQ(run.Err, row.err) << row.pattern;
    EXPECT_EQ(found.Out, std::to_string(4 - row.kept.size()) + "\n") << row.pattern;
    std::string left;
    for (const std::size_t record : row.kept) left += records.substr((record - 1) * 20, 20);
    EXPECT_EQ(dir.Read("kat.dat"), left) << row.pattern;
    EXPECT_EQ(RunCommand(dir, {"find", "-c", row.pattern, "kat.dat"}).Out, "0\n") << row.pattern;
    if (row.damaged) {
      EXPECT_EQ(dir.Read("kat.dat.vxt"), extension) << row.pattern;
    } else {
      EXPECT_FALSE(dir.Exists("kat.dat.vxt")) << row.pattern;
    }
  }
}

// import --force makes the records anew: the old extension, which describes none of them, is
// removed. Without --force nothing changes.
TEST(PairChanges, ImportOverTheCatalogueRemovesItsExtension) {
  TTempDir dir;
  MakePair(dir);
  EXPECT_EQ(RunCommand(dir, {"export", "kat.dat", "kat.txt"}).Status, 0);
  const std::string extension = dir.Read("kat.dat.vxt");
  TRunResult run = RunCommand(dir, {"import", "kat.txt", "kat.dat"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(dir.Read("kat.dat.vxt"), extension);
  run = RunCommand(dir, {"import", "--force", "kat.txt", "kat.dat"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"kat.dat", "kat.txt", "tree"}));
}

// scan --append puts the new files' entries after the old ones, their records numbered on;
// --no-extension leaves the extension alone, still in step by its prefix; a catalogue with no
// extension gets one for the files appended.
TEST(PairChanges, AppendingScanAddsEntriesAfterTheOldOnes) {
  TTempDir dir;
  MakePair(dir);
  MakeTree(dir, "more", {"F.TXT", "G long.text", "H.TXT"});
  TRunResult run = RunCommand(dir, {"scan", "--append", "more", "kat.dat"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Err,
            "vestilon: scan: 2 recorded, 1 skipped (1 name not 8.3), 1 kept in the "
            "extension only\n");
  std::vector<std::string> lines = kScanned;
  lines.insert(lines.end(), {"F.TXT #5", "G long.text -", "H.TXT #6"});
  EXPECT_EQ(PairLines(dir), lines);

  const std::string extension = dir.Read("kat.dat.vxt");
  run = RunCommand(dir, {"scan", "--append", "--no-extension", "more", "kat.dat"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(dir.Read("kat.dat.vxt"), extension);
  EXPECT_EQ(PairLines(dir), lines);

  TTempDir bare;
  MakeTree(bare, "tree", kTree);
  MakeTree(bare, "more", {"F.TXT", "G long.text", "H.TXT"});
  EXPECT_EQ(RunCommand(bare, {"scan", "--no-extension", "tree", "kat.dat"}).Status, 0);
  EXPECT_FALSE(bare.Exists("kat.dat.vxt"));
  run = RunCommand(bare, {"scan", "--append", "more", "kat.dat"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(PairLines(bare), (std::vector<std::string>{"F.TXT #5", "G long.text -", "H.TXT #6"}));
  EXPECT_EQ(ReadExtensionFile(bare.Path("kat.dat.vxt")).Header.Root, "more");
}

// A catalogue changed by a program that does not know the extension (here its first two
// records swapped, as an editor might): the next change attaches the entries again by their
// records' 20 bytes, keeps those placed, and writes an extension in step.
TEST(PairChanges, AnExtensionOutOfStepIsAttachedAgainFirst) {
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> lines;
  } cases[] = {
      // A.TXT's entry goes to record 2 and B.TXT's to 1, the entries in their records' order.
      {{"delete", "kat.dat", "4"},
       {"B.TXT #1", "A.TXT #2", "B long.text -", "C.TXT #3", "z big.bin -"}},
      {{"delete", "kat.dat", "1"},
       {"A.TXT #1", "B long.text -", "C.TXT #2", "D.TXT #3", "z big.bin -"}},
      // No record goes: the catalogue stays as the editor left it, and the extension is bound
      // to it again without the file kept in it only.
      {{"delete", "--match=*long*", "kat.dat"},
       {"B.TXT #1", "A.TXT #2", "C.TXT #3", "D.TXT #4", "z big.bin -"}},
  };
  for (const auto& row : cases) {
    TTempDir dir;
    MakePair(dir);
    std::string records = dir.Read("kat.dat");
    dir.Write("kat.dat", records.substr(20, 20) + records.substr(0, 20) + records.substr(40));
    ASSERT_EQ(PairLines(dir).front(), "not in step");
    const TRunResult run = RunCommand(dir, row.arguments);
    EXPECT_EQ(run.Status, 0) << Joined(row.arguments) << ": " << run.Err;
    EXPECT_EQ(PairLines(dir), row.lines) << Joined(row.arguments);
  }
}

// An extension that cannot be read is left as it is, byte for byte, and said against its name
// with status 1; the catalogue's change is made all the same.
TEST(PairChanges, ADamagedExtensionIsLeftAndSaid) {
  TTempDir dir;
  MakePair(dir);
  std::string extension = dir.Read("kat.dat.vxt");
  extension[extension.size() - 10] ^= 1;
  dir.Write("kat.dat.vxt", extension);
  const std::string records = dir.Read("kat.dat");
  const TRunResult run = RunCommand(dir, {"delete", "kat.dat", "2"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err, "vestilon: kat.dat.vxt: the extension is damaged\n");
  EXPECT_EQ(dir.Read("kat.dat"), records.substr(0, 20) + records.substr(40));
  EXPECT_EQ(dir.Read("kat.dat.vxt"), extension);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"kat.dat", "kat.dat.vxt", "tree"}));
}

// The dialogue's changes keep the pair in step, and its transcript is byte for byte the one of
// the same session on the catalogue alone.
TEST(PairChanges, TheDialoguesChangesKeepThePairAndItsTranscript) {
  const struct {
    const char* what;
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"edit 2",
       "\n3\nkat.dat\n4\n2\nY\nboot.ini\nn\nn\nN\n0\nY\n",
       {"A.TXT #1", "B long.text -", "C.TXT #3", "D.TXT #4", "z big.bin -"}},
      // The same bytes typed again: the record still describes its file.
      {"edit 3 to itself", "\n3\nkat.dat\n4\n3\nY\nC.TXT\nn\nn\nN\n0\nY\n", kScanned},
      {"delete 3",
       "\n3\nkat.dat\n5\n3\nY\n0\nY\n",
       {"A.TXT #1", "B long.text -", "B.TXT #2", "D.TXT #3", "z big.bin -"}},
      {"add", "\n3\nkat.dat\n1\nnew.txt\n01.02.2011\n7\nN\n0\nY\n", kScanned},
  };
  for (const auto& row : cases) {
    TTempDir dir, alone;
    MakePair(dir);
    alone.Write("kat.dat", dir.Read("kat.dat"));
    const TRunResult paired = RunVestilon(dir.Root, row.input);
    const TRunResult single = RunVestilon(alone.Root, row.input);
    EXPECT_EQ(paired.Status, 0) << row.what << ": " << paired.Err;
    EXPECT_EQ(paired.Err, "") << row.what;
    EXPECT_EQ(paired.Out, single.Out) << row.what;
    EXPECT_EQ(dir.Read("kat.dat"), alone.Read("kat.dat")) << row.what;
    EXPECT_EQ(PairLines(dir), row.lines) << row.what;
  }
}

}  // namespace
