// find's tests of a record: its name.ext against a pattern, its size against a bound, its date
// against a day before or after it. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UTypes.h"

// A size as find -size takes it: more than (+N), less than (-N) or exactly N units, the size
// rounded up to whole units as find rounds it (2k passes 1025 to 2048 bytes, -1k only 0). The
// unit is c (a byte), w (2 bytes), b (512), k (1024), M (1024 k) or G (1024 M); N alone counts
// bytes (where find counts 512-byte blocks). Held as the sizes it passes, Least to Most.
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
  bool MatchesNothing = false;  // the pattern holds a character Windows-1251 lacks
  bool EveryName = false;       // the pattern is stars alone, which every name matches
  TSizeTest Size;
  bool HasNewer = false;  // dated after Newer
  TFileDate Newer;
  bool HasOlder = false;  // dated before Older
  TFileDate Older;
};

// Sets the filter's pattern, in Windows-1251; `lacking` when it held a character Windows-1251
// lacks, which no record has.
void SetPattern(TRecordFilter& filter, std::string pattern, bool lacking);

// True when the record passes every test of the filter; a date that is no day of the calendar
// passes no test of dates.
bool Passes(const TRecordFilter& filter, const TFileEntry& entry);
// Passes of a record as stored, its name decoded only once its size and date have passed and
// only when the pattern could fail it: most records of a search by size or date are passed
// over unread.
bool PassesStored(const TRecordFilter& filter, const unsigned char* record);
