// find's tests of a record: sizes as find -size reads them, days in both forms, and a record
// held against each test and their combination; a file with an entry in the extension held
// against them by its whole name, path, exact size and time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "Harness.h"
#include "UCharset.h"
#include "URecordFilter.h"
#include "URecordRules.h"

namespace {

// Each test as the sizes it passes: find rounds a size up to whole units before it compares.
TEST(RecordFilter, ReadsSizesAsFindDoes) {
  // The upper end of a range without a limit, and the value at which sizes past 64 bits stop.
  constexpr std::uint64_t kMax = UINT64_MAX;
  // For N units of U bytes, rounding up makes a plain N pass (N - 1) * U + 1 to N * U: "3w" is 5
  // to 6. "+N" starts at N * U + 1, and "-N" ends at (N - 1) * U, so "-2k" ends at 1024 and "-1k"
  // passes only empty files.
  const struct {
    const char* Text;
    bool Valid;
    // Both ends are included. Least above Most is a range that passes no size, as "-0" gives:
    // nothing is smaller than zero bytes.
    std::uint64_t Least, Most;
  } rows[] = {
      {"100", true, 100, 100},
      {"100c", true, 100, 100},
      {"+100", true, 101, kMax},
      {"-100", true, 0, 99},
      {"0", true, 0, 0},
      {"-0", true, 1, 0},
      {"+0", true, 1, kMax},
      {"3w", true, 5, 6},
      {"1b", true, 1, 512},
      {"2b", true, 513, 1024},
      {"2k", true, 1025, 2048},
      {"-1k", true, 0, 0},
      {"-2k", true, 0, 1024},
      {"+1k", true, 1025, kMax},
      {"1M", true, 1, 1048576},
      {"+1M", true, 1048577, kMax},
      {"1G", true, 1, 1073741824},
      {"0G", true, 0, 0},
      {"999999999999G", true, kMax, kMax},
      {"+999999999999G", true, kMax, kMax},
      {"", false, 0, 0},
      {"+", false, 0, 0},
      {"k", false, 0, 0},
      {"1K", false, 0, 0},
      {"1.5k", false, 0, 0},
      {"--1", false, 0, 0},
      {"1 ", false, 0, 0},
      {"1kc", false, 0, 0},
      {"1234567890123", true, 1234567890123, 1234567890123},  // a size past 32 bits
      {"+4G", true, std::uint64_t{4} << 30 | 1, kMax},        // a size past 32 bits
      {"9999999999999999999c", true, 9999999999999999999u, 9999999999999999999u},
      {"99999999999999999999", false, 0, 0},  // 20 digits: past 64 bits
  };
  for (const auto& row : rows) {
    TSizeTest test;
    // The count itself must fit in 64 bits, so twenty nines are refused. A count that fits but
    // overflows when multiplied by its unit is accepted and held at kMax.
    ASSERT_EQ(TryParseSizeTest(row.Text, test), row.Valid) << row.Text;
    // The zeros in rows of refused texts only fill the table; no range is expected of them.
    if (!row.Valid) continue;
    EXPECT_EQ(test.Least, row.Least) << row.Text;
    EXPECT_EQ(test.Most, row.Most) << row.Text;
  }
}

// Both forms need every digit: two for day and month, four for the year. The day must also exist,
// so 29 February passes in 2012 and not in 2011, and year 0 is refused.
TEST(RecordFilter, ReadsDaysInBothForms) {
  const struct {
    const char* Text;
    bool Valid;
    int Day, Month, Year;
  } rows[] = {
      {"01.02.2011", true, 1, 2, 2011},  {"2011-02-01", true, 1, 2, 2011},
      {"29.02.2012", true, 29, 2, 2012}, {"29.02.2011", false, 0, 0, 0},
      {"2011-13-01", false, 0, 0, 0},    {"1.2.2011", false, 0, 0, 0},
      {"2011-2-1", false, 0, 0, 0},      {"01/02/2011", false, 0, 0, 0},
      {"0000-01-01", false, 0, 0, 0},    {"", false, 0, 0, 0},
  };
  for (const auto& row : rows) {
    TFileDate day;
    ASSERT_EQ(TryParseDay(row.Text, day), row.Valid) << row.Text;
    if (!row.Valid) continue;
    EXPECT_EQ(day.Day, row.Day) << row.Text;
    EXPECT_EQ(day.Month, row.Month) << row.Text;
    EXPECT_EQ(day.Year, row.Year) << row.Text;
  }
}

TEST(RecordFilter, PassesWhatEveryTestPasses) {
  // Builds a record from a name.ext. The casts are needed because braces do not allow an int to
  // narrow into the smaller date fields.
  const auto record = [](const char* name, int day, int month, int year, int size) {
    TFileEntry entry;
    SplitEntryName(name, entry.Name, entry.Ext);
    entry.Created = {static_cast<std::uint8_t>(day), static_cast<std::uint8_t>(month),
                     static_cast<std::uint16_t>(year)};
    entry.Size = static_cast<std::uint16_t>(size);
    return entry;
  };
  // The base the other filters are copied from: its pattern takes any name, and its size and date
  // tests, left at their defaults, pass everything.
  TRecordFilter all;
  SetPattern(all, "*", false);
  TRecordFilter big = all, small = all, two_k = all, in_2012 = all, txt_in_2012 = all;
  // "+1k" starts at 1025 bytes, "-1k" passes only 0, and "2k" passes 1025 to 2048.
  ASSERT_TRUE(TryParseSizeTest("+1k", big.Size));
  ASSERT_TRUE(TryParseSizeTest("-1k", small.Size));
  ASSERT_TRUE(TryParseSizeTest("2k", two_k.Size));
  // Both days are themselves excluded, so after 31.12.2011 and before 01.01.2013 leaves exactly
  // the year 2012. The result of TryParseDay switches each test on. A record dated 31.02.2012
  // fails although its year fits, since that is no day of the calendar.
  for (TRecordFilter* filter : {&in_2012, &txt_in_2012}) {
    filter->HasNewer = TryParseDay("31.12.2011", filter->Newer);
    filter->HasOlder = TryParseDay("2013-01-01", filter->Older);
  }
  // Written in capitals to show that case is ignored: it has to pass b.txt.
  SetPattern(txt_in_2012, "*.TXT", false);
  TRecordFilter nothing;
  // The flag says the pattern holds a letter Windows-1251 lacks. No record's name can then match,
  // not even with "*".
  SetPattern(nothing, "*", true);
  TRecordFilter stars;
  // Stars may stand for nothing at all, so this passes the empty name. The zero date of that row
  // does no harm, as no date test is on.
  SetPattern(stars, "**", false);
  const struct {
    const char* Label;
    // A reference, so the filters above must outlive the table.
    const TRecordFilter& Filter;
    TFileEntry Entry;
    bool Passes;
  } rows[] = {
      {"all", all, record("a.txt", 1, 2, 2011, 100), true},
      {"big, 1025 bytes", big, record("a.txt", 1, 2, 2011, 1025), true},
      {"big, 1024 bytes", big, record("a.txt", 1, 2, 2011, 1024), false},
      {"small, 0 bytes", small, record("a.txt", 1, 2, 2011, 0), true},
      {"small, 1 byte, a whole k rounded up", small, record("a.txt", 1, 2, 2011, 1), false},
      {"2k, 2048 bytes", two_k, record("a.txt", 1, 2, 2011, 2048), true},
      {"2k, 1025 bytes", two_k, record("a.txt", 1, 2, 2011, 1025), true},
      {"2k, 1024 bytes", two_k, record("a.txt", 1, 2, 2011, 1024), false},
      {"2k, 2049 bytes", two_k, record("a.txt", 1, 2, 2011, 2049), false},
      {"2012, its first day", in_2012, record("a.txt", 1, 1, 2012, 1), true},
      {"2012, its last day", in_2012, record("a.txt", 31, 12, 2012, 1), true},
      {"2012, the day before", in_2012, record("a.txt", 31, 12, 2011, 1), false},
      {"2012, the day after", in_2012, record("a.txt", 1, 1, 2013, 1), false},
      {"2012, no day of the calendar", in_2012, record("a.txt", 31, 2, 2012, 1), false},
      {"txt in 2012", txt_in_2012, record("b.txt", 5, 5, 2012, 1), true},
      {"txt in 2012, a doc", txt_in_2012, record("b.doc", 5, 5, 2012, 1), false},
      {"a pattern that matches nothing", nothing, record("a.txt", 1, 2, 2011, 1), false},
      {"stars, an empty name", stars, record("", 0, 0, 0, 0), true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Passes(row.Filter, row.Entry), row.Passes) << row.Label;
    unsigned char stored[kRecordSize];
    EncodeEntry(row.Entry, stored);
    // The test on the encoded bytes has to give the same answer as the one on the decoded record,
    // row by row.
    EXPECT_EQ(PassesStored(row.Filter, stored), row.Passes) << row.Label << ", as stored";
  }
}

// The local time zone set for one test, and the one before put back afterwards.
struct TZoneScope {
  explicit TZoneScope(const char* zone) {
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* before = std::getenv("TZ")) Before = before;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~TZoneScope() {
    // A TZ that was not set has to be removed again: an empty value is not the same as none. The
    // tzset after it makes the C library take up the restored zone.
    if (Before) {
      ::setenv("TZ", Before->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  // A copy would restore the zone a second time, and at the wrong moment.
  TZoneScope(const TZoneScope&) = delete;
  TZoneScope& operator=(const TZoneScope&) = delete;
  // Empty when TZ was not set at all.
  std::optional<std::string> Before;
};

// A filter of a pattern given in UTF-8, as ReadPattern makes it in a UTF-8 locale.
TRecordFilter Filter(const char* pattern, const char* path = nullptr, const char* size = nullptr,
                     const char* newer = nullptr, const char* older = nullptr) {
  TRecordFilter filter;
  std::string cp1251;
  // The pattern is kept in two forms: Windows-1251 for the 8.3 names of records, and code points
  // for whole names. In "café*" the é has no Windows-1251 form, so the first form matches no
  // record, while the second still finds "Café.jpg".
  const bool lacking = Cp1251FromUtf8(pattern, cp1251) == TConversion::Lacking;
  SetPattern(filter, cp1251, lacking);
  std::u32string codes;
  CodePointsFromNames("UTF-8", pattern, codes);
  SetWholeNamePattern(filter, codes);
  // Set only when asked for, since any path pattern, even "*", shuts out records that have no
  // entry.
  if (path != nullptr) {
    CodePointsFromNames("UTF-8", path, codes);
    SetPathPattern(filter, codes);
  }
  if (size != nullptr) {
    EXPECT_TRUE(TryParseSizeTest(size, filter.Size)) << size;
  }
  // The date test is on only if the text parses, so callers must give a valid day.
  if (newer != nullptr) filter.HasNewer = TryParseDay(newer, filter.Newer);
  if (older != nullptr) filter.HasOlder = TryParseDay(older, filter.Older);
  return filter;
}

// 2012-01-01 00:00 UTC; in the zone MSK-3 the day begins three hours earlier.
constexpr std::int64_t kNewYear2012 = 1325376000;

// Each row: a filter, a file's record (its name.ext, "" for a file kept in the extension only)
// and its entry. The record of a row with one is dated 01.01.2010 and 100 bytes long, so that a
// test of dates or sizes that passes tells that the entry's values were tested.
TEST(RecordFilter, TestsAFileWithAnEntryByItsWholeNamePathSizeAndTime) {
  // In a POSIX zone the sign is reversed: MSK-3 is three hours ahead of UTC. The scope has to last
  // until the loop is done, because days are worked out from local time there.
  const TZoneScope zone("MSK-3");
  const struct {
    const char* Label;
    TRecordFilter Filter;
    // Where there is a record, a match of either its 8.3 name or the entry's whole name is enough.
    const char* Record;
    // The encoding of the bytes in Path. Read as KOI8-R, the bytes of that row spell "Песня",
    // which "песня.*" matches with case ignored.
    const char* Charset;
    // The pattern is held against the part after the last slash, the path pattern against all of
    // it. A name without a dot is tried as it is and with a dot added, so "*file" and "makefile."
    // both find "Makefile"; "a.txt" gets no second dot.
    std::string Path;
    // Replaces the record's size in the test: "+64k" starts at 65537, so the row with 100000
    // passes although its record says 100.
    std::uint64_t Size;
    // In UTC, compared by its local day. kNewYear2012 - 5400 is 22:30 UTC on 31.12.2011, already
    // 01:30 on 01.01.2012 in this zone; kNewYear2012 - 3 * 3600 is local midnight, and one second
    // less still belongs to 31.12.2011.
    std::int64_t Seconds;
    bool Passes;
  } rows[] = {
      {"the record's 8.3 name", Filter("old.txt"), "OLD.TXT", "UTF-8", "d/new name.txt", 1, 0,
       true},
      {"the entry's whole name", Filter("new*"), "OLD.TXT", "UTF-8", "d/new name.txt", 1, 0, true},
      {"neither", Filter("x*"), "OLD.TXT", "UTF-8", "d/new name.txt", 1, 0, false},
      {"in the extension only", Filter("img_*.jpg"), "", "UTF-8", "DCIM/100CANON/IMG_0001.JPG", 1,
       0, true},
      {"a folder is not the name", Filter("100canon*"), "", "UTF-8", "DCIM/100CANON/IMG_0001.JPG",
       1, 0, false},
      {"*.* and a name without a dot", Filter("*.*"), "", "UTF-8", "src/Makefile", 1, 0, true},
      {"a dot after a name without one", Filter("makefile."), "", "UTF-8", "src/Makefile", 1, 0,
       true},
      {"a name without a dot as it is", Filter("*file"), "", "UTF-8", "src/Makefile", 1, 0, true},
      {"a name with a dot, none added", Filter("*.txt."), "", "UTF-8", "a.txt", 1, 0, false},
      {"Cyrillic in UTF-8, case ignored", Filter("*ПЕСНЯ*"), "", "UTF-8",
       "Музыка/01 Первая песня.mp3", 1, 0, true},
      {"Cyrillic in KOI8-R", Filter("песня.*"), "", "KOI8-R", "\xF0\xC5\xD3\xCE\xD1.mp3", 1, 0,
       true},
      {"a letter Windows-1251 lacks", Filter("café*"), "", "UTF-8", "Café.jpg", 1, 0, true},
      {"--path, * across /", Filter("*", "dcim/*"), "", "UTF-8", "DCIM/100CANON/IMG_0001.JPG", 1, 0,
       true},
      {"--path, a folder within", Filter("*", "*/100canon/*"), "", "UTF-8",
       "DCIM/100CANON/IMG_0001.JPG", 1, 0, true},
      {"--path, from its first part", Filter("*", "100CANON/*"), "", "UTF-8",
       "DCIM/100CANON/IMG_0001.JPG", 1, 0, false},
      {"--path and the pattern", Filter("*.txt", "dcim/*"), "", "UTF-8",
       "DCIM/100CANON/IMG_0001.JPG", 1, 0, false},
      {"a size past 32 bits", Filter("*", nullptr, "+4G"), "", "UTF-8", "disk.img",
       std::uint64_t{5} << 30, 0, true},
      {"a size past 32 bits, -1k", Filter("*", nullptr, "-1k"), "", "UTF-8", "disk.img",
       std::uint64_t{5} << 30, 0, false},
      {"the entry's size, not the record's", Filter("*", nullptr, "+64k"), "OLD.TXT", "UTF-8",
       "OLD.TXT", 100000, 0, true},
      {"the entry's time, not the record's day", Filter("*", nullptr, nullptr, "31.12.2011"),
       "OLD.TXT", "UTF-8", "OLD.TXT", 1, kNewYear2012 - 5400, true},
      {"local time: 01:30 on 01.01.2012 in Moscow",
       Filter("*", nullptr, nullptr, nullptr, "2012-01-01"), "", "UTF-8", "a", 1,
       kNewYear2012 - 5400, false},
      {"local time: 23:59:59 on 31.12.2011", Filter("*", nullptr, nullptr, "31.12.2011"), "",
       "UTF-8", "a", 1, kNewYear2012 - 3 * 3600 - 1, false},
      {"local time: 23:59:59 on 31.12.2011, older",
       Filter("*", nullptr, nullptr, nullptr, "01.01.2012"), "", "UTF-8", "a", 1,
       kNewYear2012 - 3 * 3600 - 1, true},
      {"local time: the first second of 01.01.2012", Filter("*", nullptr, nullptr, "31.12.2011"),
       "", "UTF-8", "a", 1, kNewYear2012 - 3 * 3600, true},
  };
  for (const auto& row : rows) {
    TExtensionEntry entry;
    entry.Path = row.Path;
    entry.Size = row.Size;
    entry.Seconds = row.Seconds;
    // Left unfilled for a file without a record; a null pointer is passed in its place then.
    unsigned char stored[kRecordSize];
    const bool has_record = *row.Record != 0;
    if (has_record) {
      TFileEntry record;
      SplitEntryName(row.Record, record.Name, record.Ext);
      record.Created = {1, 1, 2010};
      record.Size = 100;
      EncodeEntry(record, stored);
    }
    // New for each row, so nothing is carried over from the row before.
    std::u32string room;
    EXPECT_EQ(PassesEntry(row.Filter, has_record ? stored : nullptr, entry, row.Charset, room),
              row.Passes)
        << row.Label;
  }
}

// A record without an entry has no path: --path passes none of them, whatever its pattern.
TEST(RecordFilter, PassesNoRecordAloneWithAPathTest) {
  TFileEntry record;
  SplitEntryName("A.TXT", record.Name, record.Ext);
  record.Created = {1, 1, 2010};
  unsigned char stored[kRecordSize];
  EncodeEntry(record, stored);
  // Without a path test the name alone decides, and "*" takes it.
  EXPECT_TRUE(PassesRecordAlone(Filter("*"), stored));
  EXPECT_FALSE(PassesRecordAlone(Filter("*", "*"), stored));
  // A letter Windows-1251 lacks is no "?" there: no record's name has it.
  EXPECT_TRUE(PassesRecordAlone(Filter("?.txt"), stored));
  EXPECT_FALSE(PassesRecordAlone(Filter("é.txt"), stored));
}

}  // namespace
