// find's tests of a record: its name.ext against a pattern, its size against a bound, its date
// against a day before or after it. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UTypes.h"

// A size as find -size takes it: more than (+N), less than (-N) or exactly N bytes, N with k
// (1024) or M (1024 * 1024) after it.
struct TSizeTest {
  enum TKind { Any, Less, Exactly, More } Kind = Any;
  std::uint64_t Bytes = 0;
};
bool TryParseSizeTest(std::string_view text, TSizeTest& test);

// A day of the calendar as dd.mm.yyyy or yyyy-mm-dd.
bool TryParseDay(std::string_view text, TFileDate& day);

struct TRecordFilter {
  std::string Pattern;          // in Windows-1251, as MatchesPattern takes it
  bool MatchesNothing = false;  // the pattern holds a character Windows-1251 lacks
  TSizeTest Size;
  bool HasNewer = false;  // dated after Newer
  TFileDate Newer;
  bool HasOlder = false;  // dated before Older
  TFileDate Older;
};

// True when the record passes every test of the filter; a date that is no day of the calendar
// passes no test of dates.
bool Passes(const TRecordFilter& filter, const TFileEntry& entry);
// Passes of a record as stored, decoded into `entry` only once its size and date have passed:
// most records of a search by size or date are passed over unread.
bool PassesStored(const TRecordFilter& filter, const unsigned char* record, TFileEntry& entry);
