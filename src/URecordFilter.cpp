#include "URecordFilter.h"

#include <utility>

#include "UPattern.h"
#include "URecordRules.h"

namespace {

// At most 12 digits: more is no size or year a record can hold.
bool TryDigits(std::string_view text, std::uint64_t& value) {
  return TryDecimalDigits(text, 12, value);
}

// Inline in the loop that reads records: a search by size tests millions.
[[gnu::always_inline]] inline bool PassesSize(const TSizeTest& test, std::uint16_t size) {
  switch (test.Kind) {
    case TSizeTest::Any:
      return true;
    case TSizeTest::Less:
      return size < test.Bytes;
    case TSizeTest::Exactly:
      return size == test.Bytes;
    case TSizeTest::More:
      return size > test.Bytes;
  }
  return false;
}

[[gnu::always_inline]] inline bool PassesSizeAndDate(const TRecordFilter& filter,
                                                     std::uint16_t size, const TFileDate& date) {
  if (!PassesSize(filter.Size, size)) return false;
  if (!filter.HasNewer && !filter.HasOlder) return true;
  if (!IsCalendarDate(date)) return false;
  const std::uint32_t day = DayOrder(date);
  return (!filter.HasNewer || day > DayOrder(filter.Newer)) &&
         (!filter.HasOlder || day < DayOrder(filter.Older));
}

bool PassesName(const TRecordFilter& filter, const TFileEntry& entry) {
  char room[kDottedRoom];
  return !filter.MatchesNothing && MatchesPattern(filter.Pattern, DottedName(entry, room));
}

}  // namespace

bool TryParseSizeTest(std::string_view text, TSizeTest& test) {
  test.Kind = TSizeTest::Exactly;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    test.Kind = text.front() == '+' ? TSizeTest::More : TSizeTest::Less;
    text.remove_prefix(1);
  }
  std::uint64_t unit = 1;
  if (!text.empty() && (text.back() == 'k' || text.back() == 'M')) {
    unit = text.back() == 'k' ? 1024 : 1024 * 1024;
    text.remove_suffix(1);
  }
  std::uint64_t count = 0;
  if (!TryDigits(text, count)) return false;
  test.Bytes = count * unit;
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
  filter.MatchesNothing = lacking;
  filter.EveryName = !lacking && !filter.Pattern.empty() &&
                     filter.Pattern.find_first_not_of('*') == std::string::npos;
}

bool PassesStored(const TRecordFilter& filter, const unsigned char* record) {
  const auto size = static_cast<std::uint16_t>(record[kSizeOffset] | record[kSizeOffset + 1] << 8);
  const TFileDate date{
      record[kDayOffset], record[kMonthOffset],
      static_cast<std::uint16_t>(record[kYearOffset] | record[kYearOffset + 1] << 8)};
  if (!PassesSizeAndDate(filter, size, date)) return false;
  if (filter.EveryName) return true;
  TFileEntry entry;
  DecodeEntry(record, entry);
  return PassesName(filter, entry);
}

bool Passes(const TRecordFilter& filter, const TFileEntry& entry) {
  return PassesSizeAndDate(filter, entry.Size, entry.Created) && PassesName(filter, entry);
}
