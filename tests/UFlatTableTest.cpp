// The one hash table: probes that wrap past the last slot, keys that share a home, growth that
// keeps every key where its probe finds it, and the hash that places them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "UFlatTable.h"

namespace {

// A slot keyed by a number above 0, placed by a hash the test chooses.
struct TTestSlot {
  std::uint64_t Key = 0;
  int Value = 0;
  bool Free() const { return Key == 0; }
};
using TTestTable = TFlatTable<TTestSlot>;

auto Holding(std::uint64_t key) {
  return [key](const TTestSlot& slot) { return slot.Key == key; };
}

// Puts the key with its hash, growing the table within a half; the value of a key put again
// is replaced.
void Put(TTestTable& table, std::uint64_t key, std::uint64_t hash, int value,
         std::uint64_t (*hash_of)(const TTestSlot&)) {
  RoomForOneMore(table, TFlatLoad{1, 2}, hash_of);
  TTestSlot& slot = ProbeSlot(table, hash, Holding(key));
  if (slot.Free()) ++table.Used;
  slot.Key = key;
  slot.Value = value;
}

// Every key but the last shares its home with others, as a bad hash would make them: the
// probe still finds each, and the one that starts at the last slot wraps to the first.
TEST(FlatTable, KeysOfOneHomeAndAProbePastTheLastSlotAreFound) {
  TTestTable table;
  SizeTable(table, 5, TFlatLoad{3, 4});
  ASSERT_EQ(table.Slots.size(), 16u);
  const struct {
    std::uint64_t Key, Hash;
  } rows[] = {
      {1, 15}, {2, 15}, {3, 15 + 16}, {4, 15 + 32}, {5, 7},  // four from the last slot, one alone
  };
  for (const auto& row : rows) {
    TTestSlot& slot = ProbeSlot(table, row.Hash, Holding(row.Key));
    ASSERT_TRUE(slot.Free()) << row.Key;
    slot = {row.Key, static_cast<int>(row.Key * 10)};
  }
  EXPECT_EQ(table.Slots[15].Key, 1u);
  EXPECT_EQ(table.Slots[0].Key, 2u);  // past the end, from the first slot on
  EXPECT_EQ(table.Slots[2].Key, 4u);
  for (const auto& row : rows) {
    const TTestSlot& slot =
        ProbeSlot(static_cast<const TTestTable&>(table), row.Hash, Holding(row.Key));
    EXPECT_EQ(slot.Value, static_cast<int>(row.Key * 10)) << row.Key;
  }
  EXPECT_TRUE(ProbeSlot(table, 15, Holding(99)).Free());  // a key not there: the free slot
}

// Through each doubling every key is placed again by its own hash and found; the table is never
// more than half full, and starts at 1024 slots.
TEST(FlatTable, GrowthKeepsEveryKeyAndTheLoad) {
  TTestTable table;
  constexpr std::uint64_t kKeys = 20000;
  const auto hash_of = [](const TTestSlot& slot) { return slot.Key * 0x9E3779B97F4A7C15u; };
  for (std::uint64_t key = 1; key <= kKeys; ++key) {
    Put(table, key, key * 0x9E3779B97F4A7C15u, static_cast<int>(key), hash_of);
    if (key == 1) {
      EXPECT_EQ(table.Slots.size(), 1024u);
    }
    ASSERT_LE(table.Used * 2, table.Slots.size()) << key;
  }
  Put(table, 7, 7 * 0x9E3779B97F4A7C15u, -7, hash_of);  // a key put again is not counted again
  EXPECT_EQ(table.Used, kKeys);
  EXPECT_EQ(table.Slots.size(), 65536u);
  for (std::uint64_t key = 1; key <= kKeys; ++key) {
    const TTestSlot& slot = ProbeSlot(table, key * 0x9E3779B97F4A7C15u, Holding(key));
    ASSERT_EQ(slot.Key, key);
    EXPECT_EQ(slot.Value, key == 7 ? -7 : static_cast<int>(key));
  }
}

// A table sized for its keys holds them within its load: 16 slots at least, a power of two.
TEST(FlatTable, SizedForItsKeysWithinItsLoad) {
  const struct {
    std::size_t Keys, Slots;
  } rows[] = {{0, 16}, {12, 16}, {13, 32}, {24, 32}, {25, 64}, {768, 1024}, {769, 2048}};
  for (const auto& row : rows) {
    TTestTable table;
    table.Used = 3;
    SizeTable(table, row.Keys, TFlatLoad{3, 4});
    EXPECT_EQ(table.Slots.size(), row.Slots) << row.Keys;
    EXPECT_EQ(table.Used, 0u) << row.Keys;
  }
}

// Keys of every length from 0 to 24 bytes, each byte changed in turn and the key cut short:
// no two hash alike, so no byte of a key is left out of its hash, past a word's end or not.
TEST(FlatTable, HashTakesEveryByteAndTheLength) {
  std::set<std::uint64_t> hashes;
  std::size_t keys = 0;
  for (std::size_t length = 0; length <= 24; ++length) {
    const std::string key(length, 'k');
    EXPECT_EQ(FlatHash(key), FlatHash(std::string(length, 'k'))) << length;
    hashes.insert(FlatHash(key));
    ++keys;
    for (std::size_t at = 0; at < length; ++at) {
      std::string changed = key;
      changed[at] = 'K';
      hashes.insert(FlatHash(changed));
      ++keys;
    }
  }
  hashes.insert(FlatHash(std::string(8, '\0')));  // zeros are bytes too: not the empty key
  ++keys;
  EXPECT_EQ(hashes.size(), keys);
}

}  // namespace
