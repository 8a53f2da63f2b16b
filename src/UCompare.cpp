#include "UCompare.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "UPattern.h"

namespace {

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

bool Answers(const TCopiesQuestion& question, std::uint64_t files, std::uint64_t disks,
             std::uint32_t first) {
  if (question.FirstAlone) return disks == 1 && first == 0;
  if (!question.ByDisks) return files >= 2;
  return disks < question.Fewer && disks > question.More;
}

bool SinglesAnswer(const TCopiesQuestion& question) { return Answers(question, 1, 1, 0); }

bool TryParseDiskCount(std::string_view text, std::uint64_t& count) {
  if (text.empty() || text.size() > 18) return false;
  count = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    count = count * 10 + static_cast<std::uint64_t>(c - '0');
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

constexpr TFlatLoad kCountsLoad{7, 10};

// What a slot keeps of a hash, by which it is placed too: its high 62 bits, never 0, so that the
// low 2 bits of the slot are free for the count.
std::uint64_t KeptHash(std::uint64_t hash) {
  hash >>= 2;
  return hash == 0 ? 1 : hash;
}

auto HoldingHash(std::uint64_t kept) {
  return [kept](const TCountSlot& slot) { return slot.Value >> 2 == kept; };
}

}  // namespace

std::uint64_t KeyHash(std::string_view key) { return FlatHash(key); }

std::uint64_t KeyHash(const TDupKeyBytes& key) { return FlatHash(View(key)); }

void CountHash(TKeyCounts& counts, std::uint64_t key_hash) {
  RoomForOneMore(counts, kCountsLoad, [](const TCountSlot& slot) { return slot.Value >> 2; });
  const std::uint64_t kept = KeptHash(key_hash);
  TCountSlot& slot = ProbeSlot(counts, kept, HoldingHash(kept));
  if (slot.Free()) {
    slot.Value = kept << 2 | 1;
    ++counts.Used;
  } else {
    slot.Value = kept << 2 | 2;
  }
}

bool MayRepeat(const TKeyCounts& counts, std::uint64_t hash) {
  if (counts.Slots.empty()) return false;
  const std::uint64_t kept = KeptHash(hash);
  return (ProbeSlot(counts, kept, HoldingHash(kept)).Value & 3) == 2;
}

void PrefetchHash(const TKeyCounts& counts, std::uint64_t hash) {
  PrefetchSlot(counts, KeptHash(hash));
}

namespace {

constexpr TFlatLoad kGroupsLoad{3, 4};

TDupGroups::TSlot& SlotOf(TFlatTable<TDupGroups::TSlot>& table, const TDupKeyBytes& key,
                          std::uint64_t hash) {
  return ProbeSlot(table, hash, [&key](const TDupGroups::TSlot& slot) { return slot.Key == key; });
}

}  // namespace

void CountMember(TDupGroups& groups, const TDupKeyBytes& key, std::uint64_t hash) {
  RoomForOneMore(groups.Table, kGroupsLoad,
                 [](const TDupGroups::TSlot& slot) { return KeyHash(slot.Key); });
  TDupGroups::TSlot& slot = SlotOf(groups.Table, key, hash);
  if (slot.Free()) {
    slot.Key = key;
    ++groups.Table.Used;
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
  if (groups.Table.Slots.empty()) return;
  TDupGroups::TSlot& slot = SlotOf(groups.Table, key, hash);
  if (slot.Free()) return;
  if (slot.Fill == TDupGroups::kNone) {
    // The first record of its key: its group's room follows the room of those met before.
    groups.Groups.push_back(
        {groups.Laid, static_cast<std::uint32_t>(&slot - groups.Table.Slots.data())});
    slot.Fill = groups.Laid;
    groups.Laid += slot.Count;
    slot.Count = groups.Laid;
  }
  if (slot.Fill < slot.Count) groups.Members[slot.Fill++] = member;
}

void PrefetchGroup(const TDupGroups& groups, std::uint64_t hash) {
  PrefetchSlot(groups.Table, hash);
}

std::size_t GroupEnd(const TDupGroups& groups, std::size_t group) {
  return groups.Table.Slots[groups.Groups[group].Slot].Fill;
}

bool IsSameRecord(const TFileEntry& a, const TFileEntry& b) {
  return a.Name == b.Name && a.Ext == b.Ext && a.Size == b.Size && a.Created.Day == b.Created.Day &&
         a.Created.Month == b.Created.Month && a.Created.Year == b.Created.Year;
}

namespace {

// The tables of a pairing never grow, as the records they hold are known before they are made.
constexpr TFlatLoad kPairingLoad{3, 4};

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
  return FlatHash({reinterpret_cast<const char*>(key), sizeof key});
}

// The part of the hash a slot keeps: its high half, never 0, as the low half places it.
std::uint32_t EqualTag(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32) | 1; }

using TEqualSlot = TPairing::TEqualSlot;

// The slot that holds the records equal to `entry` not yet taken, or null. A slot whose records
// are all taken is passed over: the records equal to one are in one slot, so past it no slot
// holds them either. Inlined in both PairEquals, which a rescan calls for every old record.
[[gnu::always_inline]] inline TEqualSlot* EqualSlotOf(TPairing& pairing, const TFileEntry& entry) {
  if (pairing.Equal.Slots.empty()) return nullptr;
  const std::uint64_t hash = EqualHash(entry);
  const std::uint32_t tag = EqualTag(hash);
  TEqualSlot& slot = ProbeSlot(pairing.Equal, hash, [&](const TEqualSlot& held) {
    return held.Hash == tag && held.Head != TPairing::kNone &&
           IsSameRecord(FreshAt(pairing, held.Head), entry);
  });
  return slot.Free() ? nullptr : &slot;
}

using TNameSlot = TPairing::TNameSlot;

std::uint64_t NameHash(const unsigned char (&key)[kNameKeySize]) {
  return FlatHash(NameKeyView(key));
}

// The slot of the key: its own, or the free one where it would go.
TNameSlot& NameSlotOf(TFlatTable<TNameSlot>& table, const unsigned char (&key)[kNameKeySize]) {
  return ProbeSlot(table, NameHash(key), [&key](const TNameSlot& slot) {
    return std::memcmp(slot.Key, key, sizeof key) == 0;
  });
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
  SizeTable(pairing.Equal, count, kPairingLoad);
  for (std::size_t i = count; i-- > 0;) {
    if (i >= kAhead) PrefetchEqual(pairing, FreshAt(pairing, i - kAhead));
    const TFileEntry entry = FreshAt(pairing, i);
    const std::uint64_t hash = EqualHash(entry);
    const std::uint32_t tag = EqualTag(hash);
    // While the table is made no record is taken: every slot's head is a record.
    TEqualSlot& slot = ProbeSlot(pairing.Equal, hash, [&](const TEqualSlot& held) {
      return held.Hash == tag && IsSameRecord(FreshAt(pairing, held.Head), entry);
    });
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

bool PairEqual(TPairing& pairing, const TFileEntry& old, std::size_t& fresh) {
  TEqualSlot* const slot = EqualSlotOf(pairing, old);
  pairing.PairedEqual.push_back(slot != nullptr);
  if (slot == nullptr) return false;
  fresh = slot->Head;
  pairing.Taken[fresh] = true;
  slot->Head = pairing.Fresh[slot->Head].Next;
  return true;
}

void BeginNameReading(TPairing& pairing) {
  TFlatTable<TEqualSlot>().Slots.swap(pairing.Equal.Slots);  // its room is the names'
  const std::size_t count = pairing.Fresh.size();
  std::size_t left = 0;
  for (std::size_t i = 0; i < count; ++i) left += pairing.Taken[i] ? 0 : 1;
  SizeTable(pairing.Names, left, kPairingLoad);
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
  if (pairing.Equal.Slots.empty()) return;
  PrefetchSlot(pairing.Equal, EqualHash(entry));
}

void PrefetchName(const TPairing& pairing, const TFileEntry& entry) {
  if (pairing.Names.Slots.empty()) return;
  unsigned char key[kNameKeySize];
  NameKeyOf(entry, key);
  PrefetchSlot(pairing.Names, NameHash(key));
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

bool IsSameFile(const TComparedFile& a, const TComparedFile& b) {
  if (a.HasRecord != b.HasRecord || (a.HasRecord && !IsSameRecord(a.Record, b.Record))) {
    return false;
  }
  return a.HasPath != b.HasPath ||
         (a.Size == b.Size && a.Seconds == b.Seconds && a.Nanoseconds == b.Nanoseconds);
}

namespace {

constexpr std::size_t kUnpaired = kUnpairedFile;

// A record's name.ext, and with `exact` its size and date too: the keys of the two readings.
std::string PairKey(const TFileEntry& entry, bool exact) {
  unsigned char key[kNameKeySize + 6];
  NameKeyOf(entry, key);
  std::size_t size = kNameKeySize;
  if (exact) {
    key[size++] = static_cast<unsigned char>(entry.Size & 0xFF);
    key[size++] = static_cast<unsigned char>(entry.Size >> 8);
    key[size++] = entry.Created.Day;
    key[size++] = entry.Created.Month;
    key[size++] = static_cast<unsigned char>(entry.Created.Year & 0xFF);
    key[size++] = static_cast<unsigned char>(entry.Created.Year >> 8);
  }
  return std::string(reinterpret_cast<const char*>(key), size);
}

// Pairs the old files `olds` with the new `freshes` (indices of files with records, none
// paired) as DiffRecords pairs records: each old in order takes the first equal new one left,
// then each old left the first new one of its name.ext left. Pairs go into `partner`, by old
// file, and `taken`, by new file.
void PairByRecords(const std::vector<TComparedFile>& old, const std::vector<TComparedFile>& fresh,
                   const std::vector<std::size_t>& olds, const std::vector<std::size_t>& freshes,
                   std::vector<std::size_t>& partner, std::vector<bool>& taken) {
  for (const bool exact : {true, false}) {
    std::unordered_map<std::string, std::vector<std::size_t>> left;  // each in reverse order
    for (std::size_t k = freshes.size(); k-- > 0;) {
      if (!taken[freshes[k]]) left[PairKey(fresh[freshes[k]].Record, exact)].push_back(freshes[k]);
    }
    for (const std::size_t i : olds) {
      if (partner[i] != kUnpaired) continue;
      const auto found = left.find(PairKey(old[i].Record, exact));
      if (found == left.end() || found->second.empty()) continue;
      partner[i] = found->second.back();
      taken[partner[i]] = true;
      found->second.pop_back();
    }
  }
}

}  // namespace

namespace {

bool SomeHavePaths(const std::vector<TComparedFile>& files) {
  return std::any_of(files.begin(), files.end(),
                     [](const TComparedFile& file) { return file.HasPath; });
}

// PairFiles where one side has no paths: its records are paired with the other's as DiffRecords
// pairs them, by TPairing, which keeps no key but the records' bytes.
std::vector<std::size_t> PairRecordsOfFiles(const std::vector<TComparedFile>& old,
                                            const std::vector<TComparedFile>& fresh) {
  TPairing pairing;
  std::vector<std::size_t> fileOf;  // of each new record
  for (std::size_t j = 0; j < fresh.size(); ++j) {
    if (!fresh[j].HasRecord) continue;
    pairing.Fresh.emplace_back();
    EncodeEntry(fresh[j].Record, pairing.Fresh.back().Bytes);
    fileOf.push_back(j);
  }
  BeginEqualReading(pairing);
  std::vector<std::size_t> partner(old.size(), kUnpaired);
  for (std::size_t i = 0; i < old.size(); ++i) {
    std::size_t taken = 0;
    if (old[i].HasRecord && PairEqual(pairing, old[i].Record, taken)) partner[i] = fileOf[taken];
  }
  BeginNameReading(pairing);
  for (std::size_t i = 0; i < old.size(); ++i) {
    std::size_t taken = 0;
    if (old[i].HasRecord && partner[i] == kUnpaired && PairByName(pairing, old[i].Record, taken)) {
      partner[i] = fileOf[taken];
    }
  }
  return partner;
}

}  // namespace

std::vector<std::size_t> PairFiles(const std::vector<TComparedFile>& old,
                                   const std::vector<TComparedFile>& fresh) {
  if (!SomeHavePaths(old) || !SomeHavePaths(fresh)) return PairRecordsOfFiles(old, fresh);
  std::vector<std::size_t> partner(old.size(), kUnpaired);
  std::vector<bool> taken(fresh.size(), false);
  std::unordered_map<std::string_view, std::vector<std::size_t>> paths;  // each in reverse order
  for (std::size_t j = fresh.size(); j-- > 0;) {
    if (fresh[j].HasPath) paths[fresh[j].Path].push_back(j);
  }
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (!old[i].HasPath) continue;
    const auto found = paths.find(old[i].Path);
    if (found == paths.end() || found->second.empty()) continue;
    partner[i] = found->second.back();
    taken[partner[i]] = true;
    found->second.pop_back();
  }
  // Then by records, never two files that both have a path.
  std::vector<std::size_t> olds, freshes;
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (partner[i] == kUnpaired && old[i].HasRecord && !old[i].HasPath) olds.push_back(i);
  }
  for (std::size_t j = 0; j < fresh.size(); ++j) {
    if (!taken[j] && fresh[j].HasRecord) freshes.push_back(j);
  }
  PairByRecords(old, fresh, olds, freshes, partner, taken);
  olds.clear();
  freshes.clear();
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (partner[i] == kUnpaired && old[i].HasRecord && old[i].HasPath) olds.push_back(i);
  }
  for (std::size_t j = 0; j < fresh.size(); ++j) {
    if (!taken[j] && fresh[j].HasRecord && !fresh[j].HasPath) freshes.push_back(j);
  }
  PairByRecords(old, fresh, olds, freshes, partner, taken);
  return partner;
}

std::vector<TChange> DiffFiles(const std::vector<TComparedFile>& old,
                               const std::vector<TComparedFile>& fresh) {
  const std::vector<std::size_t> partner = PairFiles(old, fresh);
  std::vector<bool> taken(fresh.size(), false);
  for (const std::size_t j : partner) {
    if (j != kUnpaired) taken[j] = true;
  }
  std::vector<TChange> changes;
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (partner[i] == kUnpaired) {
      changes.push_back({'-', i, 0});
    } else if (!IsSameFile(old[i], fresh[partner[i]])) {
      changes.push_back({'~', i, partner[i]});
    }
  }
  for (std::size_t j = 0; j < fresh.size(); ++j) {
    if (!taken[j]) changes.push_back({'+', 0, j});
  }
  return changes;
}
