// The rules a record's values keep: the dates and names the dialogue takes, what no program
// could have written into a stored record, and the one rule for the bytes of a file's name.
// Pure functions of record values, shared by the dialogue, the filters, check and scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "UTypes.h"

// True when low <= value <= high.
bool IsInRange(std::int32_t value, std::int32_t low, std::int32_t high);

// Parses day.month.year (day 1-31, month 1-12, year 1001-4034; each part by the integer rule).
// Each part is stored in `date` as soon as it passes, so a false result may leave Day, or Day
// and Month, changed.
bool TryParseDate(std::string_view text, TFileDate& date);

// True when the date is a day of the (proleptic Gregorian) calendar in the years 1 to 9999,
// the years ISO 8601 writes in four digits; the date rule above is wider (31.02.2001) and
// narrower (its years) than this one.
bool IsCalendarDate(const TFileDate& date);
// The day `seconds` after 1970-01-01 00:00 UTC falls on in local time, as a scan records a
// file's day; false where it falls outside the years 1 to 9999.
bool LocalDay(std::int64_t seconds, TFileDate& day);
// LocalDay, and the seconds [start, end) that fall on the same local day: the whole day where
// it begins at 00:00:00 and ends at 23:59:59 with the zone's offset of `seconds`, else those
// seconds of it that are certain (`seconds` alone where the offset changes that day).
bool LocalDaySpan(std::int64_t seconds, TFileDate& day, std::int64_t& start, std::int64_t& end);
// True when a record can hold the year: 1001 to 4034, as the date rule above.
bool IsRecordYear(std::int32_t year);
// The date as one number (yyyymmdd), in the order of days.
std::uint32_t DayOrder(const TFileDate& date);
// A number of decimal digits only, at most `most` of them.
bool TryDecimalDigits(std::string_view text, std::size_t most, std::uint64_t& value);

// What in a stored record no program could have written; each is a bit of RecordFaults' result.
enum TRecordFault : unsigned {
  kFaultNameLength = 1,  // a name length above 8
  kFaultExtLength = 2,   // an extension length above 3
  kFaultNameByte = 4,    // a byte no 8.3 name may hold (a control byte, " * / : < > ? \ |, or
                         // a dot before the extension)
  kFaultDate = 8,        // a date that is no day of the calendar
  kFaultAllZero = 16,    // all 20 bytes zero, as a power cut can leave an append: this alone
};
unsigned RecordFaults(const unsigned char* bytes);
// True when a record's name part and extension hold no byte that kFaultNameByte flags. The one
// rule for the bytes of a stored name: check judges records by it, and scan records no file
// whose name breaks it.
bool HoldsOnlyNameBytes(std::string_view name, std::string_view ext);
// A file's name that a record holds whole: a name part of one to eight characters, with no
// extension or an extension of up to three, and only the bytes HoldsOnlyNameBytes allows.
bool IsShortFileName(std::string_view name);

// A typed record name: 1 to 8 characters before the first dot, at most 12 in all, and no
// character that a file name may not hold.
bool IsValidEntryName(std::string_view text);

// Splits at the first dot: the part before it (cut to 8) and the part after it (cut to 3).
// Without a dot the name is empty and the extension takes the first 3 characters.
void SplitEntryName(std::string_view text, TFileBase& name, TFileExt& ext);

// A byte below 0x20, or 0x7F: what no 8.3 name holds and no terminal shows.
inline bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// The position of the first `c` in a short text, or npos: a loop, where a call to memchr costs
// more than it saves on the dozen characters of a card's value or a typed date.
std::size_t FindInShort(std::string_view text, char c);
