// dups' keys and diff's pairing of records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Harness.h"
#include "UCompare.h"
#include "URec.h"

namespace {

TFileEntry Record(const std::string& name, int size, int day = 1) {
  TFileEntry entry;
  SplitEntryName(name, entry.Name, entry.Ext);
  entry.Size = static_cast<std::uint16_t>(size);
  entry.Created = {static_cast<std::uint8_t>(day), 2, 2011};
  return entry;
}

TEST(DupKeys, IgnoreCaseAndTakeWhatTheKeyAsks) {
  const struct {
    const char* Key;
    TFileEntry A, B;
    bool Same;
  } rows[] = {
      {"name", Record("readme.txt", 1), Record("README.TXT", 2), true},
      {"name", Record(Cp("файл.txt"), 1), Record(Cp("ФАЙЛ.TXT"), 1), true},
      {"name", Record("a.txt", 1), Record("a.doc", 1), false},
      {"name", Record("ab.c", 1), Record("a.bc", 1), false},  // the dot is part of the key
      {"name,size", Record("a.txt", 1), Record("A.txt", 1), true},
      {"name,size", Record("a.txt", 1), Record("a.txt", 257), false},
      {"name,size", Record("a.txt", 1, 1), Record("a.txt", 1, 2), true},
      {"name,size,date", Record("a.txt", 1, 1), Record("a.txt", 1, 2), false},
      {"name,size,date", Record("a.txt", 1, 1), Record("A.TXT", 1, 1), true},
  };
  for (const auto& row : rows) {
    TDupKey key;
    ASSERT_TRUE(TryParseDupKey(row.Key, key)) << row.Key;
    EXPECT_EQ(DupKeyOf(row.A, key) == DupKeyOf(row.B, key), row.Same)
        << row.Key << ": " << View(row.A.Name) << " " << View(row.B.Name);
  }
  TDupKey key;
  for (const char* wrong : {"", "size", "name,date", "Name", "name,size,"}) {
    EXPECT_FALSE(TryParseDupKey(wrong, key)) << wrong;
  }
}

// The flat table of counts grows as it fills and tells a key counted twice from one counted once.
TEST(KeyCounts, TellRepeatedKeysThroughEveryGrowth) {
  TKeyCounts counts;
  EXPECT_FALSE(MayRepeat(counts, KeyHash("a")));
  for (int i = 0; i < 100000; ++i) CountHash(counts, KeyHash("key" + std::to_string(i)));
  for (int i = 0; i < 100000; i += 7) CountHash(counts, KeyHash("key" + std::to_string(i)));
  CountHash(counts, KeyHash(""));
  for (int i = 0; i < 100000; ++i) {
    ASSERT_EQ(MayRepeat(counts, KeyHash("key" + std::to_string(i))), i % 7 == 0) << i;
  }
  EXPECT_FALSE(MayRepeat(counts, KeyHash("")));
  EXPECT_FALSE(MayRepeat(counts, KeyHash("key100000")));
  EXPECT_EQ(counts.Used, 100001u);
  EXPECT_LE(counts.Slots.size(), 256u * 1024);  // 8 bytes a slot, kept under 70 % full
}

// Groups keep the order of their first records and each its records in order, through the
// table's growth; what the second reading meets that the first did not count is passed over.
TEST(DupGroups, GatherEachKeysRecordsInTheOrderOfTheirFirst) {
  constexpr int kKeys = 3000;
  const auto key = [](int i) {
    return DupKeyOf(Record("f" + std::to_string(i) + ".txt", i), TDupKey::NameSize);
  };
  TDupGroups groups;
  for (int round = 0; round < 3; ++round) {
    for (int i = kKeys; i-- > 0;) {
      if (round < 2 || i % 2 == 0) CountMember(groups, key(i), KeyHash(key(i)));
    }
  }
  MakeRoom(groups);
  for (int round = 0; round < 4; ++round) {
    for (int i = kKeys; i-- > 0;) {
      TDupMember member{};
      member.Number = static_cast<std::uint64_t>(round) * kKeys + i;
      PlaceMember(groups, key(i), KeyHash(key(i)), member);
    }
  }
  PlaceMember(groups, key(kKeys), KeyHash(key(kKeys)), TDupMember{});  // a key never counted
  ASSERT_EQ(groups.Groups.size(), static_cast<std::size_t>(kKeys));
  for (std::size_t group = 0; group < groups.Groups.size(); ++group) {
    const int i = kKeys - 1 - static_cast<int>(group);  // the first met, the last key
    const std::size_t begin = groups.Groups[group].Begin, end = GroupEnd(groups, group);
    ASSERT_EQ(end - begin, i % 2 == 0 ? 3u : 2u) << i;
    for (std::size_t at = begin; at < end; ++at) {
      EXPECT_EQ(groups.Members[at].Number, (at - begin) * kKeys + i) << i;
    }
  }
}

TEST(Diff, PairsNamesInOrderAsAMultiset) {
  const std::vector<TFileEntry> old = {Record("a.txt", 1), Record("b.txt", 2), Record("a.txt", 3),
                                       Record("c.txt", 4)};
  const std::vector<TFileEntry> fresh = {Record("a.txt", 1), Record("a.txt", 5), Record("d.txt", 6),
                                         Record("c.txt", 4)};
  std::string seen;
  for (const TChange& change : DiffRecords(old, fresh)) {
    seen += change.Kind + std::to_string(change.Old) + std::to_string(change.New) + " ";
  }
  // b went, the second a changed its size, d came; the first a and c are no change.
  EXPECT_EQ(seen, "-10 ~21 +02 ");
  EXPECT_TRUE(DiffRecords(old, old).empty());
}

// Many names, so that the table of names grows several times, each name held by several
// records: each take of a name brings its next record in order, then none.
TEST(RecordsByName, TakeEachNameInOrderThroughEveryGrowth) {
  constexpr int kNames = 1500, kRecords = 5000;
  const auto named = [](int name) { return Record("f" + std::to_string(name) + ".txt", 0); };
  TRecordsByName records;
  for (int i = 0; i < kRecords; ++i) {
    unsigned char stored[kRecordSize];
    TFileEntry entry = named(i % kNames);
    entry.Size = static_cast<std::uint16_t>(i);
    EncodeEntry(entry, stored);
    AddStoredRecord(records, stored);
  }
  IndexByName(records);
  EXPECT_EQ(records.Names, static_cast<std::size_t>(kNames));
  for (int round = 0; round * kNames < kRecords + kNames; ++round) {
    for (int name = 0; name < kNames; ++name) {
      std::size_t index = 0;
      const int expected = round * kNames + name;
      ASSERT_EQ(TakeByName(records, named(name), index), expected < kRecords) << expected;
      if (expected < kRecords) {
        EXPECT_EQ(RecordAt(records, index).Size, expected);
      }
    }
  }
  std::size_t index = 0;
  // Names that differ from them only in case, or in where the dot stands, are other names.
  for (const char* other : {"F1.TXT", "f1t.xt", "f1.txt.", "f1"}) {
    EXPECT_FALSE(TakeByName(records, Record(other, 0), index)) << other;
  }
}

}  // namespace
