#include "UNameIndex.h"

namespace {

std::uint64_t PackName(const TFileBase& name) {
  std::uint64_t chars = 0;
  for (std::size_t i = 0; i < name.Length; ++i) {
    chars |= static_cast<std::uint64_t>(static_cast<unsigned char>(name.Chars[i])) << (8 * i);
  }
  return chars;
}

// The first slot to probe for a name: a 64-bit finalizer (from MurmurHash3), so that every bit
// of the name reaches every bit of the slot number.
std::size_t HomeSlot(std::uint64_t chars, std::uint8_t length, std::size_t mask) {
  std::uint64_t hash = chars ^ (static_cast<std::uint64_t>(length) << 56);
  hash = (hash ^ (hash >> 33)) * 0xFF51AFD7ED558CCDull;
  hash = (hash ^ (hash >> 33)) * 0xC4CEB9FE1A85EC53ull;
  return static_cast<std::size_t>(hash ^ (hash >> 33)) & mask;
}

// The number of the slot holding the name, or of the free slot where it would go.
std::size_t ProbeSlot(const std::vector<TNameSlot>& slots, std::uint64_t chars,
                      std::uint8_t length) {
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = HomeSlot(chars, length, mask);; i = (i + 1) & mask) {
    const TNameSlot& slot = slots[i];
    if (slot.PositionAndLength == 0) return i;
    if (slot.Chars == chars && (slot.PositionAndLength & 0xFF) == length) return i;
  }
}

void GrowIndex(TNameIndex& index) {
  std::vector<TNameSlot> slots(index.Slots.empty() ? 1024 : index.Slots.size() * 2);
  for (const TNameSlot& old : index.Slots) {
    if (old.PositionAndLength != 0) {
      slots[ProbeSlot(slots, old.Chars, static_cast<std::uint8_t>(old.PositionAndLength & 0xFF))] =
          old;
    }
  }
  index.Slots.swap(slots);
}

}  // namespace

void PrefetchName(const TFileBase& name, const TNameIndex& index) {
  if (index.Slots.empty()) return;
  __builtin_prefetch(&index.Slots[HomeSlot(PackName(name), name.Length, index.Slots.size() - 1)]);
}

void AddName(const TFileBase& name, std::size_t pos, TNameIndex& index) {
  if ((index.Used + 1) * 2 > index.Slots.size()) GrowIndex(index);
  const std::uint64_t chars = PackName(name);
  TNameSlot& slot = index.Slots[ProbeSlot(index.Slots, chars, name.Length)];
  slot.Chars = chars;
  slot.PositionAndLength = (static_cast<std::uint64_t>(pos) + 1) << 8 | name.Length;
  ++index.Used;
}

bool FindName(const TFileBase& name, const TNameIndex& index, std::size_t& pos) {
  pos = 0;
  if (index.Slots.empty()) return false;
  const TNameSlot& slot = index.Slots[ProbeSlot(index.Slots, PackName(name), name.Length)];
  if (slot.PositionAndLength == 0) return false;
  pos = static_cast<std::size_t>((slot.PositionAndLength >> 8) - 1);
  return true;
}
