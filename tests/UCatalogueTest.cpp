// The catalogue handle: its record count, its buffered reads and writes, and the one reader of
// its records in blocks, as stored and decoded.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Harness.h"
#include "UCatalogue.h"
#include "UErrors.h"
#include "UFileSystem.h"

namespace {

std::string Records(std::initializer_list<std::pair<const char*, const char*>> names) {
  std::string bytes;
  for (const auto& [name, ext] : names) bytes += RecordBytes(name, ext, 1, 2, 2011, 100);
  return bytes;
}

// `count` records, each of a size that is its index, so that any record out of place shows.
std::string Numbered(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += RecordBytes("n", "e", 1, 1, 2001, i);
  return bytes;
}

TEST(Catalogue, CountsWholeRecordsAndAppendsOverATornTail) {
  TTempDir dir;
  const std::string two = Records({{"a", "1"}, {"b", "2"}});
  dir.Write("cat.dat", two + "tail!");
  TCatalogue handle;
  OpenCatalogue(handle, TypedPath(dir.Path("cat.dat")));
  EXPECT_EQ(handle.Count, 2u);
  SeekEntry(handle, handle.Count);
  WriteEntry(handle, MakeEntry("c", "3", 1, 2, 2011, 100));
  CloseCatalogue(handle);
  EXPECT_EQ(dir.Read("cat.dat"), two + RecordBytes("c", "3", 1, 2, 2011, 100));
}

TEST(Catalogue, ReadsSeeBufferedWritesAcrossManyBlocks) {
  TTempDir dir;
  dir.Write("cat.dat", "");
  const int count = 10000;  // more than one buffer of records
  TCatalogue handle;
  OpenCatalogue(handle, TypedPath(dir.Path("cat.dat")));
  for (int i = 0; i < count; ++i) WriteEntry(handle, MakeEntry("n", "e", 1, 1, 2001, i));
  SeekEntry(handle, 5000);
  WriteEntry(handle, MakeEntry("mid", "x", 1, 1, 2001, 1));
  TFileEntry entry;
  SeekEntry(handle, 4999);
  for (int i = 4999; i < count; ++i) {
    ReadEntry(handle, entry);
    EXPECT_EQ(entry.Size, i == 5000 ? 1 : i) << i;
  }
  EXPECT_TRUE(AtEndOfCatalogue(handle));
  try {
    ReadEntry(handle, entry);
    ADD_FAILURE() << "read past the end";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.Code, kErrReadBeyondEnd);
  }
  CloseCatalogue(handle);
  EXPECT_EQ(dir.Read("cat.dat").size(), count * kRecordSize);
}

TEST(Catalogue, OpeningReportsTheMappedError) {
  TTempDir dir;
  const struct {
    std::string name;
    int code;
  } cases[] = {{dir.Path("missing"), kErrFileNotFound},
               {dir.Root, kErrAccessDenied},
               {dir.Path("missing/x"), kErrFileNotFound},
               {"", kErrFileNotFound}};
  for (const auto& c : cases) {
    TCatalogue handle;
    try {
      OpenCatalogue(handle, TypedPath(c.name));
      ADD_FAILURE() << c.name;
    } catch (const EInOutError& error) {
      EXPECT_EQ(error.Code, c.code) << c.name;
    }
  }
}

// Every reading goes through the blocks: each record once, in order, numbered from the
// position the reading starts at, however many reads the file takes (10 000 records are more
// than the first two reads bring), and the same records whether handed as stored or decoded.
TEST(CatalogueReader, HandsEveryRecordOnceInOrderFromThePosition) {
  TTempDir dir;
  const int count = 10000;
  const std::string bytes = Numbered(count);
  dir.Write("cat.dat", bytes);
  for (const std::uint64_t start : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{4096},
                                    std::uint64_t{count - 1}, std::uint64_t{count}}) {
    TCatalogue handle;
    OpenCatalogueToRead(handle, TypedPath(dir.Path("cat.dat")));
    SeekEntry(handle, start);
    std::string stored;
    std::uint64_t expected = start + 1, blocks = 0;
    VisitRecordBlocks(handle, [&](const TRecordBlock& block) {
      EXPECT_EQ(block.First, expected) << "from " << start;
      EXPECT_GT(block.Count, 0u);
      expected += block.Count;
      ++blocks;
      stored.append(reinterpret_cast<const char*>(block.Bytes), block.Count * kRecordSize);
      return true;
    });
    EXPECT_EQ(stored, bytes.substr(start * kRecordSize)) << "from " << start;
    EXPECT_EQ(blocks > 1, count - start > 4096) << "from " << start;
    SeekEntry(handle, start);
    std::uint64_t next = start + 1;
    VisitEntries(handle, [&](std::uint64_t number, const TFileEntry& entry) {
      EXPECT_EQ(number, next++);
      EXPECT_EQ(entry.Size, number - 1);
    });
    EXPECT_EQ(next, count + 1u) << "from " << start;
    SeekEntry(handle, start);
    next = start + 1;
    VisitStoredRecords(handle, [&](std::uint64_t number, const unsigned char* record) {
      EXPECT_EQ(number, next++);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(record), kRecordSize),
                bytes.substr((number - 1) * kRecordSize, kRecordSize));
    });
    EXPECT_EQ(next, count + 1u) << "from " << start;
    CloseCatalogue(handle);
  }
}

// A visitor that stops is handed no other block, and the position stays after the last it
// took: diff stops reading where standard output failed.
TEST(CatalogueReader, StopsWhereTheVisitorSays) {
  TTempDir dir;
  dir.Write("cat.dat", Numbered(10000));
  TCatalogue handle;
  OpenCatalogueToRead(handle, TypedPath(dir.Path("cat.dat")));
  int blocks = 0;
  std::uint64_t taken = 0;
  VisitRecordBlocks(handle, [&](const TRecordBlock& block) {
    ++blocks;
    taken = block.First - 1 + block.Count;
    return false;
  });
  EXPECT_EQ(blocks, 1);
  EXPECT_LT(taken, handle.Count);
  EXPECT_EQ(handle.Position, taken);
  EXPECT_FALSE(AtEndOfCatalogue(handle));
  CloseCatalogue(handle);
}

// The all-zero records and the torn record after the last are no records: no reading hands
// them, and the handle's tail says what they are.
TEST(CatalogueReader, PassesOverTheZerosAndTheTornRecordAtTheEnd) {
  TTempDir dir;
  const std::string two = Records({{"a", "1"}, {"b", "2"}});
  dir.Write("cat.dat", two + std::string(3 * kRecordSize, '\0') + "torn");
  TCatalogue handle;
  OpenCatalogueToRead(handle, TypedPath(dir.Path("cat.dat")));
  EXPECT_EQ(handle.Count, 2u);
  EXPECT_EQ(handle.Tail, 3 * kRecordSize + 4);
  std::string stored;
  VisitStoredRecords(handle, [&](std::uint64_t, const unsigned char* record) {
    stored.append(reinterpret_cast<const char*>(record), kRecordSize);
  });
  EXPECT_EQ(stored, two);
  CloseCatalogue(handle);
}

// Records still in the write buffer are read as written: a reading flushes them first.
TEST(CatalogueReader, SeesTheRecordsWrittenBeforeIt) {
  TTempDir dir;
  dir.Write("cat.dat", "");
  TCatalogue handle;
  OpenCatalogue(handle, TypedPath(dir.Path("cat.dat")));
  for (int i = 0; i < 100; ++i) WriteEntry(handle, MakeEntry("n", "e", 1, 1, 2001, i));
  SeekEntry(handle, 0);
  std::uint64_t seen = 0;
  VisitEntries(handle, [&](std::uint64_t number, const TFileEntry& entry) {
    EXPECT_EQ(entry.Size, number - 1);
    seen = number;
  });
  EXPECT_EQ(seen, 100u);
  CloseCatalogue(handle);
}

}  // namespace
