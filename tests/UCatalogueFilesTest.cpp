// A catalogue's files, read with its extension: every record once, in order, each with its own
// entry or none, never another's; the files in the extension only among them; a catalogue
// changed behind the extension's back re-attached by the 20 bytes; a damaged extension said
// while every record is still given.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Harness.h"
#include "UCatalogue.h"
#include "UCatalogueFiles.h"
#include "UExtension.h"
#include "UFileSystem.h"

namespace {

// Records of sizes 1, 2, 3, ... by default, so that one out of place shows.
std::string Records(const std::vector<int>& sizes) {
  std::string bytes;
  for (const int size : sizes) bytes += RecordBytes("f", "txt", 1, 2, 2011, size);
  return bytes;
}

const unsigned char* At(const std::string& catalogue, std::uint64_t number) {
  return reinterpret_cast<const unsigned char*>(catalogue.data()) + (number - 1) * kRecordSize;
}

// An entry "rN" for record N of `catalogue`, or the file "name" in the extension only (0).
TExtensionEntry EntryFor(const std::string& catalogue, std::uint64_t number,
                         const std::string& name = "") {
  TExtensionEntry entry;
  entry.HasRecord = number != 0;
  entry.Record = number;
  entry.RecordCheck = number != 0 ? RecordCheck(At(catalogue, number)) : 0;
  entry.Path = number != 0 ? "r" + std::to_string(number) : name;
  entry.Size = number;
  return entry;
}

// Writes kat.dat.vxt bound to `written`, with the entries.
void WriteExtension(const TTempDir& dir, const std::string& written,
                    const std::vector<TExtensionEntry>& entries) {
  dir.Write("kat.dat", written);
  TExtensionHeader header;
  header.BoundLength = written.size();
  HashOf(written.data(), written.size(), header.BoundHash);
  header.Charset = "UTF-8";
  TExtensionWriter writer;
  BeginExtension(writer, TPath(dir.Path("kat.dat.vxt")), -1, header);
  for (const TExtensionEntry& entry : entries) AddExtensionEntry(writer, entry);
  CommitExtension(writer);
}

struct TRead {
  std::vector<std::string> Files;  // "NUMBER:PATH", PATH "-" for a record without an entry
  bool Present = false;
  bool InStep = false;
  std::uint64_t Unplaced = 0;
  bool Failed = false;
};

TRead ReadFiles(const TTempDir& dir) {
  TCatalogue handle;
  OpenCatalogueToRead(handle, TPath(dir.Path("kat.dat")));
  TExtensionBeside beside;
  OpenExtensionBeside(handle, beside);
  TRead read;
  VisitFiles(handle, beside, [&](const TCatalogueFile& file) {
    std::string line = std::to_string(file.Number) + ":";
    line += file.Entry != nullptr ? file.Entry->Path : "-";
    // A record handed with an entry is the record the entry was made for.
    if (file.Number != 0 && file.Entry != nullptr) {
      EXPECT_EQ(RecordCheck(file.Stored), file.Entry->RecordCheck) << line;
    }
    read.Files.push_back(line);
  });
  CloseCatalogue(handle);
  read.Present = beside.Present;
  read.InStep = beside.InStep;
  read.Unplaced = beside.Unplaced;
  read.Failed = beside.Failed;
  return read;
}

using TLines = std::vector<std::string>;

TEST(CatalogueFiles, InStepEachRecordHasItsEntryAndTheOthersLieBetween) {
  TTempDir dir;
  const std::string written = Records({1, 2, 3, 4});
  // Record 3 has no entry (the dialogue added it before the extension was written again).
  WriteExtension(dir, written,
                 {EntryFor(written, 0, "first"), EntryFor(written, 1), EntryFor(written, 0, "a"),
                  EntryFor(written, 0, "b"), EntryFor(written, 2), EntryFor(written, 4),
                  EntryFor(written, 0, "last")});
  TRead read = ReadFiles(dir);
  EXPECT_TRUE(read.Present);
  EXPECT_TRUE(read.InStep);
  EXPECT_EQ(read.Unplaced, 0u);
  EXPECT_EQ(read.Files, (TLines{"0:first", "1:r1", "0:a", "0:b", "2:r2", "3:-", "4:r4", "0:last"}));

  // Records appended since keep the binding, which is of the first bytes: they have no entry,
  // and come after the files that the scan met before them.
  dir.Write("kat.dat", written + Records({5, 6}));
  read = ReadFiles(dir);
  EXPECT_TRUE(read.InStep);
  EXPECT_EQ(read.Files, (TLines{"0:first", "1:r1", "0:a", "0:b", "2:r2", "3:-", "4:r4", "0:last",
                                "5:-", "6:-"}));
}

TEST(CatalogueFiles, InStepAnEntryIsHeldAgainstItsRecordsCheck) {
  // As when a second instance changed record 2 after the binding was checked.
  TTempDir dir;
  const std::string written = Records({1, 2, 3});
  std::vector<TExtensionEntry> entries = {EntryFor(written, 1), EntryFor(written, 2),
                                          EntryFor(written, 3)};
  entries[1].RecordCheck ^= 1;
  WriteExtension(dir, written, entries);
  const TRead read = ReadFiles(dir);
  EXPECT_EQ(read.Files, (TLines{"1:r1", "2:-", "3:r3"}));
  EXPECT_EQ(read.Unplaced, 1u);
  EXPECT_FALSE(read.InStep);
}

TEST(CatalogueFiles, OutOfStepEntriesGoToTheirTwentyBytesOrNowhere) {
  const std::string written = Records({1, 2, 2, 3, 4});
  const std::vector<TExtensionEntry> entries = {EntryFor(written, 1), EntryFor(written, 0, "only"),
                                                EntryFor(written, 2), EntryFor(written, 3),
                                                EntryFor(written, 4), EntryFor(written, 5)};
  const struct {
    const char* Comment;
    std::string Now;
    TLines Files;
    std::uint64_t Unplaced;
    bool Foreign = false;  // said to be another catalogue's, its own files not given
  } kCases[] = {
      {"record 1 deleted by hand: the others are found again, one number down",
       Records({2, 2, 3, 4}),
       {"1:r2", "2:r3", "3:r4", "4:r5", "0:only"},
       1},
      {"one twin deleted: neither twin's entry can be told",
       Records({1, 2, 3, 4}),
       {"1:r1", "2:-", "3:r4", "4:r5", "0:only"},
       2},
      {"records reordered by an editor",
       Records({4, 3, 1, 2, 2}),
       {"1:r5", "2:r4", "3:r1", "4:r2", "5:r3", "0:only"},
       0},
      {"record 4 changed in place, the length kept",
       Records({1, 2, 2, 9, 4}),
       {"1:r1", "2:r2", "3:r3", "4:-", "5:r5", "0:only"},
       1},
      {"another catalogue altogether", Records({7, 8}), {"1:-", "2:-"}, 5, true},
      {"one record of it left", Records({7, 3}), {"1:-", "2:r4", "0:only"}, 4},
      {"emptied", "", {"0:only"}, 5},
  };
  for (const auto& c : kCases) {
    TTempDir dir;
    WriteExtension(dir, written, entries);
    dir.Write("kat.dat", c.Now);
    const TRead read = ReadFiles(dir);
    EXPECT_TRUE(read.Present) << c.Comment;
    EXPECT_FALSE(read.InStep) << c.Comment;
    EXPECT_EQ(read.Failed, c.Foreign) << c.Comment;
    EXPECT_EQ(read.Files, c.Files) << c.Comment;
    EXPECT_EQ(read.Unplaced, c.Unplaced) << c.Comment;
  }
}

TEST(CatalogueFiles, WithoutAnUsableExtensionEveryRecordIsGivenAlone) {
  const std::string catalogue = Records({1, 2, 3});
  std::vector<TExtensionEntry> entries;
  for (int i = 0; i < 3000; ++i) entries.push_back(EntryFor(catalogue, 0, std::string(40, 'x')));
  entries.push_back(EntryFor(catalogue, 1));
  const TLines alone = {"1:-", "2:-", "3:-"};
  const struct {
    const char* Comment;
    bool Damage;  // the extension's last block changed
    bool Present;
    bool Failed;
  } kCases[] = {{"none beside it", false, false, false},
                {"damaged in its last block", true, true, true},
                {"a directory in its place", false, false, true}};
  for (const auto& c : kCases) {
    TTempDir dir;
    dir.Write("kat.dat", catalogue);
    if (c.Damage) {
      WriteExtension(dir, catalogue, entries);
      std::string bytes = dir.Read("kat.dat.vxt");
      bytes[bytes.size() - 20] ^= 1;
      dir.Write("kat.dat.vxt", bytes);
    } else if (c.Failed) {
      ASSERT_EQ(::mkdir(dir.Path("kat.dat.vxt").c_str(), 0700), 0);
    }
    const TRead read = ReadFiles(dir);
    EXPECT_EQ(read.Present, c.Present) << c.Comment;
    EXPECT_EQ(read.Failed, c.Failed) << c.Comment;
    EXPECT_FALSE(read.InStep) << c.Comment;
    // Whatever entries came before the damage, every record is there, none with a wrong entry.
    TLines records;
    for (const std::string& line : read.Files) {
      if (line.rfind("0:", 0) != 0) records.push_back(line);
    }
    EXPECT_EQ(records, alone) << c.Comment;
  }
}

}  // namespace
