/*
 * Packs a name's characters into one 64-bit number, whose hash picks the slot where the probing
 * starts. Adding and finding walk the same probe with the same test of equality, so a name is
 * found again where it was put.
 */
#include "UNameIndex.h"

namespace {

constexpr TFlatLoad kLoad{1, 2};

// The first character takes the lowest byte: "AB" packs to 0x4241. The eighth is shifted by 56
// bits, so a name must have at most eight characters.
std::uint64_t PackName(const TFileBase& name) {
  std::uint64_t chars = 0;
  for (std::size_t i = 0; i < name.Length; ++i) {
    chars |= static_cast<std::uint64_t>(static_cast<unsigned char>(name.Chars[i])) << (8 * i);
  }
  return chars;
}

// The characters alone place a name: names of one spelling and several lengths differ only in
// trailing zero bytes, which no name the program writes holds.
std::uint64_t NameHash(std::uint64_t chars) {
  return FlatHash({reinterpret_cast<const char*>(&chars), sizeof chars});
}

std::uint8_t LengthOf(const TNameSlot& slot) {
  return static_cast<std::uint8_t>(slot.PositionAndLength & 0xFF);
}

// Which slot holds the name.
auto Holding(std::uint64_t chars, std::uint8_t length) {
  return [chars, length](const TNameSlot& slot) {
    return slot.Chars == chars && LengthOf(slot) == length;
  };
}

}  // namespace

void PrefetchName(const TFileBase& name, const TNameIndex& index) {
  PrefetchSlot(index, NameHash(PackName(name)));
}

void AddName(const TFileBase& name, std::size_t pos, TNameIndex& index) {
  // Room is made before the probe, as growing the table would leave a slot reference taken earlier
  // pointing at old storage.
  RoomForOneMore(index, kLoad, [](const TNameSlot& slot) { return NameHash(slot.Chars); });
  const std::uint64_t chars = PackName(name);
  TNameSlot& slot = ProbeSlot(index, NameHash(chars), Holding(chars, name.Length));
  slot.Chars = chars;
  // The added 1 keeps position 0 apart from a free slot: position 0 with length 3 is stored as
  // 0x103.
  slot.PositionAndLength = (static_cast<std::uint64_t>(pos) + 1) << 8 | name.Length;
  ++index.Used;
}

bool FindName(const TFileBase& name, const TNameIndex& index, std::size_t& pos) {
  pos = 0;
  if (index.Slots.empty()) return false;
  const std::uint64_t chars = PackName(name);
  const TNameSlot& slot = ProbeSlot(index, NameHash(chars), Holding(chars, name.Length));
  if (slot.Free()) return false;
  pos = static_cast<std::size_t>((slot.PositionAndLength >> 8) - 1);
  return true;
}
