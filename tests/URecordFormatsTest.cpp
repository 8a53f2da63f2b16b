#include <gtest/gtest.h>

#include <string>

#include "Harness.h"
#include "URecordFormats.h"

namespace {

TEST(RecordFormats, IsoDatesAreDaysOfTheCalendarInFourDigitYears) {
  const struct {
    int day, month, year;
    std::string iso;
  } cases[] = {
      {1, 2, 2011, "2011-02-01"},
      {31, 12, 9999, "9999-12-31"},
      {1, 1, 1, "0001-01-01"},
      {29, 2, 2012, "2012-02-29"},
      {29, 2, 2011, ""},
      {31, 2, 2001, ""},
      {0, 13, 999, ""},
      {1, 1, 10000, ""},
      {1, 1, 0, ""},
  };
  for (const auto& c : cases) {
    const TFileEntry entry = MakeEntry("a", "b", c.day, c.month, c.year, 0);
    EXPECT_EQ(IsoDate(entry.Created), c.iso) << c.day << "." << c.month << "." << c.year;
  }
}

TEST(RecordFormats, CsvFieldsAreQuotedOnlyWhenTheyMustBe) {
  const struct {
    std::string text, field;
  } cases[] = {
      {"readme", "readme"}, {"", ""},
      {"a,b", "\"a,b\""},   {"a\"b", "\"a\"\"b\""},
      {"a\rb", "\"a\rb\""}, {"a\nb", "\"a\nb\""},
      {"\"", "\"\"\"\""},   {Cp("файл"), Cp("файл")},  // bytes as they stand
  };
  for (const auto& c : cases) EXPECT_EQ(CsvField(c.text), c.field) << c.text;
}

TEST(RecordFormats, JsonStringsAreUtf8WithTheirEscapes) {
  const struct {
    std::string cp1251, json;
  } cases[] = {
      {"readme", "\"readme\""},
      {Cp("файл"), "\"файл\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("a\x01\x1f", 3), "\"a\\u0001\\u001f\""},
      {"\x98", "\"?\""},  // the one byte Windows-1251 leaves undefined
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.cp1251), c.json) << c.cp1251;
}

TEST(RecordFormats, EachFormatWritesTheRecordOnALine) {
  const TFileEntry entry = MakeEntry("a,b", "txt", 1, 2, 2011, 512);
  const struct {
    TFormat format;
    bool with_catalogue;
    std::string written;
  } cases[] = {
      {TFormat::Text, false, "  7) a,b.txt     01.02.2011   512  b\n"},
      {TFormat::Text, true, "k.dat:  7) a,b.txt     01.02.2011   512  b\n"},
      {TFormat::Csv, true,
       "catalogue,number,name,ext,date,size\nk.dat,7,\"a,b\",txt,2011-02-01,512\n"},
      {TFormat::Json, true,
       "{\"catalogue\":\"k.dat\",\"number\":7,\"name\":\"a,b\",\"ext\":\"txt\","
       "\"date\":\"2011-02-01\",\"size\":512}\n"},
  };
  for (const auto& c : cases) {
    TRecordWriter writer;
    writer.Format = c.format;
    writer.WithCatalogue = c.with_catalogue;
    BeginRecords(writer);
    WriteRecord(writer, ShownName("k.dat"), 7, entry);
    EXPECT_EQ(BufferedText(writer.Out), c.written) << static_cast<int>(c.format);
  }
}

}  // namespace
