// find's tests of a file: its record's name.ext or its whole name against a pattern, its path
// against another, its size against a bound, its date against a day before or after it. A file
// with an entry in the extension beside its catalogue is tested by the entry's exact size and
// time; a record alone by its own. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UExtension.h"
#include "UPattern.h"
#include "URecordRules.h"
#include "UTypes.h"

// A size as find -size takes it: more than (+N), less than (-N) or exactly N units, the size
// rounded up to whole units as find rounds it (2k passes 1025 to 2048 bytes, -1k only 0). The
// unit is c (a byte), w (2 bytes), b (512), k (1024), M (1024 k) or G (1024 M); N alone counts
// bytes (where find counts 512-byte blocks). Held as the sizes it passes, Least to Most. N has
// at most 19 digits, all a 64-bit size needs.
struct TSizeTest {
  std::uint64_t Least = 0;
  std::uint64_t Most = UINT64_MAX;  // below Least: no size passes (-0)
};
bool TryParseSizeTest(std::string_view text, TSizeTest& test);

// A day of the calendar as dd.mm.yyyy or yyyy-mm-dd.
bool TryParseDay(std::string_view text, TFileDate& day);

struct TRecordFilter {
  // Set by SetPattern.
  std::string Pattern;          // in Windows-1251, as MatchesPattern takes it
  TWildcards StoredName;        // Pattern made for records' names (MakeCp1251Wildcards)
  bool MatchesNothing = false;  // the pattern holds a character Windows-1251 lacks
  bool EveryName = false;       // the pattern is stars alone, which every name matches
  // Set by SetWholeNamePattern: the pattern's code points, folded.
  TWildcards WholeName;
  // Set by SetPathPattern.
  bool HasPath = false;  // only files with a path in the extension pass
  TWildcards Path;
  TSizeTest Size;
  // A record is dated by its day; a file with an entry by the day its modification time falls
  // on, in local time, as scan dates a record.
  bool HasNewer = false;  // dated after Newer
  TFileDate Newer;
  bool HasOlder = false;  // dated before Older
  TFileDate Older;
};

// Sets the filter's pattern, in Windows-1251; `lacking` when it held a character Windows-1251
// lacks, which no record has.
void SetPattern(TRecordFilter& filter, std::string pattern, bool lacking);

// Sets the pattern that whole names are matched against: the same pattern as SetPattern's, as
// code points, read as the locale reads names (CodePointsFromNames of FileNameCharset()).
void SetWholeNamePattern(TRecordFilter& filter, std::u32string codes);
// Sets the pattern a file's path must match: its code points, read as SetWholeNamePattern's.
void SetPathPattern(TRecordFilter& filter, std::u32string codes);

// True when the record passes every test of the filter; a date that is no day of the calendar
// passes no test of dates.
bool Passes(const TRecordFilter& filter, const TFileEntry& entry);
// Passes of a record as stored, its name decoded only once its size and date have passed and
// only when the pattern could fail it: most records of a search by size or date are passed
// over unread. Inline wherever it is called: a search tests millions.
[[gnu::always_inline]] inline bool PassesStored(const TRecordFilter& filter,
                                                const unsigned char* record);
// PassesStored of a record that has no entry in an extension, which no path passes.
inline bool PassesRecordAlone(const TRecordFilter& filter, const unsigned char* record) {
  return !filter.HasPath && PassesStored(filter, record);
}
// True when the file with the entry `entry` passes every test: its pattern by the record's
// name.ext (`record` its 20 bytes; nullptr for a file kept in the extension only) or by its
// whole name (a name without a dot also as though it ended in one, as a record's name.ext
// always has its dot, so that "*.*" matches every file), --path by its path, the size and the
// days by the entry's size and modification time. The entry's path is in `charset`, as
// CodePointsFromNames names it; `room` is scratch reused from file to file.
bool PassesEntry(const TRecordFilter& filter, const unsigned char* record,
                 const TExtensionEntry& entry, std::string_view charset, std::u32string& room);

// The test of a file of a catalogue, as find and delete --match make it: a record without an
// entry by PassesRecordAlone, a file with an entry (`entry`, else nullptr) by PassesEntry, its
// names in UTF-8 or in `charset`, that of the extension's names. Inline in the loops over files.
[[gnu::always_inline]] inline bool PassesFile(const TRecordFilter& filter,
                                              const unsigned char* record,
                                              const TExtensionEntry* entry,
                                              std::string_view charset, std::u32string& room) {
  if (entry == nullptr) return PassesRecordAlone(filter, record);
  return PassesEntry(filter, record, *entry, entry->Utf8Name ? "UTF-8" : charset, room);
}

// What follows is PassesStored's, inline in the loops that read records.

[[gnu::always_inline]] inline bool PassesSize(const TSizeTest& test, std::uint64_t size) {
  return size >= test.Least && size <= test.Most;
}

// A day passes --newer and --older; a date that is no day of the calendar passes neither.
[[gnu::always_inline]] inline bool PassesDate(const TRecordFilter& filter, const TFileDate& date) {
  if (!IsCalendarDate(date)) return false;
  const std::uint32_t day = DayOrder(date);
  return (!filter.HasNewer || day > DayOrder(filter.Newer)) &&
         (!filter.HasOlder || day < DayOrder(filter.Older));
}

[[gnu::always_inline]] inline bool PassesSizeAndDate(const TRecordFilter& filter,
                                                     std::uint64_t size, const TFileDate& date) {
  if (!PassesSize(filter.Size, size)) return false;
  if (!filter.HasNewer && !filter.HasOlder) return true;
  return PassesDate(filter, date);
}

// The pattern against the stored record's name.ext.
bool PassesStoredName(const TRecordFilter& filter, const unsigned char* record);

inline bool PassesStored(const TRecordFilter& filter, const unsigned char* record) {
  const auto size = static_cast<std::uint16_t>(record[kSizeOffset] | record[kSizeOffset + 1] << 8);
  const TFileDate date{
      record[kDayOffset], record[kMonthOffset],
      static_cast<std::uint16_t>(record[kYearOffset] | record[kYearOffset + 1] << 8)};
  if (!PassesSizeAndDate(filter, size, date)) return false;
  return filter.EveryName || PassesStoredName(filter, record);
}
