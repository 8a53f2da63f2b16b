#include "UCompare.h"

#include <deque>
#include <functional>
#include <unordered_map>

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

std::vector<TChange> DiffRecords(const std::vector<TFileEntry>& old,
                                 const std::vector<TFileEntry>& fresh) {
  std::unordered_map<std::string, std::deque<std::size_t>> waiting;
  for (std::size_t i = 0; i < fresh.size(); ++i) waiting[NameKey(fresh[i])].push_back(i);
  std::vector<bool> matched(fresh.size(), false);
  std::vector<TChange> changes;
  for (std::size_t i = 0; i < old.size(); ++i) {
    const auto found = waiting.find(NameKey(old[i]));
    if (found == waiting.end() || found->second.empty()) {
      changes.push_back({'-', i, 0});
      continue;
    }
    const std::size_t now = found->second.front();
    found->second.pop_front();
    matched[now] = true;
    if (!IsSameRecord(old[i], fresh[now])) changes.push_back({'~', i, now});
  }
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    if (!matched[i]) changes.push_back({'+', 0, i});
  }
  return changes;
}
