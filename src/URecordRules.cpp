#include "URecordRules.h"

#include <algorithm>
#include <ctime>

#include "UHelpProcs.h"

namespace {

constexpr std::size_t kMaxEntryNameLength = 12;

// The characters before the first dot, and what follows it (all of `text` and nothing when
// there is no dot: a missing dot leaves an empty part before it).
void SplitAtDot(std::string_view text, std::string_view& before, std::string_view& after) {
  const std::size_t dot = FindInShort(text, '.');
  if (dot == std::string_view::npos) {
    before = {};
    after = text;
    return;
  }
  before = text.substr(0, dot);
  after = text.substr(dot + 1);
}

}  // namespace

std::size_t FindInShort(std::string_view text, char c) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == c) return i;
  }
  return std::string_view::npos;
}

bool IsInRange(std::int32_t value, std::int32_t low, std::int32_t high) {
  return low <= value && value <= high;
}

unsigned RecordFaults(const unsigned char* bytes) {
  if (IsAllZeroRecord(bytes)) return kFaultAllZero;
  unsigned faults = 0;
  const std::size_t name_length = bytes[kNameLengthOffset], ext_length = bytes[kExtLengthOffset];
  if (name_length > 8) faults |= kFaultNameLength;
  if (ext_length > 3) faults |= kFaultExtLength;
  // The bytes of a field are judged only when its length is one the field holds.
  const std::string_view name(reinterpret_cast<const char*>(bytes + kNameCharsOffset),
                              name_length > 8 ? 0 : name_length);
  const std::string_view ext(reinterpret_cast<const char*>(bytes + kExtCharsOffset),
                             ext_length > 3 ? 0 : ext_length);
  if (!HoldsOnlyNameBytes(name, ext)) faults |= kFaultNameByte;
  TFileEntry entry;
  DecodeEntry(bytes, entry);
  if (!IsCalendarDate(entry.Created)) faults |= kFaultDate;
  return faults;
}

bool HoldsOnlyNameBytes(std::string_view name, std::string_view ext) {
  return IsValidFileName(name) && IsValidFileName(ext) &&
         name.find('.') == std::string_view::npos &&
         std::none_of(name.begin(), name.end(), IsControl) &&
         std::none_of(ext.begin(), ext.end(), IsControl);
}

bool IsShortFileName(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  return !base.empty() && base.size() <= 8 && ext.size() <= 3 && HoldsOnlyNameBytes(base, ext) &&
         ext.find('.') == std::string_view::npos;
}

std::uint32_t DayOrder(const TFileDate& date) {
  return static_cast<std::uint32_t>(date.Year) * 10000 + date.Month * 100u + date.Day;
}

bool TryDecimalDigits(std::string_view text, std::size_t most, std::uint64_t& value) {
  if (text.empty() || text.size() > most) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

bool IsCalendarDate(const TFileDate& date) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (date.Year < 1 || date.Year > 9999 || date.Month < 1 || date.Month > 12) return false;
  const bool leap = (date.Year % 4 == 0 && date.Year % 100 != 0) || date.Year % 400 == 0;
  const int days = kDays[date.Month - 1] + (date.Month == 2 && leap ? 1 : 0);
  return date.Day >= 1 && date.Day <= days;
}

namespace {

// The value of two or four decimal digits at `at`; -1 when one is not a digit.
int FixedDigits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    const unsigned digit = static_cast<unsigned char>(text[i]) - static_cast<unsigned>('0');
    if (digit > 9) return -1;
    value = value * 10 + static_cast<int>(digit);
  }
  return value;
}

// A date of the shape dd.mm.yyyy that passes every rule, as nearly every card holds one: read
// by position at once. False for anything else, which the general rules then read.
bool TryParseUsualDate(std::string_view text, TFileDate& date) {
  if (text.size() != 10 || text[2] != '.' || text[5] != '.') return false;
  const int day = FixedDigits(text, 0, 2), month = FixedDigits(text, 3, 2),
            year = FixedDigits(text, 6, 4);
  if (!IsInRange(day, 1, 31) || !IsInRange(month, 1, 12) || !IsRecordYear(year)) {
    return false;
  }
  date.Day = static_cast<std::uint8_t>(day);
  date.Month = static_cast<std::uint8_t>(month);
  date.Year = static_cast<std::uint16_t>(year);
  return true;
}

}  // namespace

bool TryParseDate(std::string_view text, TFileDate& date) {
  if (TryParseUsualDate(text, date)) return true;
  std::string_view part, rest;
  std::int32_t value = 0;
  SplitAtDot(text, part, rest);
  if (!TryStrToInt(part, value) || !IsInRange(value, 1, 31)) return false;
  date.Day = static_cast<std::uint8_t>(value);

  SplitAtDot(rest, part, rest);
  if (!TryStrToInt(part, value) || !IsInRange(value, 1, 12)) return false;
  date.Month = static_cast<std::uint8_t>(value);

  if (!TryStrToInt(rest, value) || !IsRecordYear(value)) return false;
  date.Year = static_cast<std::uint16_t>(value);
  return true;
}

bool IsValidEntryName(std::string_view text) {
  const std::size_t dot = text.find('.');
  return dot != std::string_view::npos && dot >= 1 && dot <= 8 &&
         text.size() <= kMaxEntryNameLength && IsValidFileName(text);
}

void SplitEntryName(std::string_view text, TFileBase& name, TFileExt& ext) {
  std::string_view before, after;
  SplitAtDot(text, before, after);
  Assign(name, before);
  Assign(ext, after);
}

bool IsRecordYear(std::int32_t year) { return IsInRange(year, 1001, 4034); }

namespace {

// The local time of `seconds`, false where it has none or its year has not four digits.
bool LocalTime(std::int64_t seconds, std::tm& local) {
  const auto time = static_cast<std::time_t>(seconds);
  return time == seconds && ::localtime_r(&time, &local) != nullptr && local.tm_year >= 1 - 1900 &&
         local.tm_year <= 9999 - 1900;
}

bool IsSameDay(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday;
}

}  // namespace

bool LocalDay(std::int64_t seconds, TFileDate& day) {
  std::tm local{};
  if (!LocalTime(seconds, local)) return false;
  day.Day = static_cast<std::uint8_t>(local.tm_mday);
  day.Month = static_cast<std::uint8_t>(local.tm_mon + 1);
  day.Year = static_cast<std::uint16_t>(local.tm_year + 1900);
  return true;
}

bool LocalDaySpan(std::int64_t seconds, TFileDate& day, std::int64_t& start, std::int64_t& end) {
  std::tm local{};
  if (!LocalTime(seconds, local)) return false;
  day.Day = static_cast<std::uint8_t>(local.tm_mday);
  day.Month = static_cast<std::uint8_t>(local.tm_mon + 1);
  day.Year = static_cast<std::uint16_t>(local.tm_year + 1900);
  start = seconds;
  end = seconds + 1;
  // Midnight and the day's last second as the offset of `seconds` places them. Where both are
  // so, with that offset, every second between is of the day, unless the zone changed its
  // offset and changed it back within the day, which no zone does.
  const std::int64_t midnight =
      seconds - (local.tm_hour * 3600 + local.tm_min * 60 + std::min(local.tm_sec, 59));
  std::tm first{}, last{};
  if (!LocalTime(midnight, first) || !LocalTime(midnight + 86399, last)) return true;
  if (IsSameDay(first, local) && IsSameDay(last, local) && first.tm_gmtoff == local.tm_gmtoff &&
      last.tm_gmtoff == local.tm_gmtoff && first.tm_hour == 0 && first.tm_min == 0 &&
      first.tm_sec == 0 && last.tm_hour == 23 && last.tm_min == 59 && last.tm_sec == 59) {
    start = midnight;
    end = midnight + 86400;
  }
  return true;
}
