#include "UCompare.h"

#include <functional>
#include <stdexcept>

#include "UPattern.h"

namespace {

std::string NameKey(const TFileEntry& entry) {
  std::string key(View(entry.Name));
  return key.append(".").append(View(entry.Ext));
}

}  // namespace

namespace {

// The key's hash as a slot holds it: never 0, the empty slot, and its count bits clear.
std::uint64_t SlotHash(std::string_view key) {
  const std::uint64_t hash = std::hash<std::string_view>{}(key) & ~std::uint64_t{3};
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

void CountKey(TKeyCounts& counts, std::string_view key) {
  if ((counts.Used + 1) * 10 > counts.Slots.size() * 7) Grow(counts);
  const std::uint64_t hash = SlotHash(key);
  std::uint64_t& slot = counts.Slots[FindSlot(counts.Slots, hash)];
  if (slot == 0) {
    slot = hash | 1;
    ++counts.Used;
  } else {
    slot = hash | 2;
  }
}

bool MayRepeat(const TKeyCounts& counts, std::string_view key) {
  if (counts.Slots.empty()) return false;
  const std::uint64_t slot = counts.Slots[FindSlot(counts.Slots, SlotHash(key))];
  return (slot & 3) == 2;
}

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

std::string DupKeyOf(const TFileEntry& entry, TDupKey key) {
  std::string text = FoldedCase(NameKey(entry));
  // Fields after the name are raw bytes: a name holds no NUL, so the key cannot be mistaken.
  if (key != TDupKey::Name) {
    text += '\0';
    text += static_cast<char>(entry.Size & 0xFF);
    text += static_cast<char>(entry.Size >> 8);
  }
  if (key == TDupKey::NameSizeDate) {
    text += static_cast<char>(entry.Created.Day);
    text += static_cast<char>(entry.Created.Month);
    text += static_cast<char>(entry.Created.Year & 0xFF);
    text += static_cast<char>(entry.Created.Year >> 8);
  }
  return text;
}

bool IsSameRecord(const TFileEntry& a, const TFileEntry& b) {
  return a.Name == b.Name && a.Ext == b.Ext && a.Size == b.Size && a.Created.Day == b.Created.Day &&
         a.Created.Month == b.Created.Month && a.Created.Year == b.Created.Year;
}

namespace {

constexpr std::uint32_t kNoRecord = UINT32_MAX;

// The records of one name.ext hash, in order: a chain through `Next`, from the first not yet
// matched.
struct TChain {
  std::uint64_t Hash = 0;  // 0: an empty slot
  std::uint32_t Head = kNoRecord;
  std::uint32_t Tail = kNoRecord;
};

std::uint64_t NameHash(const TFileEntry& entry) {
  const std::uint64_t hash = std::hash<std::string_view>{}(View(entry.Name)) * 31 +
                             std::hash<std::string_view>{}(View(entry.Ext));
  return hash == 0 ? 1 : hash;
}

TChain& ChainOf(std::vector<TChain>& chains, std::uint64_t hash) {
  const std::size_t mask = chains.size() - 1;
  std::size_t at = static_cast<std::size_t>(hash) & mask;
  while (chains[at].Hash != 0 && chains[at].Hash != hash) at = (at + 1) & mask;
  return chains[at];
}

bool SameName(const TFileEntry& a, const TFileEntry& b) {
  return a.Name == b.Name && a.Ext == b.Ext;
}

}  // namespace

std::vector<TChange> DiffRecords(const std::vector<TFileEntry>& old,
                                 const std::vector<TFileEntry>& fresh) {
  if (fresh.size() >= kNoRecord) throw std::length_error("too many records to compare");
  // The new records chained by the hash of their names, in one flat table: no node a record.
  std::size_t size = 1024;
  while (size < fresh.size() * 2) size *= 2;
  std::vector<TChain> chains(size);
  std::vector<std::uint32_t> next(fresh.size(), kNoRecord);
  for (std::uint32_t i = 0; i < fresh.size(); ++i) {
    TChain& chain = ChainOf(chains, NameHash(fresh[i]));
    chain.Hash = NameHash(fresh[i]);
    (chain.Head == kNoRecord ? chain.Head : next[chain.Tail]) = i;
    chain.Tail = i;
  }
  std::vector<bool> matched(fresh.size(), false);
  std::vector<TChange> changes;
  for (std::size_t i = 0; i < old.size(); ++i) {
    TChain& chain = ChainOf(chains, NameHash(old[i]));
    while (chain.Head != kNoRecord && matched[chain.Head]) chain.Head = next[chain.Head];
    // Names of one hash that differ share a chain: the first unmatched of this name is taken.
    std::uint32_t now = chain.Head;
    while (now != kNoRecord && (matched[now] || !SameName(fresh[now], old[i]))) now = next[now];
    if (now == kNoRecord) {
      changes.push_back({'-', i, 0});
      continue;
    }
    matched[now] = true;
    if (!IsSameRecord(old[i], fresh[now])) changes.push_back({'~', i, now});
  }
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    if (!matched[i]) changes.push_back({'+', 0, i});
  }
  return changes;
}
