// dups' keys and diff's pairing of records.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Harness.h"
#include "UCompare.h"
#include "URecordRules.h"

namespace {

// Only the day varies between records: month and year are fixed, so two records differ in name,
// size or day alone.
TFileEntry Record(const std::string& name, int size, int day = 1) {
  TFileEntry entry;
  SplitEntryName(name, entry.Name, entry.Ext);
  // The size is kept in 16 bits, so 70000 would become 4464; the tables below give such a file no
  // record, only an entry after '@'.
  entry.Size = static_cast<std::uint16_t>(size);
  entry.Created = {static_cast<std::uint8_t>(day), 2, 2011};
  return entry;
}

// A row holds when the two keys agree or differ as Same says. Sizes 1 and 257 share their low
// byte, so a key that took only one byte of the size would wrongly match them.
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
  // The key's text goes through the parser instead of naming the enum value, so a row also proves
  // that its spelling is accepted.
  for (const auto& row : rows) {
    TDupKey key;
    ASSERT_TRUE(TryParseDupKey(row.Key, key)) << row.Key;
    EXPECT_EQ(DupKeyOf(row.A, key) == DupKeyOf(row.B, key), row.Same)
        << row.Key << ": " << View(row.A.Name) << " " << View(row.B.Name);
  }
  TDupKey key;
  // The parts are accepted only in lower case and in the order name, size, date, each needing
  // those before it: size alone, a date without a size and a trailing comma are refused.
  for (const char* wrong : {"", "size", "name,date", "Name", "name,size,"}) {
    EXPECT_FALSE(TryParseDupKey(wrong, key)) << wrong;
  }
}

// The flat table of counts grows as it fills and tells a key counted twice from one counted once.
// A key's files answer a question of copies by their distinct disks: several files on one disk
// count it once, and missing asks for the first disk alone.
TEST(CopiesQuestions, CountDistinctDisksAndBoundThem) {
  // dups leaves ByDisks unset and so goes by the number of files: disks {0, 0} answer it with one
  // disk. The next three go by distinct disks: fewer than 2, fewer than 3, more than 1.
  TCopiesQuestion dups, unique, fewer3, more1, missing;
  unique.ByDisks = fewer3.ByDisks = more1.ByDisks = true;
  unique.Fewer = 2;
  fewer3.Fewer = 3;
  more1.More = 1;
  // The key must be on disk 0 and on no other: {0, 0} answers, {2} and {0, 1} do not.
  missing.FirstAlone = true;
  const struct {
    // Every row lists its disks in ascending order, so files of one disk stand next to each other.
    std::vector<std::uint32_t> Disks;  // of the key's files, in reading order
    std::uint64_t Distinct;
    bool Dups, Unique, Fewer3, More1, Missing;
  } rows[] = {
      {{0}, 1, false, true, true, false, true},
      {{2}, 1, false, true, true, false, false},
      {{0, 0}, 1, true, true, true, false, true},
      {{0, 1}, 2, true, false, true, true, false},
      {{1, 1, 2}, 2, true, false, true, true, false},
      {{0, 1, 1, 2}, 3, true, false, false, true, false},
  };
  for (const auto& row : rows) {
    std::uint64_t disks = 0;
    // No row uses disk 99 or expects 0 disks, so a result that CountDisks failed to write would
    // show.
    std::uint32_t first = 99;
    CountDisks(
        row.Disks.size(), [&](std::size_t i) { return row.Disks[i]; }, disks, first);
    EXPECT_EQ(disks, row.Distinct);
    EXPECT_EQ(first, row.Disks.front());
    const std::uint64_t files = row.Disks.size();
    EXPECT_EQ(Answers(dups, files, disks, first), row.Dups) << disks;
    EXPECT_EQ(Answers(unique, files, disks, first), row.Unique) << disks;
    EXPECT_EQ(Answers(fewer3, files, disks, first), row.Fewer3) << disks;
    EXPECT_EQ(Answers(more1, files, disks, first), row.More1) << disks;
    EXPECT_EQ(Answers(missing, files, disks, first), row.Missing) << disks;
  }
  // Whether a key with a single file can answer at all. One file is neither a duplicate nor on
  // more than one disk, but it can be unique or missing elsewhere, as the rows {0} and {2} show.
  EXPECT_FALSE(SinglesAnswer(dups));
  EXPECT_FALSE(SinglesAnswer(more1));
  EXPECT_TRUE(SinglesAnswer(unique));
  EXPECT_TRUE(SinglesAnswer(missing));
  std::uint64_t count = 0;
  // Digits alone are taken, without a sign or prefix, and their number is bounded: the last text
  // is refused although its 19 digits would fit in 64 bits. Leading zeros do no harm, as 007 below
  // shows.
  for (const char* bad : {"", "-1", "+2", "1x", "0x10", "1234567890123456789"}) {
    EXPECT_FALSE(TryParseDiskCount(bad, count)) << bad;
  }
  ASSERT_TRUE(TryParseDiskCount("007", count));
  EXPECT_EQ(count, 7u);
}

TEST(KeyCounts, TellRepeatedKeysThroughEveryGrowth) {
  TKeyCounts counts;
  // A lookup must work on a table that has counted nothing yet.
  EXPECT_FALSE(MayRepeat(counts, KeyHash("a")));
  for (int i = 0; i < 100000; ++i) CountHash(counts, KeyHash("key" + std::to_string(i)));
  // Every seventh key is counted a second time, after the table has grown to hold them all, so the
  // earlier counts must have survived each growth.
  for (int i = 0; i < 100000; i += 7) CountHash(counts, KeyHash("key" + std::to_string(i)));
  CountHash(counts, KeyHash(""));
  for (int i = 0; i < 100000; ++i) {
    // The table is given hashes, not keys, so two different keys of one hash would pass for a
    // repeat; none of these 100000 may.
    ASSERT_EQ(MayRepeat(counts, KeyHash("key" + std::to_string(i))), i % 7 == 0) << i;
  }
  // The empty key was counted once and must not look repeated; the next key was never counted.
  EXPECT_FALSE(MayRepeat(counts, KeyHash("")));
  EXPECT_FALSE(MayRepeat(counts, KeyHash("key100000")));
  // Used counts distinct hashes: 100000 keys and the empty one. The second counting of every
  // seventh key adds nothing.
  EXPECT_EQ(counts.Used, 100001u);
  // 100001 keys fill 262144 slots to about 38 %; half as many slots would be 76 % full, over the
  // limit.
  EXPECT_LE(counts.Slots.size(), 256u * 1024);  // 8 bytes a slot, kept under 70 % full
}

// Groups keep the order of their first records and each its records in order, through the
// table's growth; what the second reading meets that the first did not count is passed over.
TEST(DupGroups, GatherEachKeysRecordsInTheOrderOfTheirFirst) {
  constexpr int kKeys = 3000;
  // The size follows the number as the name does, so each i gives a key of its own.
  const auto key = [](int i) {
    return DupKeyOf(Record("f" + std::to_string(i) + ".txt", i), TDupKey::NameSize);
  };
  TDupGroups groups;
  for (int round = 0; round < 3; ++round) {
    for (int i = kKeys; i-- > 0;) {
      // Two full rounds and a third of the even keys alone: even keys are counted three times, odd
      // ones twice. Going downwards makes key 2999 the first met.
      if (round < 2 || i % 2 == 0) CountMember(groups, key(i), KeyHash(key(i)));
    }
  }
  // Stands between the two readings: all counting must be done before it, since the counts decide
  // how much room each group gets, and all placing comes after it.
  MakeRoom(groups);
  // One round more than was ever counted: the fourth record of an even key and the third and
  // fourth of an odd one find no room and must not spill into the next group.
  for (int round = 0; round < 4; ++round) {
    for (int i = kKeys; i-- > 0;) {
      TDupMember member{};
      // The number tells both round and key: key 5 in round 2 gives 6005.
      member.Number = static_cast<std::uint64_t>(round) * kKeys + i;
      PlaceMember(groups, key(i), KeyHash(key(i)), member);
    }
  }
  PlaceMember(groups, key(kKeys), KeyHash(key(kKeys)), TDupMember{});  // a key never counted
  ASSERT_EQ(groups.Groups.size(), static_cast<std::size_t>(kKeys));
  for (std::size_t group = 0; group < groups.Groups.size(); ++group) {
    // Group 0 is key 2999 and group 2999 is key 0.
    const int i = kKeys - 1 - static_cast<int>(group);  // the first met, the last key
    const std::size_t begin = groups.Groups[group].Begin, end = GroupEnd(groups, group);
    ASSERT_EQ(end - begin, i % 2 == 0 ? 3u : 2u) << i;
    for (std::size_t at = begin; at < end; ++at) {
      // The place within the group equals the round, so key 2999 must hold 2999 and then 5999.
      EXPECT_EQ(groups.Members[at].Number, (at - begin) * kKeys + i) << i;
    }
  }
}

// Records written "name.ext size" or "name.ext size day", separated by commas.
std::vector<TFileEntry> Records(const std::string& text) {
  std::vector<TFileEntry> records;
  std::istringstream list(text);
  std::string item;
  // An empty text gives no item and so no records, which the rows with nothing old or new rely on.
  while (std::getline(list, item, ',')) {
    std::istringstream fields(item);
    std::string name;
    int size = 0, day = 1;
    fields >> name >> size;
    // Without a third field the read fails and the day is 1.
    if (!(fields >> day)) day = 1;
    records.push_back(Record(name, size, day));
  }
  return records;
}

// The changes as "-old", "~old:new" and "+new", indices from 0, each followed by a space.
std::string Written(const std::vector<TChange>& changes) {
  std::string text;
  for (const TChange& change : changes) {
    text += change.Kind;
    // The index that a kind does not use is left out, so its value never matters in a comparison:
    // a '+' shows only New, a '-' only Old.
    if (change.Kind != '+') text += std::to_string(change.Old);
    if (change.Kind == '~') text += ':';
    if (change.Kind != '-') text += std::to_string(change.New);
    text += ' ';
  }
  return text;
}

// Equal records are paired over the whole list before any pairing by name. From sizes 1, 2 to 2, 3
// of a.txt, old 1 takes new 0 as equal, and only then old 0 takes new 1 as changed: "~0:1 ".
TEST(Diff, PairsEqualRecordsFirstThenTheRestByNameInOrder) {
  const struct {
    const char* Label;
    const char* Old;
    const char* Fresh;
    const char* Changes;
  } rows[] = {
      {"one removed among many of a name: the others stay paired",
       "readme.txt 1,readme.txt 2,readme.txt 3,readme.txt 4",
       "readme.txt 1,readme.txt 3,readme.txt 4", "-1 "},
      {"one added among many of a name", "readme.txt 1,readme.txt 3",
       "readme.txt 1,readme.txt 2,readme.txt 3", "+1 "},
      {"the same records in another order", "same.txt 10,same.txt 20,same.txt 30",
       "same.txt 30,same.txt 10,same.txt 20", ""},
      {"an equal record later on is paired before a record of the name met first",
       "a.txt 1,a.txt 2", "a.txt 2,a.txt 3", "~0:1 "},
      {"the date makes a record equal as much as the size", "a.txt 1 3,a.txt 1 4",
       "a.txt 1 4,a.txt 1 5", "~0:1 "},
      {"equal records repeated: paired in the order of each side, the one over removed",
       "a.txt 1,a.txt 1,a.txt 1", "a.txt 1,a.txt 1", "-2 "},
      {"equal records repeated, one over added", "a.txt 1", "a.txt 1,a.txt 1", "+1 "},
      {"equal records repeated among changed ones", "a.txt 1,a.txt 2,a.txt 1",
       "a.txt 1,a.txt 1,a.txt 3", "~1:2 "},
      {"the records left of a name are paired in order", "a.txt 1,a.txt 2,b.txt 5,a.txt 3",
       "a.txt 7,b.txt 5,a.txt 8,a.txt 2", "~0:0 ~3:2 "},
      {"removed and changed in the old order, then added in the new", "x.txt 1,a.txt 1,y.txt 1",
       "n.txt 1,a.txt 2,m.txt 1", "-0 ~1:1 -2 +0 +2 "},
      {"a name went, another came, one changed its size", "a.txt 1,b.txt 2,a.txt 3,c.txt 4",
       "a.txt 1,a.txt 5,d.txt 6,c.txt 4", "-1 ~2:1 +2 "},
      // The name and the extension both make the key, the dot included; case counts.
      {"another case", "A.TXT 1", "a.txt 1", "-0 +0 "},
      {"another place of the dot", "ab.c 1", "a.bc 1", "-0 +0 "},
      {"nothing old", "", "a.txt 1,b.txt 2", "+0 +1 "},
      {"nothing new", "a.txt 1,b.txt 2", "", "-0 -1 "},
      {"nothing at all", "", "", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Written(DiffRecords(Records(row.Old), Records(row.Fresh))), row.Changes) << row.Label;
  }
}

// The pairing as it is defined, pair by pair: each old record in order takes the first equal
// record left, then each left takes the first of its name left.
std::vector<TChange> PairedOneByOne(const std::vector<TFileEntry>& old,
                                    const std::vector<TFileEntry>& fresh) {
  // -1 marks an old record without a partner. Together with taken it carries over from the first
  // pass to the second, so no record is paired twice.
  std::vector<int> partner(old.size(), -1);
  std::vector<bool> taken(fresh.size(), false);
  const auto take = [&](const auto& fits) {
    for (std::size_t i = 0; i < old.size(); ++i) {
      // The test of partner[i] both skips an old record paired in an earlier pass and ends the
      // search at its first match.
      for (std::size_t j = 0; j < fresh.size() && partner[i] < 0; ++j) {
        if (!taken[j] && fits(old[i], fresh[j])) {
          partner[i] = static_cast<int>(j);
          taken[j] = true;
        }
      }
    }
  };
  take(IsSameRecord);
  // Noted before the second pass, because afterwards a partner found by name looks the same as an
  // equal one, and only the former is a change.
  std::vector<bool> equal(old.size());
  for (std::size_t i = 0; i < old.size(); ++i) equal[i] = partner[i] >= 0;
  take([](const TFileEntry& a, const TFileEntry& b) { return a.Name == b.Name && a.Ext == b.Ext; });
  std::vector<TChange> changes;
  // Removed and changed records share one loop to come out in the old order; the added ones follow
  // in the new order, as the texts compared require.
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (partner[i] < 0) changes.push_back({'-', i, 0});
    if (partner[i] >= 0 && !equal[i]) changes.push_back({'~', i, std::size_t(partner[i])});
  }
  for (std::size_t j = 0; j < fresh.size(); ++j) {
    if (!taken[j]) changes.push_back({'+', 0, j});
  }
  return changes;
}

// Catalogues of a few names, sizes and dates drawn at random, so that names and equal records
// repeat in every way, and large ones that fill tables of many slots: the pairing gives what
// pairing one by one gives.
TEST(Diff, PairsAsPairingOneByOneDoes) {
  // A fixed seed, so a failing round can be run again.
  std::mt19937 random(25);
  const auto draw = [&](std::size_t count, int names) {
    std::vector<TFileEntry> records;
    for (std::size_t i = 0; i < count; ++i) {
      const int name = static_cast<int>(random() % static_cast<unsigned>(names));
      // Three sizes and two days give six different records a name, few enough for equal ones to
      // repeat.
      records.push_back(Record("f" + std::to_string(name) + ".txt", static_cast<int>(random() % 3),
                               1 + static_cast<int>(random() % 2)));
    }
    return records;
  };
  for (int round = 0; round < 300; ++round) {
    const std::vector<TFileEntry> old = draw(random() % 12, 3), fresh = draw(random() % 12, 3);
    ASSERT_EQ(Written(DiffRecords(old, fresh)), Written(PairedOneByOne(old, fresh))) << round;
  }
  // About four records a name on each side, so names repeat in the large lists too.
  const std::vector<TFileEntry> old = draw(3000, 700), fresh = draw(3000, 700);
  EXPECT_EQ(Written(DiffRecords(old, fresh)), Written(PairedOneByOne(old, fresh)));
  // A list against itself must pair completely, repeated records included.
  EXPECT_EQ(Written(DiffRecords(old, old)), "");
}

// Files written as records are, each with "@path size seconds" after its record where it has
// an entry, or "@path size seconds" alone for one in the extension only; separated by commas.
std::vector<TComparedFile> Files(const std::string& text) {
  std::vector<TComparedFile> files;
  std::istringstream list(text);
  std::string item;
  while (std::getline(list, item, ',')) {
    TComparedFile file;
    const std::size_t at = item.find('@');
    // An '@' at the start means no record. With no '@' at all, substr takes the whole item as the
    // record and the path is left unset.
    if (at != 0) {
      file.HasRecord = true;
      file.Record = Records(item.substr(0, at)).front();
    }
    if (at != std::string::npos) {
      std::istringstream fields(item.substr(at + 1));
      file.HasPath = true;
      fields >> file.Path >> file.Size >> file.Seconds;
    }
    files.push_back(file);
  }
  return files;
}

TEST(DiffFiles, PairByPathWhereBothHaveOneAndByRecordOtherwise) {
  const struct {
    const char* Label;
    const char* Old;
    const char* Fresh;
    const char* Changes;
  } rows[] = {
      {"the same files at the same paths", "a.txt 1 @d/a.txt 1 5,@d/long name.jpeg 70000 5",
       "a.txt 1 @d/a.txt 1 5,@d/long name.jpeg 70000 5", ""},
      {"a moved file is removed and added, though its record is the same", "a.txt 1 @d/a.txt 1 5",
       "a.txt 1 @e/a.txt 1 5", "-0 +0 "},
      {"a moved file in the extension only", "@d/long name.jpeg 70000 5",
       "@e/long name.jpeg 70000 5", "-0 +0 "},
      {"files of one name in two folders, one changed: by path, not in order",
       "a.txt 1 @d/a.txt 1 5,a.txt 2 @e/a.txt 2 5", "a.txt 2 @e/a.txt 2 5,a.txt 3 @d/a.txt 3 6",
       "~0:1 "},
      {"a change of the exact size alone, the record the same", "a.txt 1 @d/a.txt 1 5",
       "a.txt 1 @d/a.txt 1 6", "~0:0 "},
      {"a change of the exact time alone", "@d/big.iso 70000 5", "@d/big.iso 70000 9", "~0:0 "},
      {"a file that grew past a record's size keeps its path: changed", "a.txt 1 @d/a.txt 1 5",
       "@d/a.txt 70000 6", "~0:0 "},
      {"a file that shrank into a record", "@d/a.txt 70000 5", "a.txt 1 @d/a.txt 1 6", "~0:0 "},
      {"a record without an entry pairs by record with one that has an entry", "a.txt 1",
       "a.txt 1 @d/a.txt 1 5", ""},
      {"and by name when it changed", "a.txt 1", "a.txt 2 @d/a.txt 2 5", "~0:0 "},
      {"an old file with a path pairs by record with a new one without", "a.txt 1 @d/a.txt 1 5",
       "b.txt 3,a.txt 2", "~0:1 +0 "},
      {"files without a path are paired first, equal before by name",
       "a.txt 1,a.txt 2 @d/a.txt 2 5", "a.txt 2,a.txt 1", ""},
      {"no entry on either side: as records are paired", "a.txt 1,a.txt 2,b.txt 5,a.txt 3",
       "a.txt 7,b.txt 5,a.txt 8,a.txt 2", "~0:0 ~3:2 "},
      {"removed and changed in the old order, then added in the new",
       "@x 1 1,a.txt 1 @a 1 1,@y 1 1", "@n 1 1,a.txt 2 @a 2 1,@m 1 1", "-0 ~1:1 -2 +0 +2 "},
      {"nothing old", "", "@a 1 1", "+0 "},
      {"nothing new", "@a 1 1", "", "-0 "},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Written(DiffFiles(Files(row.Old), Files(row.Fresh))), row.Changes) << row.Label;
  }
}

// Files without a path are paired exactly as their records are.
TEST(DiffFiles, WithoutPathsPairAsRecordsDo) {
  std::mt19937 random(27);
  for (int round = 0; round < 300; ++round) {
    std::vector<TFileEntry> records[2];
    std::vector<TComparedFile> files[2];
    for (int side = 0; side < 2; ++side) {
      // The count is drawn once, at the start of the loop, from 0 to 11; empty sides occur as
      // well.
      for (std::size_t i = random() % 12; i-- > 0;) {
        TComparedFile file;
        file.HasRecord = true;
        file.Record = Record("f" + std::to_string(random() % 3) + ".txt",
                             static_cast<int>(random() % 3), 1 + static_cast<int>(random() % 2));
        // Both lists get the record at the same index, so the changes of the two functions can be
        // compared as text.
        records[side].push_back(file.Record);
        files[side].push_back(file);
      }
    }
    ASSERT_EQ(Written(DiffFiles(files[0], files[1])), Written(DiffRecords(records[0], records[1])))
        << round;
  }
}

}  // namespace
