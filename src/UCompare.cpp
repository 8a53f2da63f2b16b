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

using TSlot = TRecordsByName::TSlot;

std::size_t HomeOf(const std::vector<TSlot>& slots, const unsigned char (&key)[kNameKeySize]) {
  return static_cast<std::size_t>(ShortKeyHash(NameKeyView(key))) & (slots.size() - 1);
}

// The slot of the key: its own, or the empty one where it would go.
TSlot& SlotOf(std::vector<TSlot>& slots, const unsigned char (&key)[kNameKeySize]) {
  const std::size_t mask = slots.size() - 1;
  for (std::size_t at = HomeOf(slots, key);; at = (at + 1) & mask) {
    TSlot& slot = slots[at];
    if (slot.Key[kNameKeySize - 1] == 0 || std::memcmp(slot.Key, key, sizeof key) == 0) return slot;
  }
}

void Grow(TRecordsByName& records) {
  std::vector<TSlot> slots(records.Slots.empty() ? 1024 : records.Slots.size() * 2);
  for (const TSlot& slot : records.Slots) {
    if (slot.Key[kNameKeySize - 1] != 0) SlotOf(slots, slot.Key) = slot;
  }
  records.Slots.swap(slots);
}

}  // namespace

void AddStoredRecord(TRecordsByName& records, const unsigned char* record) {
  records.Records.emplace_back();
  std::memcpy(records.Records.back().Bytes, record, kRecordSize);
}

TFileEntry RecordAt(const TRecordsByName& records, std::size_t index) {
  TFileEntry entry;
  DecodeEntry(records.Records[index].Bytes, entry);
  return entry;
}

void IndexByName(TRecordsByName& records) {
  const std::size_t count = records.Records.size();
  if (count >= TRecordsByName::kNone) throw std::length_error("too many records to compare");
  records.Taken.assign(count, false);
  unsigned char key[kNameKeySize];
  // From the last record to the first, each put at the front of its chain: the chains end in
  // the records' order. The slot of the record 16 on is fetched meanwhile.
  constexpr std::size_t kAhead = 16;
  for (std::size_t i = count; i-- > 0;) {
    if ((records.Names + 1) * 4 > records.Slots.size() * 3) Grow(records);
    if (i >= kAhead) PrefetchName(records, RecordAt(records, i - kAhead));
    NameKeyOf(RecordAt(records, i), key);
    TSlot& slot = SlotOf(records.Slots, key);
    if (slot.Key[kNameKeySize - 1] == 0) {
      std::memcpy(slot.Key, key, sizeof key);
      ++records.Names;
    }
    records.Records[i].Next = slot.Head;
    slot.Head = static_cast<std::uint32_t>(i);
  }
}

void PrefetchName(const TRecordsByName& records, const TFileEntry& entry) {
  if (records.Slots.empty()) return;
  unsigned char key[kNameKeySize];
  NameKeyOf(entry, key);
  __builtin_prefetch(&records.Slots[HomeOf(records.Slots, key)]);
}

bool TakeByName(TRecordsByName& records, const TFileEntry& entry, std::size_t& index) {
  if (records.Slots.empty()) return false;
  unsigned char key[kNameKeySize];
  NameKeyOf(entry, key);
  TSlot& slot = SlotOf(records.Slots, key);
  if (slot.Head == TRecordsByName::kNone) return false;
  index = slot.Head;
  records.Taken[index] = true;
  slot.Head = records.Records[index].Next;
  return true;
}

std::vector<TChange> DiffRecords(const std::vector<TFileEntry>& old,
                                 const std::vector<TFileEntry>& fresh) {
  TRecordsByName byName;
  byName.Records.resize(fresh.size());
  for (std::size_t i = 0; i < fresh.size(); ++i) EncodeEntry(fresh[i], byName.Records[i].Bytes);
  IndexByName(byName);
  std::vector<TChange> changes;
  for (std::size_t i = 0; i < old.size(); ++i) {
    std::size_t now = 0;
    if (!TakeByName(byName, old[i], now)) {
      changes.push_back({'-', i, 0});
    } else if (!IsSameRecord(old[i], fresh[now])) {
      changes.push_back({'~', i, now});
    }
  }
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    if (!byName.Taken[i]) changes.push_back({'+', 0, i});
  }
  return changes;
}
