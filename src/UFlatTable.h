// The program's one hash table and its one hash: slots held flat in a vector whose size is a
// power of two, each key probed for from the slot its hash picks, onwards one slot at a time
// (open addressing), so that a lookup reads one line of memory nearly always.
//
// A table holds slots of a type of its user's, which says by `bool Free() const` whether it
// holds nothing (a slot made by default is free) and keeps its key in whatever form suits it:
// the key itself, or only its hash. The user says which slot holds a key; the table finds it,
// or the free slot where the key goes, and grows or is sized so that some slot is always free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace flat_table_detail {

inline std::uint64_t Mixed(std::uint64_t hash, std::uint64_t word) {
  hash = (hash ^ word) * 0x9E3779B97F4A7C15u;
  return hash ^ (hash >> 29);
}

}  // namespace flat_table_detail

// The hash of a key of a few bytes, eight at a time: the tables hash millions of keys, each of
// a size the compiler knows where this is inlined, and so makes in a few steps. Every bit of
// the key reaches every bit of the hash, so that its low bits may pick the slot.
[[gnu::always_inline]] inline std::uint64_t FlatHash(std::string_view key) {
  using flat_table_detail::Mixed;
  std::uint64_t hash = key.size();
  std::size_t at = 0;
  for (; at + 8 <= key.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, key.data() + at, 8);
    hash = Mixed(hash, word);
  }
  if (at < key.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, key.data() + at, key.size() - at);
    hash = Mixed(hash, word);
  }
  hash = (hash ^ (hash >> 30)) * 0xBF58476D1CE4E5B9u;
  hash = (hash ^ (hash >> 27)) * 0x94D049BB133111EBu;
  return hash ^ (hash >> 31);
}

template <typename TSlot>
struct TFlatTable {
  std::vector<TSlot> Slots;  // a power of two in size, or none
  std::size_t Used = 0;      // slots holding a key: the user counts the keys it adds
};

// How full a table may be: Used / Slots.size() at most Parts / Whole.
struct TFlatLoad {
  std::size_t Parts, Whole;
};

// The slot the probe for a hash starts from. The table has slots.
template <typename TSlot>
std::size_t HomeSlot(const TFlatTable<TSlot>& table, std::uint64_t hash) {
  return static_cast<std::size_t>(hash) & (table.Slots.size() - 1);
}

// The first slot from the hash's home on that holds the key (`holds(slot)` true; it is asked of
// slots that are not free only) or is free. The table has slots and one of them is free.
template <typename TSlot, typename THolds>
[[gnu::always_inline]] inline TSlot& ProbeSlot(TFlatTable<TSlot>& table, std::uint64_t hash,
                                               THolds holds) {
  const std::size_t mask = table.Slots.size() - 1;
  for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
    TSlot& slot = table.Slots[at];
    if (slot.Free() || holds(static_cast<const TSlot&>(slot))) return slot;
  }
}
template <typename TSlot, typename THolds>
[[gnu::always_inline]] inline const TSlot& ProbeSlot(const TFlatTable<TSlot>& table,
                                                     std::uint64_t hash, THolds holds) {
  return ProbeSlot(const_cast<TFlatTable<TSlot>&>(table), hash, holds);
}

// Starts fetching the hash's home slot from memory: a few keys ahead, the fetches of several
// keys wait at once, not one after another. Nothing for a table without slots.
template <typename TSlot>
void PrefetchSlot(const TFlatTable<TSlot>& table, std::uint64_t hash) {
  if (!table.Slots.empty()) __builtin_prefetch(&table.Slots[HomeSlot(table, hash)]);
}

// Makes the table empty, with room for `keys` keys within `load`: 16 slots at least, for a
// table whose keys are known before it is filled and which then never grows.
template <typename TSlot>
void SizeTable(TFlatTable<TSlot>& table, std::size_t keys, TFlatLoad load) {
  std::size_t size = 16;
  while (size / load.Whole * load.Parts < keys) size *= 2;
  table.Slots.assign(size, TSlot{});
  table.Used = 0;
}

// Makes room for one key more within `load`: a table that would be fuller doubles (from 1024
// slots), each slot placed anew by `hash_of(slot)`, the hash its key was placed by.
template <typename TSlot, typename THashOf>
void RoomForOneMore(TFlatTable<TSlot>& table, TFlatLoad load, THashOf hash_of) {
  if ((table.Used + 1) * load.Whole <= table.Slots.size() * load.Parts) return;
  TFlatTable<TSlot> grown;
  grown.Slots.resize(table.Slots.empty() ? 1024 : table.Slots.size() * 2);
  grown.Used = table.Used;
  for (const TSlot& slot : table.Slots) {
    // Keys are distinct: each goes to the first free slot of its probe.
    if (!slot.Free()) ProbeSlot(grown, hash_of(slot), [](const TSlot&) { return false; }) = slot;
  }
  table.Slots.swap(grown.Slots);
}
