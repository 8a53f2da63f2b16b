// The report's index of names: where each distinct name stands in the report's list, found in
// constant time, so that a catalogue of a million records is grouped in one pass.
//
// A flat table of slots, each holding a name's characters packed into 64 bits with its
// position and length. The table grows by doubling and is never more than half full.
#pragma once

#include <cstddef>
#include <cstdint>

#include "UFlatTable.h"
#include "UTypes.h"

struct TNameSlot {
  std::uint64_t Chars = 0;
  std::uint64_t PositionAndLength = 0;  // (position + 1) << 8 | length; 0 for a free slot
  bool Free() const { return PositionAndLength == 0; }
};
using TNameIndex = TFlatTable<TNameSlot>;

// Starts fetching the slot of `name` into the cache, ahead of FindName.
void PrefetchName(const TFileBase& name, const TNameIndex& index);
// Records that `name` stands at `pos` in the list; the name must not be in the index yet.
void AddName(const TFileBase& name, std::size_t pos, TNameIndex& index);
// True, with `pos` set to the name's position, when the name is in the index; else false with
// `pos` 0. Names are equal when their lengths and characters are, byte for byte.
bool FindName(const TFileBase& name, const TNameIndex& index, std::size_t& pos);
