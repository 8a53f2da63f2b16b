// find's tests of a record: sizes as find -size reads them, days in both forms, and a record
// held against each test and their combination.
#include <gtest/gtest.h>

#include <string>

#include "URecordFilter.h"
#include "URecordRules.h"

namespace {

// Each test as the sizes it passes: find rounds a size up to whole units before it compares.
TEST(RecordFilter, ReadsSizesAsFindDoes) {
  constexpr std::uint64_t kMax = UINT64_MAX;
  const struct {
    const char* Text;
    bool Valid;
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
      {"1234567890123", false, 0, 0},
  };
  for (const auto& row : rows) {
    TSizeTest test;
    ASSERT_EQ(TryParseSizeTest(row.Text, test), row.Valid) << row.Text;
    if (!row.Valid) continue;
    EXPECT_EQ(test.Least, row.Least) << row.Text;
    EXPECT_EQ(test.Most, row.Most) << row.Text;
  }
}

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
  const auto record = [](const char* name, int day, int month, int year, int size) {
    TFileEntry entry;
    SplitEntryName(name, entry.Name, entry.Ext);
    entry.Created = {static_cast<std::uint8_t>(day), static_cast<std::uint8_t>(month),
                     static_cast<std::uint16_t>(year)};
    entry.Size = static_cast<std::uint16_t>(size);
    return entry;
  };
  TRecordFilter all;
  SetPattern(all, "*", false);
  TRecordFilter big = all, small = all, two_k = all, in_2012 = all, txt_in_2012 = all;
  ASSERT_TRUE(TryParseSizeTest("+1k", big.Size));
  ASSERT_TRUE(TryParseSizeTest("-1k", small.Size));
  ASSERT_TRUE(TryParseSizeTest("2k", two_k.Size));
  for (TRecordFilter* filter : {&in_2012, &txt_in_2012}) {
    filter->HasNewer = TryParseDay("31.12.2011", filter->Newer);
    filter->HasOlder = TryParseDay("2013-01-01", filter->Older);
  }
  SetPattern(txt_in_2012, "*.TXT", false);
  TRecordFilter nothing;
  SetPattern(nothing, "*", true);
  TRecordFilter stars;
  SetPattern(stars, "**", false);
  const struct {
    const char* Label;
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
    EXPECT_EQ(PassesStored(row.Filter, stored), row.Passes) << row.Label << ", as stored";
  }
}

}  // namespace
