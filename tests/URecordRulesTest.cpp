// The rules of record values: typed dates and names, calendar days, and what no program could
// have written into a stored record.
#include <gtest/gtest.h>

#include "Harness.h"
#include "URecordRules.h"

namespace {

TEST(EntryDate, ParsesAndStoresEachPartAsItPasses) {
  // Every case starts from 7.8.1999, so the parts a refused date left alone show.
  const struct {
    const char* text;
    bool ok;
    int day, month, year;
  } cases[] = {
      {"1.2.2011", true, 1, 2, 2011},
      {"31.02.2011", true, 31, 2, 2011},  // no month lengths
      {"29.02.2011", true, 29, 2, 2011},  // no leap years
      {"01.01.4034", true, 1, 1, 4034},
      {"01.01.1001", true, 1, 1, 1001},
      {"$1F.1.2011", true, 31, 1, 2011},
      {" 5.+6. 2011", true, 5, 6, 2011},
      {"00.01.2011", false, 7, 8, 1999},
      {"32.01.2011", false, 7, 8, 1999},
      {"15.13.2011", false, 15, 8, 1999},  // the day is stored already
      {"01.00.2011", false, 1, 8, 1999},
      {"01.01.1000", false, 1, 1, 1999},
      {"01.01.4035", false, 1, 1, 1999},
      {"01.01.2011 ", false, 1, 1, 1999},
      {"01-01-2011", false, 7, 8, 1999},
      {".01.2011", false, 7, 8, 1999},
      {"01.2011", false, 1, 8, 1999},  // no second dot
      {"01..2011", false, 1, 8, 1999},
      {"", false, 7, 8, 1999},
      {"1.2.2011.5", false, 1, 2, 1999},
      // The shape dd.mm.yyyy with what only the general rules take, or refuse part by part.
      {" 1.02.2011", true, 1, 2, 2011},
      {"1x.02.2011", false, 7, 8, 1999},
      {"31.12.99999", false, 31, 12, 1999},
  };
  for (const auto& c : cases) {
    TFileDate date{7, 8, 1999};
    EXPECT_EQ(TryParseDate(c.text, date), c.ok) << c.text;
    EXPECT_EQ(date.Day, c.day) << c.text;
    EXPECT_EQ(date.Month, c.month) << c.text;
    EXPECT_EQ(date.Year, c.year) << c.text;
  }
}

// Days of the calendar, on both sides of every month's end, of the leap rules and of the years
// ISO 8601 writes in four digits.
TEST(EntryDate, CalendarDaysAreThoseOfTheGregorianCalendar) {
  const struct {
    int day, month, year;
    bool is_day;
  } cases[] = {
      {1, 2, 2011, true},   {28, 2, 2011, true},  {29, 2, 2011, false}, {29, 2, 2012, true},
      {29, 2, 1900, false}, {29, 2, 2000, true},  {31, 2, 2001, false}, {30, 4, 2001, true},
      {31, 4, 2001, false}, {31, 12, 2001, true}, {32, 1, 2001, false}, {0, 1, 2001, false},
      {1, 0, 2001, false},  {1, 13, 2001, false}, {31, 12, 9999, true}, {1, 1, 10000, false},
      {1, 1, 1, true},      {1, 1, 0, false},     {1, 1, 4035, true},   {1, 1, 1000, true},
  };
  for (const auto& c : cases) {
    TFileDate date;
    date.Day = static_cast<std::uint8_t>(c.day);
    date.Month = static_cast<std::uint8_t>(c.month);
    date.Year = static_cast<std::uint16_t>(c.year);
    EXPECT_EQ(IsCalendarDate(date), c.is_day) << c.day << "." << c.month << "." << c.year;
  }
}

TEST(EntryName, RuleAndSplit) {
  const struct {
    std::string text;
    bool valid;
    const char* name;
    const char* ext;
  } cases[] = {
      {"readme.txt", true, "readme", "txt"},
      {"abcdefgh.txt", true, "abcdefgh", "txt"},
      {"abcdefghi.txt", false, "abcdefgh", "txt"},
      {".txt", false, "", "txt"},
      {"noext", false, "", "noe"},
      {"abcd.fghijklm", false, "abcd", "fgh"},  // 13 characters
      {"name.", true, "name", ""},
      {"a.b.c", true, "a", "b.c"},
      {"a.bcdefghij", true, "a", "bcd"},
      {"a:b.txt", false, "a:b", "txt"},
      {" readme.txt", true, " readme", "txt"},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidEntryName(c.text), c.valid) << c.text;
    TFileBase name;
    TFileExt ext;
    Assign(name, "old");
    SplitEntryName(c.text, name, ext);
    EXPECT_EQ(View(name), c.name) << c.text;
    EXPECT_EQ(View(ext), c.ext) << c.text;
  }
}

// What no program could have written into a record, told apart from what the dialogue, an
// import or a scan may write (a dot in the extension, an empty extension, any size).
TEST(RecordFaults, TellWhatNoProgramCouldHaveWritten) {
  const auto with = [](std::string bytes, std::size_t at, unsigned char value) {
    bytes[at] = static_cast<char>(value);
    return bytes;
  };
  const std::string good = RecordBytes("readme", "txt", 1, 2, 2011, 512);
  const struct {
    const char* Label;
    std::string Bytes;
    unsigned Faults;
  } rows[] = {
      {"a record the dialogue writes", good, 0},
      {"no extension, as a scan writes README", RecordBytes("README", "", 1, 2, 2011, 1), 0},
      {"a dot in the extension, as the dialogue takes a.b.c",
       RecordBytes("a", "b.c", 1, 2, 2011, 1), 0},
      {"Cyrillic", RecordBytes(Cp("файл"), "txt", 29, 2, 2012, 65535), 0},
      {"all zero", std::string(20, '\0'), kFaultAllZero},
      {"a name length of 9", with(good, 0, 9), kFaultNameLength},
      {"an extension length of 4", with(good, 9, 4), kFaultExtLength},
      {"a control byte", RecordBytes("a\tb", "txt", 1, 2, 2011, 1), kFaultNameByte},
      {"DEL in the extension", RecordBytes("ab", "t\x7F", 1, 2, 2011, 1), kFaultNameByte},
      {"a forbidden character", RecordBytes("a*b", "txt", 1, 2, 2011, 1), kFaultNameByte},
      {"a dot in the name", RecordBytes("a.b", "txt", 1, 2, 2011, 1), kFaultNameByte},
      {"31 February", RecordBytes("a", "txt", 31, 2, 2011, 1), kFaultDate},
      {"no date", RecordBytes("a", "txt", 0, 0, 0, 1), kFaultDate},
      {"all at once", with(RecordBytes("a:b", "txt", 0, 13, 999, 1), 9, 200),
       kFaultExtLength | kFaultNameByte | kFaultDate},
  };
  for (const auto& row : rows) {
    ASSERT_EQ(row.Bytes.size(), kRecordSize) << row.Label;
    EXPECT_EQ(RecordFaults(reinterpret_cast<const unsigned char*>(row.Bytes.data())), row.Faults)
        << row.Label;
  }
}

// A file's name that scan records is one check finds no fault in, and a name refused for a
// byte is one check would flag: the two judge by one rule.
TEST(RecordFaults, AFileNameScanTakesIsOneCheckFindsClean) {
  const struct {
    const char* Name;
    bool Short;
  } rows[] = {
      {"readme.txt", true},   {"README", true},         {"a.", true},
      {"abcdefgh.txt", true}, {"abcdefghi.txt", false}, {"a.text", false},
      {"a.b.c", false},       {".bashrc", false},       {"", false},
      {"ctl\x01.txt", false}, {"del\x7f.txt", false},   {"tab.t\t", false},
      {"a*b.txt", false},     {"a:b.txt", false},       {"\xF4\xE0\xE9\xEB.txt", true},
  };
  for (const auto& row : rows) {
    const std::string_view name = row.Name;
    EXPECT_EQ(IsShortFileName(name), row.Short) << row.Name;
    const std::size_t dot = name.find('.');
    const std::string base(name.substr(0, dot));
    const std::string ext(dot == std::string_view::npos ? "" : name.substr(dot + 1));
    if (base.empty() || base.size() > 8 || ext.size() > 3) continue;
    // A name of the lengths a record holds is short exactly when its record has no bad byte.
    const std::string bytes = RecordBytes(base, ext, 1, 2, 2011, 1);
    const bool flagged =
        (RecordFaults(reinterpret_cast<const unsigned char*>(bytes.data())) & kFaultNameByte) != 0;
    EXPECT_EQ(row.Short, !flagged && ext.find('.') == std::string::npos) << row.Name;
  }
}

}  // namespace
