#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

#include "Harness.h"
#include "LocaleScope.h"
#include "RecordFormatsReference.h"
#include "UCharset.h"
#include "URecordFormats.h"
#include "URecordRules.h"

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
      {TFormat::Text, false, "  7) a,b.txt      01.02.2011   512  b\n"},
      {TFormat::Text, true, "k.dat:   7) a,b.txt      01.02.2011   512  b\n"},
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

// An entry of the extension: its path, size and time (seconds since 1970 UTC).
TExtensionEntry FileEntry(const std::string& path, std::uint64_t size, std::int64_t seconds,
                          std::int64_t nanoseconds = -1) {
  TExtensionEntry entry;
  entry.Utf8Name = true;
  entry.Path = path;
  entry.Size = size;
  entry.Seconds = seconds;
  entry.HasNanoseconds = nanoseconds >= 0;
  entry.Nanoseconds = nanoseconds >= 0 ? static_cast<std::uint32_t>(nanoseconds) : 0;
  return entry;
}

// The local day of a time is the day of the TZ given, for one test.
struct TimeZoneScope {
  explicit TimeZoneScope(const char* zone) {
    const char* old = std::getenv("TZ");
    had = old != nullptr;
    if (had) previous = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~TimeZoneScope() {
    had ? ::setenv("TZ", previous.c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
  }
  TimeZoneScope(const TimeZoneScope&) = delete;
  TimeZoneScope& operator=(const TimeZoneScope&) = delete;
  bool had = false;
  std::string previous;
};

TEST(RecordFormats, FilesOfTheExtensionAreWrittenWithTheirFields) {
  TimeZoneScope zone("UTC");
  LocaleScope locale("C.UTF-8");
  ASSERT_TRUE(locale.ok);
  const std::string record = RecordBytes("a", "txt", 1, 2, 2011, 512);
  const auto* stored = reinterpret_cast<const unsigned char*>(record.data());
  // 2011-02-01 12:00:00 UTC, and a moment before 1970.
  const std::int64_t noon = 1296561600;
  const struct {
    const char* label;
    TFormat format;
    bool longForm;
    bool columns;  // CSV's extension columns
    std::uint64_t number;
    TExtensionEntry entry;
    bool hasEntry;
    std::string written;
  } cases[] = {
      {"a record with its path", TFormat::Text, true, false, 7, FileEntry("d/a.txt", 512, noon),
       true, "  7) a.txt        01.02.2011   512  b d/a.txt\n"},
      {"a record whose path is not asked for", TFormat::Text, false, false, 7,
       FileEntry("d/a.txt", 512, noon), true, "  7) a.txt        01.02.2011   512  b\n"},
      {"a record without an entry, long",
       TFormat::Text,
       true,
       false,
       7,
       {},
       false,
       "  7) a.txt        01.02.2011   512  b\n"},
      // Sizes past a record's keep its form: Kb with two decimals, halfway rounded up.
      {"1023 bytes", TFormat::Text, false, false, 0, FileEntry("n.txt", 1023, noon), true,
       "  -) n.txt        01.02.2011  1023  b\n"},
      {"1535 bytes", TFormat::Text, false, false, 0, FileEntry("n.txt", 1535, noon), true,
       "  -) n.txt        01.02.2011  1.50 Kb\n"},
      {"5 GiB", TFormat::Text, false, false, 0, FileEntry("n.iso", 5368709120, noon), true,
       "  -) n.iso        01.02.2011 5242880.00 Kb\n"},
      {"the largest size", TFormat::Text, false, false, 0, FileEntry("n", UINT64_MAX, noon), true,
       "  -) n            01.02.2011 18014398509481984.00 Kb\n"},
      // A whole name of 12 characters fills the column, a longer one takes a blank after it;
      // columns are characters, not bytes.
      {"twelve characters", TFormat::Text, false, false, 0, FileEntry("d/файлы.описан", 1, noon),
       true, "  -) файлы.описан 01.02.2011     1  b\n"},
      {"a control byte", TFormat::Text, true, false, 0, FileEntry("d\n/a\tb", 1, noon), true,
       "  -) a?b          01.02.2011     1  b d?/a?b\n"},
      {"no record in CSV", TFormat::Csv, false, true, 0, FileEntry("d/x y,z.txt", 70000, noon, 5),
       true,
       "k.dat,,,,2011-02-01,70000,\"d/x y,z.txt\",\"x y,z.txt\",70000,"
       "2011-02-01T12:00:00.000000005Z\n"},
      {"a record without an entry in CSV",
       TFormat::Csv,
       false,
       true,
       7,
       {},
       false,
       "k.dat,7,a,txt,2011-02-01,512,,,,\n"},
      {"a control byte in CSV", TFormat::Csv, false, true, 7, FileEntry("a\nb", 512, -1), true,
       "k.dat,7,a,txt,2011-02-01,512,\"a\nb\",\"a\nb\",512,1969-12-31T23:59:59Z\n"},
      {"no record in JSON", TFormat::Json, false, false, 0, FileEntry("Фото/\"x\".jpg", 1, noon),
       true,
       "{\"catalogue\":\"k.dat\",\"number\":null,\"name\":\"\",\"ext\":\"\",\"date\":"
       "\"2011-02-01\",\"size\":1,\"path\":\"Фото/\\\"x\\\".jpg\",\"whole_name\":"
       "\"\\\"x\\\".jpg\",\"bytes\":1,\"modified\":\"2011-02-01T12:00:00Z\"}\n"},
      {"a record with an entry in JSON", TFormat::Json, false, false, 7,
       FileEntry("d/a.txt", 512, noon, 120000000), true,
       "{\"catalogue\":\"k.dat\",\"number\":7,\"name\":\"a\",\"ext\":\"txt\",\"date\":"
       "\"2011-02-01\",\"size\":512,\"path\":\"d/a.txt\",\"whole_name\":\"a.txt\",\"bytes\":512,"
       "\"modified\":\"2011-02-01T12:00:00.120000000Z\"}\n"},
      // A byte that is no UTF-8 is escaped in JSON as in a catalogue's name, "?" in text.
      {"a byte of no character in JSON", TFormat::Json, false, false, 0,
       FileEntry("a\xff", 1, noon), true,
       "{\"catalogue\":\"k.dat\",\"number\":null,\"name\":\"\",\"ext\":\"\",\"date\":"
       "\"2011-02-01\",\"size\":1,\"path\":\"a\\udcff\",\"whole_name\":\"a\\udcff\",\"bytes\":1,"
       "\"modified\":\"2011-02-01T12:00:00Z\"}\n"},
      {"a byte of no character in text", TFormat::Text, false, false, 0,
       FileEntry("a\xff", 1, noon), true, "  -) a?           01.02.2011     1  b\n"},
  };
  for (const auto& c : cases) {
    TRecordWriter writer;
    writer.Format = c.format;
    writer.Out.IsConsole = c.format != TFormat::Json;
    writer.WithCatalogue = c.format != TFormat::Text;
    writer.Long = c.longForm;
    writer.ExtensionColumns = c.columns;
    WriteFile(writer, ShownName("k.dat"), c.number, c.number != 0 ? stored : nullptr,
              c.hasEntry ? &c.entry : nullptr);
    EXPECT_EQ(BufferedText(writer.Out), c.written) << c.label;
  }
}

// The modification time JSON gives a file, against gmtime_r's day and time.
TEST(RecordFormats, ModificationTimesAreTheDaysAndTimesOfUtc) {
  std::vector<std::int64_t> moments = {
      -62135596800, -62135596801, -86401,     -86400,       -1,          0,
      951782400,    951868800,    4102444800, 253402300799, 253402300800};
  // Every 997th hour and a few seconds from the year 1 to 9999.
  for (std::int64_t at = -62135596800; at < 253402300799; at += 997 * 3600 + 7919) {
    moments.push_back(at);
  }
  for (const std::int64_t seconds : moments) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm day{};
    ASSERT_NE(::gmtime_r(&time, &day), nullptr) << seconds;
    char text[64] = "null";
    if (day.tm_year + 1900 >= 0 && day.tm_year + 1900 <= 9999) {
      std::strftime(text, sizeof text, "\"%Y-%m-%dT%H:%M:%SZ\"", &day);
      if (day.tm_year + 1900 < 1000) {  // strftime writes no leading zeros of a year
        std::snprintf(text, sizeof text, "\"%04d-%02d-%02dT%02d:%02d:%02dZ\"", day.tm_year + 1900,
                      day.tm_mon + 1, day.tm_mday, day.tm_hour, day.tm_min, day.tm_sec);
      }
    }
    const TExtensionEntry entry = FileEntry("a", 1, seconds);
    TRecordWriter writer;
    writer.Format = TFormat::Json;
    WriteFile(writer, ShownName("k.dat"), 0, nullptr, &entry);
    const std::string json(BufferedText(writer.Out));
    const std::size_t at = json.find("\"modified\":");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(json.substr(at + 11, json.size() - at - 11 - 2), text) << seconds;
  }
}

TEST(RecordFormats, NamesOfTheExtensionAreConvertedFromItsCharset) {
  LocaleScope locale("C.UTF-8");
  ASSERT_TRUE(locale.ok);
  TExtensionEntry entry = FileEntry("\xc6\xc1\xca\xcc.txt", 1, 0);  // "файл" in KOI8-R
  entry.Utf8Name = false;
  TRecordWriter writer;
  writer.Format = TFormat::Json;
  writer.NamesCharset = "KOI8-R";
  WriteFile(writer, ShownName("k.dat"), 0, nullptr, &entry);
  EXPECT_NE(std::string(BufferedText(writer.Out)).find("\"path\":\"файл.txt\""), std::string::npos)
      << BufferedText(writer.Out);
  // The same bytes flagged UTF-8 are no UTF-8: each is escaped.
  entry.Utf8Name = true;
  TRecordWriter utf8;
  utf8.Format = TFormat::Json;
  utf8.NamesCharset = "KOI8-R";
  WriteFile(utf8, ShownName("k.dat"), 0, nullptr, &entry);
  EXPECT_NE(
      std::string(BufferedText(utf8.Out)).find("\"path\":\"\\udcc6\\udcc1\\udcca\\udccc.txt\""),
      std::string::npos)
      << BufferedText(utf8.Out);
}

TEST(RecordFormats, CsvLinesSplitIntoTheirFieldsOrAreRefused) {
  const struct {
    std::string line;
    bool split;
    std::vector<std::string> fields;
  } cases[] = {
      {"a,1,b", true, {"a", "1", "b"}},
      {"", true, {""}},
      {",,", true, {"", "", ""}},
      {"\"a,b\",1", true, {"a,b", "1"}},
      {"\"b,\"\"x.dat\",2", true, {"b,\"x.dat", "2"}},
      {"\"\"\"\"", true, {"\""}},
      {"\"\",x", true, {"", "x"}},
      {"\"a\rb\"", true, {"a\rb"}},
      {"a\"b,1", false, {}},     // a quote inside a field that is not quoted
      {"\"a\"b,1", false, {}},   // text after the closing quote
      {"\"a,1", false, {}},      // a quoted field that goes on past the line
      {"a,\"b\"\"", false, {}},  // a doubled quote is no closing one
  };
  for (const auto& c : cases) {
    std::vector<std::string> fields;
    EXPECT_EQ(TrySplitCsvLine(c.line, fields), c.split) << c.line;
    if (c.split) {
      EXPECT_EQ(fields, c.fields) << c.line;
    }
  }
}

// Every line find writes, in text and in CSV (with a group or change column before, as dups
// and diff write it), reads back as the catalogue and number it was written with, whatever the
// catalogue's name holds (short of a listing line's own start, ":  3) ", told below).
TEST(RecordFormats, TheLinesFindWritesReadBackAsTheirCatalogueAndNumber) {
  const std::string catalogues[] = {"k.dat",   "a:b.dat", "12:3)x", "b,\"x.dat",      "\"q",
                                    "sp ace ", "",        "k.dat:", Cp("каталог.dat")};
  const TFileEntry entries[] = {
      MakeEntry("readme", "txt", 1, 2, 2011, 512),
      MakeEntry("a,b\"c", "t", 0, 13, 999, 7),               // a date no calendar has
      MakeEntry("12345678", "901", 255, 255, 65535, 65535),  // digits up to the date
      MakeEntry("", "", 1, 1, 2001, 1024),
  };
  const std::uint64_t numbers[] = {1, 999, 1000, 123456789012};
  for (const TFormat format : {TFormat::Text, TFormat::Csv}) {
    for (const char* lead : {static_cast<const char*>(nullptr), "group"}) {
      if (format == TFormat::Text && lead != nullptr) continue;
      for (const std::string& catalogue : catalogues) {
        for (const TFileEntry& entry : entries) {
          for (const std::uint64_t number : numbers) {
            TRecordWriter writer;
            writer.Format = format;
            writer.WithCatalogue = true;
            writer.Lead = lead;
            writer.LeadValue = "17";
            WriteRecord(writer, ShownName(catalogue), number, entry);
            std::string line(BufferedText(writer.Out));
            line.pop_back();  // its line end
            std::vector<TNamedRecord> records;
            ASSERT_EQ(ReadRecordLine(line, records), TRecordLine::Record) << line;
            ASSERT_EQ(records.size(), 1u) << line;
            EXPECT_EQ(records[0].Catalogue, catalogue) << line;
            EXPECT_EQ(records[0].Number, number) << line;
          }
        }
      }
    }
  }
}

TEST(RecordFormats, LinesThatNameNoRecordForSureAreTold) {
  const struct {
    std::string line;
    TRecordLine kind;
    std::vector<std::string> catalogues;  // of the records it can be read as
  } cases[] = {
      {"catalogue,number,name,ext,date,size", TRecordLine::Header, {}},
      {"group,catalogue,number,name,ext,date,size", TRecordLine::Header, {}},
      {"change,catalogue,number,name,ext,date,size", TRecordLine::Header, {}},
      // A damaged name holding ":  2) " could end the catalogue's name at either colon.
      {"k.dat:  1) a:  2) b.t   01.02.2011   512  b",
       TRecordLine::Record,
       {"k.dat", "k.dat:  1) a"}},
      {"12:  3) x:  1) readme.txt  01.02.2011   512  b", TRecordLine::Record, {"12", "12:  3) x"}},
      {"  1) readme.txt  01.02.2011   512  b", TRecordLine::Other, {}},  // list names none
      {"12 13", TRecordLine::Other, {}},
      {"", TRecordLine::Other, {}},
      {"k.dat,0,readme,txt,2011-02-01,512", TRecordLine::Other, {}},  // no record 0
      {"k.dat,x,readme,txt,2011-02-01,512", TRecordLine::Other, {}},
      {"k.dat,1,readme,txt,01.02.2011,512", TRecordLine::Other, {}},
      {"k.dat,1,readme,txt,2011-02-01,", TRecordLine::Other, {}},
      {"a,b,k.dat,1,readme,txt,2011-02-01,512", TRecordLine::Other, {}},
      {"k.dat:  0) readme.txt  01.02.2011   512  b", TRecordLine::Other, {}},
      {"k.dat:  1)readme.txt  01.02.2011   512  b", TRecordLine::Other, {}},
      {"k.dat:  1) readme.txt  01.02.2011   512", TRecordLine::Other, {}},
      {"k.dat:  1) 01.02.2011   512  b", TRecordLine::Other, {}},
      {"k.dat:  1) readme.txt  01.02.2011  5.12 b", TRecordLine::Other, {}},
      {"{\"catalogue\":\"k.dat\",\"number\":1}", TRecordLine::Other, {}},
  };
  for (const auto& c : cases) {
    std::vector<TNamedRecord> records;
    EXPECT_EQ(ReadRecordLine(c.line, records), c.kind) << c.line;
    std::vector<std::string> catalogues;
    for (const TNamedRecord& record : records) catalogues.push_back(record.Catalogue);
    EXPECT_EQ(catalogues, c.catalogues) << c.line;
  }
}

}  // namespace

namespace {

// Records with every byte at every place of the name and the extension, and every kind of
// date and size; numbers of every length.
std::vector<TFileEntry> EveryKindOfRecord() {
  std::vector<TFileEntry> entries;
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    const std::string one(1, c);
    entries.push_back(MakeEntry(one, one, 1 + byte % 31, 1 + byte % 12, 1990 + byte, byte * 257));
    entries.push_back(MakeEntry(std::string(8, c), std::string(3, c), 31, 12, 9999, 65535));
    entries.push_back(MakeEntry("a" + one + "b", "x" + one, 29, 2, 2000, 0));
  }
  const struct {
    int day, month, year;
  } dates[] = {{0, 0, 0},    {31, 2, 2001}, {29, 2, 1900},     {29, 2, 2012},
               {1, 1, 1},    {1, 1, 10000}, {255, 255, 65535}, {1, 13, 2000},
               {0, 1, 2000}, {15, 6, 999},  {30, 4, 2011},     {31, 4, 2011}};
  for (const auto& d : dates) {
    for (const int size : {0, 1, 1023, 1024, 65535}) {
      entries.push_back(MakeEntry(Cp("файл"), Cp("док"), d.day, d.month, d.year, size));
    }
  }
  entries.push_back(MakeEntry("a,\"b\"\r\n", ",\"\n", 1, 2, 2011, 512));
  entries.push_back(MakeEntry("", "", 1, 1, 2001, 7));
  entries.push_back(MakeEntry("\x98\xff\x7f\\", "\"\\\x1f", 2, 3, 2004, 100));
  return entries;
}

// The fast CSV and JSON writer against the plain one it replaced, byte for byte: every kind of
// record, catalogue names that need quoting, escaping or surrogate escapes, the lead column of
// dups and diff, and a console that is spelt (UTF-8) or not (C).
TEST(RecordFormats, DataLinesAreTheBytesThePlainWriterWrites) {
  const std::string catalogues[] = {"k.dat",        "a,\"b.dat",        Cp("каталог.dat"),
                                    "\xd0\xba.dat", "\xff\x98\x01.dat", ""};
  const std::uint64_t numbers[] = {1, 9, 10, 999, 1000, 123456789012, UINT64_MAX};
  const struct {
    const char* lead;
    const char* value;
    bool is_number;
  } leads[] = {{nullptr, "", false}, {"group", "17", true}, {"change", "a,\"\x01\xe9", false}};
  const std::vector<TFileEntry> entries = EveryKindOfRecord();
  for (const char* locale : {"C", "C.UTF-8"}) {
    LocaleScope scope(locale);
    ASSERT_TRUE(scope.ok) << locale;
    for (const TFormat format : {TFormat::Csv, TFormat::Json}) {
      for (const bool console : {false, true}) {
        for (const auto& lead : leads) {
          for (const std::string& catalogue : catalogues) {
            TRecordWriter fast, plain;
            for (TRecordWriter* writer : {&fast, &plain}) {
              writer->Format = format;
              writer->Out.IsConsole = console;
              writer->Lead = lead.lead;
              writer->LeadValue = lead.value;
              writer->LeadIsNumber = lead.is_number;
            }
            const TShownName shown = ShownName(catalogue);
            std::size_t i = 0;
            for (const TFileEntry& entry : entries) {
              const std::uint64_t number = numbers[i++ % std::size(numbers)];
              WriteRecordAsData(fast, shown, number, entry);
              reference::PlainWriteRecordAsData(plain, catalogue, number, entry);
            }
            ASSERT_EQ(BufferedText(fast.Out), BufferedText(plain.Out))
                << locale << " format " << static_cast<int>(format) << " console " << console
                << " lead " << (lead.lead ? lead.lead : "-") << " catalogue " << catalogue;
          }
        }
      }
    }
  }
}

TEST(RecordFormats, FieldsAreThoseOfThePlainWriterForEveryByte) {
  for (int byte = 0; byte < 256; ++byte) {
    for (const std::string& text :
         {std::string(1, static_cast<char>(byte)), "x" + std::string(3, static_cast<char>(byte))}) {
      EXPECT_EQ(CsvField(text), reference::PlainCsvField(text)) << byte;
      EXPECT_EQ(JsonString(text), reference::PlainJsonString(text)) << byte;
    }
  }
}

// The text lines of files of the extension, written with each path copied as it stands where
// the destination and the names are UTF-8, against the lines of the conversion every path can
// take (a writer told its destination takes no UTF-8 as it stands), byte for byte: in UTF-8, in
// the C locale and in KOI8-R, for names of control bytes, of bytes that are no UTF-8, of
// Cyrillic, of names kept in KOI8-R, of runs of eight bytes that end in a control byte.
TEST(RecordFormats, PathsCopiedAsTheyStandAreWrittenAsTheConversionWritesThem) {
  TimeZoneScope zone("UTC");
  TTempDir locales;
  const std::string koi8r = locales.Path("ru_RU.KOI8-R");
  const bool hasKoi8r =
      std::system(("localedef -i ru_RU -f KOI8-R '" + koi8r + "' >/dev/null 2>&1").c_str()) == 0;
  const struct {
    const char* label;
    std::string path;
    const char* charset;  // of a name kept in it; nullptr: flagged UTF-8
  } names[] = {
      {"ASCII", "Card 000/DCIM/100CANON/IMG_20110201_000001.jpg", "UTF-8"},
      {"a short 8.3 name", "A.TXT", nullptr},
      {"Cyrillic", "Музыка/Кино/01 - Группа крови.flac", "UTF-8"},
      {"twelve characters", "d/файлы.описан", nullptr},
      {"four-byte characters", "d/\xF0\x9F\x98\x80 smile.png", nullptr},
      {"a control byte",
       "d/a\x01"
       "b.txt",
       "UTF-8"},
      {"a tab and a line end", "d\n/a\tb", nullptr},
      {"DEL", "d/x\x7Fy long name.dat", "UTF-8"},
      {"a control byte ending eight bytes",
       "abcdefg\x1F"
       "abcdefgh",
       nullptr},
      {"DEL ending eight bytes",
       "abcdefg\x7F"
       "abcdefgh",
       nullptr},
      {"a zero byte", std::string("zero\0byte.txt", 13), nullptr},
      {"a byte of no character", "\xFF invalid long name.txt", "UTF-8"},
      {"a character cut short", "cut\xD0", nullptr},
      {"a character cut short inside", "\xE2\x82 cut.txt", nullptr},
      {"an overlong slash", "over\xC0\xAFlong.txt", nullptr},
      {"a surrogate", "sur\xED\xA0\x80.txt", nullptr},
      {"an escape's bytes", "esc\xED\xB2\x80.txt", nullptr},
      {"past U+10FFFF", "big\xF4\x90\x80\x80.txt", nullptr},
      {"KOI8-R", "\xF0\xC5\xD3\xCE\xD1/\xC6\xC1\xCA\xCC.txt", "KOI8-R"},
      {"ASCII kept in KOI8-R", "plain/name.txt", "KOI8-R"},
      {"Windows-1251", "\xCF\xE5\xF1\xED\xFF.txt", "CP1251"},
      {"an empty path", "", nullptr},
      {"a byte of no character in a folder", "\xFF folder/name.txt", nullptr},
      {"a character cut short by a slash", "cut\xE2\x82/name.txt", nullptr},
      {"a quote, a comma and a backslash", "d/\"a,b\"\\c.txt", "UTF-8"},
  };
  const std::string record = RecordBytes("a", "txt", 1, 2, 2011, 512);
  const auto* stored = reinterpret_cast<const unsigned char*>(record.data());
  for (const char* locale : {"C.UTF-8", "C", "ru_RU.KOI8-R"}) {
    const bool koi8 = std::string(locale) == "ru_RU.KOI8-R";
    if (koi8 && !hasKoi8r) continue;  // said below
    if (koi8) ::setenv("LOCPATH", locales.Root.c_str(), 1);
    LocaleScope scope(locale);
    ::unsetenv("LOCPATH");
    ASSERT_TRUE(scope.ok) << locale;
    for (const auto& name : names) {
      TExtensionEntry entry = FileEntry(name.path, 70000 + name.path.size(), 1296561600);
      entry.Utf8Name = name.charset == nullptr;
      const char* const charset = name.charset == nullptr ? "KOI8-R" : name.charset;
      for (const std::uint64_t number : {0, 7}) {
        for (const TFormat format : {TFormat::Text, TFormat::Csv}) {
          for (const bool longForm : {false, true}) {
            TRecordWriter writers[2];
            for (TRecordWriter& writer : writers) {
              writer.Format = format;
              writer.Out.IsConsole = true;
              writer.Long = longForm;
              writer.WithCatalogue = longForm;  // with "CATALOGUE: " as find writes it
              writer.ExtensionColumns = format == TFormat::Csv;
              writer.NumberWidth = 5;
              writer.NamesCharset = charset;
            }
            writers[1].Weighed = true;  // every path through the conversion
            writers[1].ShowsUtf8 = false;
            for (TRecordWriter& writer : writers) {
              WriteFile(writer, ShownName("k.dat"), number, number != 0 ? stored : nullptr, &entry);
            }
            EXPECT_EQ(BufferedText(writers[0].Out), BufferedText(writers[1].Out))
                << locale << ", " << name.label << ", record " << number << ", format "
                << static_cast<int>(format) << (longForm ? ", long" : "");
            // The copy is what is held against the conversion: a UTF-8 console takes it.
            if (format == TFormat::Csv || number == 0 || longForm) {
              EXPECT_EQ(writers[0].ShowsUtf8, std::string(locale) == "C.UTF-8") << locale;
            }
          }
        }
        // JSON, whatever the console: the path and the whole name as the plain writer spells
        // the path's UTF-8.
        TRecordWriter json;
        json.Format = TFormat::Json;
        json.NamesCharset = charset;
        WriteFile(json, ShownName("k.dat"), number, number != 0 ? stored : nullptr, &entry);
        const std::string utf8 =
            Utf8FromCharset(name.charset == nullptr ? "UTF-8" : name.charset, name.path);
        const std::string fields =
            ",\"path\":" + reference::PlainJsonStringOfUtf8(utf8) +
            ",\"whole_name\":" + reference::PlainJsonStringOfUtf8(ExtensionName(utf8)) +
            ",\"bytes\":" + std::to_string(entry.Size) + ",";
        EXPECT_NE(std::string(BufferedText(json.Out)).find(fields), std::string::npos)
            << locale << ", " << name.label << ", JSON: " << BufferedText(json.Out);
      }
    }
  }
  if (!hasKoi8r) GTEST_SKIP() << "localedef cannot make ru_RU.KOI8-R: checked in UTF-8 and C only";
}

// A writer keeps the local day of the times it lists with the seconds it holds for: across the
// changes of the clocks, at midnight too (Sao Paulo's clocks went from 00:00 to 01:00 and from
// 00:00 back to 23:00), and in a zone that skipped a whole day (Apia, 2011-12-30), each file's
// day is the day localtime_r gives its time, as a fresh writer finds it.
TEST(RecordFormats, TheDaysOfTimesListedInARunAreTheirLocalDays) {
  LocaleScope locale("C.UTF-8");
  ASSERT_TRUE(locale.ok);
  const struct {
    const char* zone;
    std::int64_t from;  // the first time listed; then every 20 minutes and 7 seconds, 3 days
  } runs[] = {
      {"America/Sao_Paulo", 1287284400 - 86400},    // 2010-10-17 00:00 local, 03:00 UTC
      {"America/Sao_Paulo", 1266717600 - 86400},    // 2010-02-21 00:00 went back to 23:00
      {"Europe/Moscow", 1301180400 - 86400},        // 2011-03-27, the last change of its clocks
      {"Pacific/Apia", 1325239200 - 86400},         // 2011-12-30 was skipped
      {"Australia/Lord_Howe", 1270306800 - 86400},  // half an hour back, 2010-04-04
      {"UTC", 0},
  };
  for (const auto& run : runs) {
    TimeZoneScope zone(run.zone);
    TRecordWriter kept;
    kept.Out.IsConsole = true;
    for (std::int64_t at = run.from; at < run.from + 3 * 86400; at += 20 * 60 + 7) {
      const TExtensionEntry entry = FileEntry("a.txt", 1, at);
      const std::size_t before = BufferedText(kept.Out).size();
      WriteFile(kept, ShownName("k.dat"), 0, nullptr, &entry);
      TRecordWriter one;
      one.Out.IsConsole = true;
      WriteFile(one, ShownName("k.dat"), 0, nullptr, &entry);
      EXPECT_EQ(BufferedText(kept.Out).substr(before), BufferedText(one.Out))
          << run.zone << " " << at;
      TFileDate day;
      ASSERT_TRUE(LocalDay(at, day));
      EXPECT_NE(std::string(BufferedText(one.Out)).find(DateToText(day)), std::string::npos)
          << run.zone << " " << at;
    }
  }
}

}  // namespace
