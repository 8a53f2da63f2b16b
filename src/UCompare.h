// How dups and diff match records, and how a rescan pairs the old records with the new: pure
// functions over records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UTypes.h"

// What makes two records the same file for dups.
enum class TDupKey { Name, NameSize, NameSizeDate };
// "name", "name,size" or "name,size,date".
bool TryParseDupKey(std::string_view text, TDupKey& key);
// The record's key: its name.ext with the case of its letters ignored (disks spell one name in
// several cases), then its size and date as the key asks.
std::string DupKeyOf(const TFileEntry& entry, TDupKey key);

// How often keys occur, counted by their 64-bit hashes in one flat table (8 bytes a slot), so
// that millions of distinct keys take little memory: two keys whose hashes agree count as one,
// which the caller tells apart by the keys themselves.
struct TKeyCounts {
  std::vector<std::uint64_t> Slots;  // the hash with its low 2 bits the count (1 or 2); 0 empty
  std::size_t Used = 0;
};
void CountKey(TKeyCounts& counts, std::string_view key);
// True when the key, or one of the same hash, was counted more than once.
bool MayRepeat(const TKeyCounts& counts, std::string_view key);

// A change from one catalogue to the other: a record removed ('-', Old), added ('+', New), or
// changed ('~', the same name with another size or date: both).
struct TChange {
  char Kind;
  std::size_t Old = 0;  // indices, from 0
  std::size_t New = 0;
};
// The changes from `old` to `fresh`, the records matched by name.ext as a multiset, several of
// one name paired in order: in the order of `old` the records removed and changed, then in the
// order of `fresh` those added. Records matched and equal are no change.
std::vector<TChange> DiffRecords(const std::vector<TFileEntry>& old,
                                 const std::vector<TFileEntry>& fresh);
// Two records with the same name.ext, size and date.
bool IsSameRecord(const TFileEntry& a, const TFileEntry& b);
