#include "UCompare.h"

#include <cstring>
#include <stdexcept>

#include "UPattern.h"

namespace {

std::uint64_t Mixed(std::uint64_t hash, std::uint64_t word) {
  hash = (hash ^ word) * 0x9E3779B97F4A7C15u;
  return hash ^ (hash >> 29);
}

// The hash of a key of a few bytes, eight at a time: the tables below hash millions of them,
// each of a size the compiler knows where it is inlined, and then makes in a few steps.
[[gnu::always_inline]] inline std::uint64_t ShortKeyHash(std::string_view key) {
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

// The name.ext as 12 bytes: the characters, zero past their lengths as a record always holds
// them, then both lengths in a byte that is never 0, so that no key is all zero.
constexpr std::size_t kNameKeySize = 12;
void NameKeyOf(const TFileEntry& entry, unsigned char* key) {
  static_assert(sizeof entry.Name.Chars + sizeof entry.Ext.Chars + 1 == kNameKeySize, "a key");
  std::memcpy(key, entry.Name.Chars, sizeof entry.Name.Chars);
  std::memcpy(key + sizeof entry.Name.Chars, entry.Ext.Chars, sizeof entry.Ext.Chars);
  key[kNameKeySize - 1] =
      static_cast<unsigned char>((entry.Name.Length + 1) | entry.Ext.Length << 4);
}

std::string_view NameKeyView(const unsigned char (&key)[kNameKeySize]) {
  return {reinterpret_cast<const char*>(key), sizeof key};
}

}  // namespace

bool TryParseDupKey(std::string_view text, TDupKey& key) {
  if (text == "name") {
    key = TDupKey::Name;
  } else if (text == "name,size") {
    key = TDupKey::NameSize;
  } else if (text == "name,size,date") {
    key = TDupKey::NameSizeDate;
  } else {
    return false;
  }
  return true;
}

TDupKeyBytes DupKeyOf(const TFileEntry& entry, TDupKey key) {
  TDupKeyBytes bytes{};
  auto* const raw = reinterpret_cast<unsigned char*>(bytes.Bytes);
  NameKeyOf(entry, raw);
  FoldCase(bytes.Bytes, 11);  // the characters, not their lengths
  if (key != TDupKey::Name) {
    raw[12] = static_cast<unsigned char>(entry.Size & 0xFF);
    raw[13] = static_cast<unsigned char>(entry.Size >> 8);
  }
  if (key == TDupKey::NameSizeDate) {
    raw[14] = entry.Created.Day;
    raw[15] = entry.Created.Month;
    raw[16] = static_cast<unsigned char>(entry.Created.Year & 0xFF);
    raw[17] = static_cast<unsigned char>(entry.Created.Year >> 8);
  }
  return bytes;
}

std::string_view View(const TDupKeyBytes& key) { return {key.Bytes, sizeof key.Bytes}; }

bool operator==(const TDupKeyBytes& a, const TDupKeyBytes& b) { return View(a) == View(b); }

namespace {

// The hash as a slot holds it: never 0, the empty slot, and its count bits clear.
std::uint64_t SlotHash(std::uint64_t hash) {
  hash &= ~std::uint64_t{3};
  return hash == 0 ? 4 : hash;
}

std::size_t FindSlot(const std::vector<std::uint64_t>& slots, std::uint64_t hash) {
  const std::size_t mask = slots.size() - 1;
  std::size_t at = static_cast<std::size_t>(hash >> 2) & mask;
  while (slots[at] != 0 && (slots[at] & ~std::uint64_t{3}) != hash) at = (at + 1) & mask;
  return at;
}

void Grow(TKeyCounts& counts) {
  std::vector<std::uint64_t> slots(counts.Slots.empty() ? 1024 : counts.Slots.size() * 2, 0);
  for (const std::uint64_t slot : counts.Slots) {
    if (slot != 0) slots[FindSlot(slots, slot & ~std::uint64_t{3})] = slot;
  }
  counts.Slots.swap(slots);
}

}  // namespace

std::uint64_t KeyHash(std::string_view key) { return ShortKeyHash(key); }

std::uint64_t KeyHash(const TDupKeyBytes& key) { return ShortKeyHash(View(key)); }

void CountHash(TKeyCounts& counts, std::uint64_t keyHash) {
  if ((counts.Used + 1) * 10 > counts.Slots.size() * 7) Grow(counts);
  const std::uint64_t hash = SlotHash(keyHash);
  std::uint64_t& slot = counts.Slots[FindSlot(counts.Slots, hash)];
  if (slot == 0) {
    slot = hash | 1;
    ++counts.Used;
  } else {
    slot = hash | 2;
  }
}

bool MayRepeat(const TKeyCounts& counts, std::uint64_t hash) {
  if (counts.Slots.empty()) return false;
  const std::uint64_t slot = counts.Slots[FindSlot(counts.Slots, SlotHash(hash))];
  return (slot & 3) == 2;
}

void PrefetchHash(const TKeyCounts& counts, std::uint64_t hash) {
  if (counts.Slots.empty()) return;
  __builtin_prefetch(&counts.Slots[(SlotHash(hash) >> 2) & (counts.Slots.size() - 1)]);
}

namespace {

TDupGroups::TSlot& SlotOf(std::vector<TDupGroups::TSlot>& slots, const TDupKeyBytes& key,
                          std::uint64_t hash) {
  const std::size_t mask = slots.size() - 1;
  for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
    TDupGroups::TSlot& slot = slots[at];
    if (slot.Count == 0 || slot.Key == key) return slot;
  }
}

void Grow(TDupGroups& groups) {
  std::vector<TDupGroups::TSlot> slots(groups.Slots.empty() ? 1024 : groups.Slots.size() * 2);
  for (const TDupGroups::TSlot& slot : groups.Slots) {
    if (slot.Count != 0) SlotOf(slots, slot.Key, KeyHash(slot.Key)) = slot;
  }
  groups.Slots.swap(slots);
}

}  // namespace

void CountMember(TDupGroups& groups, const TDupKeyBytes& key, std::uint64_t hash) {
  if ((groups.Keys + 1) * 4 > groups.Slots.size() * 3) Grow(groups);
  TDupGroups::TSlot& slot = SlotOf(groups.Slots, key, hash);
  if (slot.Count == 0) {
    slot.Key = key;
    ++groups.Keys;
  }
  ++slot.Count;
  ++groups.Counted;
}

void MakeRoom(TDupGroups& groups) {
  if (groups.Counted >= TDupGroups::kNone) throw std::length_error("too many records");
  groups.Members.resize(groups.Counted);
}

void PlaceMember(TDupGroups& groups, const TDupKeyBytes& key, std::uint64_t hash,
                 const TDupMember& member) {
  if (groups.Slots.empty()) return;
  TDupGroups::TSlot& slot = SlotOf(groups.Slots, key, hash);
  if (slot.Count == 0) return;
  if (slot.Fill == TDupGroups::kNone) {
    // The first record of its key: its group's room follows the room of those met before.
    groups.Groups.push_back({groups.Laid, static_cast<std::uint32_t>(&slot - groups.Slots.data())});
    slot.Fill = groups.Laid;
    groups.Laid += slot.Count;
    slot.Count = groups.Laid;
  }
  if (slot.Fill < slot.Count) groups.Members[slot.Fill++] = member;
}

void PrefetchGroup(const TDupGroups& groups, std::uint64_t hash) {
  if (groups.Slots.empty()) return;
  __builtin_prefetch(&groups.Slots[static_cast<std::size_t>(hash) & (groups.Slots.size() - 1)]);
}

std::size_t GroupEnd(const TDupGroups& groups, std::size_t group) {
  return groups.Slots[groups.Groups[group].Slot].Fill;
}

bool IsSameRecord(const TFileEntry& a, const TFileEntry& b) {
  return a.Name == b.Name && a.Ext == b.Ext && a.Size == b.Size && a.Created.Day == b.Created.Day &&
         a.Created.Month == b.Created.Month && a.Created.Year == b.Created.Year;
}

namespace {

// The slots for `keys` keys at most three quarters full, a power of two: the tables of a pairing
// never grow, as the records they hold are known before they are made.
std::size_t TableSize(std::size_t keys) {
  std::size_t size = 16;
  while (size / 4 * 3 < keys) size *= 2;
  return size;
}

// The record as the first reading compares it: its name.ext, then its date and its size.
constexpr std::size_t kEqualKeySize = kNameKeySize + 6;
std::uint64_t EqualHash(const TFileEntry& entry) {
  unsigned char key[kEqualKeySize];
  NameKeyOf(entry, key);
  unsigned char* const rest = key + kNameKeySize;
  rest[0] = entry.Created.Day;
  rest[1] = entry.Created.Month;
  rest[2] = static_cast<unsigned char>(entry.Created.Year & 0xFF);
  rest[3] = static_cast<unsigned char>(entry.Created.Year >> 8);
  rest[4] = static_cast<unsigned char>(entry.Size & 0xFF);
  rest[5] = static_cast<unsigned char>(entry.Size >> 8);
  return ShortKeyHash({reinterpret_cast<const char*>(key), sizeof key});
}

// The part of the hash a slot keeps: its high half, never 0, as the low half places it.
std::uint32_t EqualTag(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32) | 1; }

using TEqualSlot = TPairing::TEqualSlot;

// The slot that holds the records equal to `entry` not yet taken, or null. A slot whose records
// are all taken is passed over: the records equal to one are in one slot, so past it no slot
// holds them either.
TEqualSlot* EqualSlotOf(TPairing& pairing, const TFileEntry& entry) {
  if (pairing.Equal.empty()) return nullptr;
  const std::uint64_t hash = EqualHash(entry);
  const std::uint32_t tag = EqualTag(hash);
  const std::size_t mask = pairing.Equal.size() - 1;
  for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
    TEqualSlot& slot = pairing.Equal[at];
    if (slot.Hash == 0) return nullptr;
    if (slot.Hash == tag && slot.Head != TPairing::kNone &&
        IsSameRecord(FreshAt(pairing, slot.Head), entry)) {
      return &slot;
    }
  }
}

using TNameSlot = TPairing::TNameSlot;

std::size_t HomeOf(const std::vector<TNameSlot>& slots, const unsigned char (&key)[kNameKeySize]) {
  return static_cast<std::size_t>(ShortKeyHash(NameKeyView(key))) & (slots.size() - 1);
}

// The slot of the key: its own, or the empty one where it would go.
TNameSlot& NameSlotOf(std::vector<TNameSlot>& slots, const unsigned char (&key)[kNameKeySize]) {
  const std::size_t mask = slots.size() - 1;
  for (std::size_t at = HomeOf(slots, key);; at = (at + 1) & mask) {
    TNameSlot& slot = slots[at];
    if (slot.Key[kNameKeySize - 1] == 0 || std::memcmp(slot.Key, key, sizeof key) == 0) return slot;
  }
}

// From the last record to the first each is put at the front of its chain, so that the chains
// end in the records' order; the slot of the record 16 on is fetched meanwhile.
constexpr std::size_t kAhead = 16;

}  // namespace

void AddFreshRecord(TPairing& pairing, const unsigned char* record) {
  pairing.Fresh.emplace_back();
  std::memcpy(pairing.Fresh.back().Bytes, record, kRecordSize);
}

TFileEntry FreshAt(const TPairing& pairing, std::size_t index) {
  TFileEntry entry;
  DecodeEntry(pairing.Fresh[index].Bytes, entry);
  return entry;
}

void BeginEqualReading(TPairing& pairing) {
  const std::size_t count = pairing.Fresh.size();
  if (count >= TPairing::kNone) throw std::length_error("too many records to compare");
  pairing.Taken.assign(count, false);
  pairing.PairedEqual.clear();
  pairing.Equal.assign(TableSize(count), {});
  const std::size_t mask = pairing.Equal.size() - 1;
  for (std::size_t i = count; i-- > 0;) {
    if (i >= kAhead) PrefetchEqual(pairing, FreshAt(pairing, i - kAhead));
    const TFileEntry entry = FreshAt(pairing, i);
    const std::uint64_t hash = EqualHash(entry);
    const std::uint32_t tag = EqualTag(hash);
    std::size_t at = static_cast<std::size_t>(hash) & mask;
    while (pairing.Equal[at].Hash != 0 &&
           (pairing.Equal[at].Hash != tag ||
            !IsSameRecord(FreshAt(pairing, pairing.Equal[at].Head), entry))) {
      at = (at + 1) & mask;
    }
    TEqualSlot& slot = pairing.Equal[at];
    slot.Hash = tag;
    pairing.Fresh[i].Next = slot.Head;
    slot.Head = static_cast<std::uint32_t>(i);
  }
}

void PairEqual(TPairing& pairing, const TFileEntry& old) {
  TEqualSlot* const slot = EqualSlotOf(pairing, old);
  pairing.PairedEqual.push_back(slot != nullptr);
  if (slot == nullptr) return;
  pairing.Taken[slot->Head] = true;
  slot->Head = pairing.Fresh[slot->Head].Next;
}

void BeginNameReading(TPairing& pairing) {
  std::vector<TEqualSlot>().swap(pairing.Equal);  // its room is the names'
  const std::size_t count = pairing.Fresh.size();
  std::size_t left = 0;
  for (std::size_t i = 0; i < count; ++i) left += pairing.Taken[i] ? 0 : 1;
  pairing.Names.assign(TableSize(left), {});
  unsigned char key[kNameKeySize];
  for (std::size_t i = count; i-- > 0;) {
    if (i >= kAhead && !pairing.Taken[i - kAhead])
      PrefetchName(pairing, FreshAt(pairing, i - kAhead));
    if (pairing.Taken[i]) continue;
    NameKeyOf(FreshAt(pairing, i), key);
    TNameSlot& slot = NameSlotOf(pairing.Names, key);
    std::memcpy(slot.Key, key, sizeof key);  // its own, or the empty slot's
    pairing.Fresh[i].Next = slot.Head;
    slot.Head = static_cast<std::uint32_t>(i);
  }
}

bool WasPairedEqual(const TPairing& pairing, std::uint64_t index) {
  return index < pairing.PairedEqual.size() && pairing.PairedEqual[index];
}

bool PairByName(TPairing& pairing, const TFileEntry& old, std::size_t& fresh) {
  unsigned char key[kNameKeySize];
  NameKeyOf(old, key);
  TNameSlot& slot = NameSlotOf(pairing.Names, key);
  if (slot.Head == TPairing::kNone) return false;
  fresh = slot.Head;
  pairing.Taken[fresh] = true;
  slot.Head = pairing.Fresh[fresh].Next;
  return true;
}

void PrefetchEqual(const TPairing& pairing, const TFileEntry& entry) {
  if (pairing.Equal.empty()) return;
  const std::uint64_t hash = EqualHash(entry);
  __builtin_prefetch(&pairing.Equal[static_cast<std::size_t>(hash) & (pairing.Equal.size() - 1)]);
}

void PrefetchName(const TPairing& pairing, const TFileEntry& entry) {
  if (pairing.Names.empty()) return;
  unsigned char key[kNameKeySize];
  NameKeyOf(entry, key);
  __builtin_prefetch(&pairing.Names[HomeOf(pairing.Names, key)]);
}

std::vector<TChange> DiffRecords(const std::vector<TFileEntry>& old,
                                 const std::vector<TFileEntry>& fresh) {
  TPairing pairing;
  pairing.Fresh.resize(fresh.size());
  for (std::size_t i = 0; i < fresh.size(); ++i) EncodeEntry(fresh[i], pairing.Fresh[i].Bytes);
  BeginEqualReading(pairing);
  for (const TFileEntry& entry : old) PairEqual(pairing, entry);
  BeginNameReading(pairing);
  std::vector<TChange> changes;
  for (std::size_t i = 0; i < old.size(); ++i) {
    std::size_t now = 0;
    if (WasPairedEqual(pairing, i)) continue;
    if (PairByName(pairing, old[i], now)) {
      changes.push_back({'~', i, now});
    } else {
      changes.push_back({'-', i, 0});
    }
  }
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    if (!pairing.Taken[i]) changes.push_back({'+', 0, i});
  }
  return changes;
}
