#include "URecordFilter.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <utility>

#include "UCharset.h"
#include "UPattern.h"
#include "URecordRules.h"

namespace {

// At most 12 digits: more is no year.
bool TryDigits(std::string_view text, std::uint64_t& value) {
  return TryDecimalDigits(text, 12, value);
}

// count * unit, or the largest number where that is larger: no file's size comes near it.
std::uint64_t Times(std::uint64_t count, std::uint64_t unit) {
  return count > UINT64_MAX / unit ? UINT64_MAX : count * unit;
}

// The size after `bytes`, or the largest number: past every file's size either way.
std::uint64_t Above(std::uint64_t bytes) { return bytes == UINT64_MAX ? bytes : bytes + 1; }

// The bytes of a unit of find -size, 0 for a letter that is none.
std::uint64_t SizeUnit(char letter) {
  switch (letter) {
    case 'c':
      return 1;
    case 'w':
      return 2;
    case 'b':
      return 512;
    case 'k':
      return 1024;
    case 'M':
      return std::uint64_t{1024} * 1024;
    case 'G':
      return std::uint64_t{1024} * 1024 * 1024;
    default:
      return 0;
  }
}

bool PassesEntrySizeAndDate(const TRecordFilter& filter, const TExtensionEntry& entry) {
  if (!PassesSize(filter.Size, entry.Size)) return false;
  if (!filter.HasNewer && !filter.HasOlder) return true;
  TFileDate day;
  return LocalDay(entry.Seconds, day) && PassesDate(filter, day);
}

// The last part of a path: a file's whole name.
std::string_view WholeName(std::string_view path) {
  const void* const slash = memrchr(path.data(), '/', path.size());
  return slash == nullptr ? path : path.substr(static_cast<const char*>(slash) - path.data() + 1);
}

// The whole name `bytes` as it stands, and one without a dot also with a dot after it.
bool PassesWholeName(const TRecordFilter& filter, std::string_view charset, std::string_view bytes,
                     std::u32string& room) {
  if (filter.WholeName.Bytewise && IsReadBytewise(charset)) {
    if (MatchesNameBytes(filter.WholeName, bytes)) return true;
    if (std::memchr(bytes.data(), '.', bytes.size()) != nullptr) return false;
  }
  const std::u32string_view name = FoldedCodesOfName(charset, bytes, room);
  if (MatchesFoldedText(filter.WholeName, name)) return true;
  if (name.find(U'.') != std::u32string_view::npos) return false;
  room[name.size()] = U'.';  // FoldedCodesOfName keeps room for it
  return MatchesFoldedText(filter.WholeName, std::u32string_view(room.data(), name.size() + 1));
}

bool PassesName(const TRecordFilter& filter, const TFileEntry& entry) {
  char room[kDottedRoom];
  return !filter.MatchesNothing && MatchesCp1251Text(filter.StoredName, DottedName(entry, room));
}

}  // namespace

bool TryParseSizeTest(std::string_view text, TSizeTest& test) {
  constexpr std::size_t kMostDigits = 19;  // below 2^64 whatever they are
  char sign = 0;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    sign = text.front();
    text.remove_prefix(1);
  }
  const std::uint64_t letter = text.empty() ? 0 : SizeUnit(text.back());
  const std::uint64_t unit = letter != 0 ? letter : 1;
  if (letter != 0) text.remove_suffix(1);
  std::uint64_t count = 0;
  if (!TryDecimalDigits(text, kMostDigits, count)) return false;
  // find compares the size in whole units, rounded up: N units are the sizes above N - 1
  // units, up to N units.
  test = {};
  if (sign == '+') {
    test.Least = Above(Times(count, unit));
  } else if (sign == '-') {
    if (count == 0) {
      test.Least = 1;
      test.Most = 0;
    } else {
      test.Most = Times(count - 1, unit);
    }
  } else {
    test.Least = count == 0 ? 0 : Above(Times(count - 1, unit));
    test.Most = Times(count, unit);
  }
  return true;
}

bool TryParseDay(std::string_view text, TFileDate& day) {
  std::uint64_t year = 0, month = 0, date = 0;
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    if (!TryDigits(text.substr(0, 4), year) || !TryDigits(text.substr(5, 2), month) ||
        !TryDigits(text.substr(8, 2), date)) {
      return false;
    }
  } else if (text.size() == 10 && text[2] == '.' && text[5] == '.') {
    if (!TryDigits(text.substr(0, 2), date) || !TryDigits(text.substr(3, 2), month) ||
        !TryDigits(text.substr(6, 4), year)) {
      return false;
    }
  } else {
    return false;
  }
  day.Year = static_cast<std::uint16_t>(year);
  day.Month = static_cast<std::uint8_t>(month);
  day.Day = static_cast<std::uint8_t>(date);
  return IsCalendarDate(day);
}

void SetPattern(TRecordFilter& filter, std::string pattern, bool lacking) {
  filter.Pattern = std::move(pattern);
  MakeCp1251Wildcards(filter.Pattern, filter.StoredName);
  filter.MatchesNothing = lacking;
  filter.EveryName = !lacking && !filter.Pattern.empty() &&
                     filter.Pattern.find_first_not_of('*') == std::string::npos;
}

void SetWholeNamePattern(TRecordFilter& filter, std::u32string codes) {
  MakeWildcards(std::move(codes), filter.WholeName);
}

void SetPathPattern(TRecordFilter& filter, std::u32string codes) {
  filter.HasPath = true;
  MakeWildcards(std::move(codes), filter.Path);
}

bool PassesStoredName(const TRecordFilter& filter, const unsigned char* record) {
  if (filter.MatchesNothing) return false;
  // name.ext straight from the record's bytes, as DecodeEntry and DottedName would make it.
  char room[kDottedRoom];
  const std::size_t name =
      std::min<std::size_t>(record[kNameLengthOffset], sizeof(TFileBase::Chars));
  const std::size_t ext = std::min<std::size_t>(record[kExtLengthOffset], sizeof(TFileExt::Chars));
  std::memcpy(room, record + kNameCharsOffset, name);
  room[name] = '.';
  std::memcpy(room + name + 1, record + kExtCharsOffset, ext);
  return MatchesCp1251Text(filter.StoredName, std::string_view(room, name + 1 + ext));
}

bool Passes(const TRecordFilter& filter, const TFileEntry& entry) {
  return PassesSizeAndDate(filter, entry.Size, entry.Created) && PassesName(filter, entry);
}

bool PassesEntry(const TRecordFilter& filter, const unsigned char* record,
                 const TExtensionEntry& entry, std::string_view charset, std::u32string& room) {
  if (!PassesEntrySizeAndDate(filter, entry)) return false;
  if (filter.HasPath &&
      !(filter.Path.Bytewise && IsReadBytewise(charset)
            ? MatchesNameBytes(filter.Path, entry.Path)
            : MatchesFoldedText(filter.Path, FoldedCodesOfName(charset, entry.Path, room)))) {
    return false;
  }
  if (filter.EveryName) return true;
  if (record != nullptr && !filter.MatchesNothing && PassesStoredName(filter, record)) return true;
  return PassesWholeName(filter, charset, WholeName(entry.Path), room);
}
