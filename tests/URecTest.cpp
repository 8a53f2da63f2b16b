#include <gtest/gtest.h>

#include "Harness.h"
#include "UConsole.h"
#include "UErrors.h"
#include "URec.h"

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

TEST(EntryDate, TextHasTwoDigitDayAndMonth) {
  EXPECT_EQ(DateToText({5, 11, 2011}), "05.11.2011");
  EXPECT_EQ(DateToText({0, 0, 0}), "00.00.0");
  EXPECT_EQ(DateToText({255, 10, 65535}), "255.10.65535");
}

std::string ListingLine(const TFileEntry& entry) {
  TTextOut out;
  WriteEntryLine(out, entry);
  return std::string(BufferedText(out));
}

TEST(ListingLine, SizeTakesNineColumnsAfterTheDate) {
  const struct {
    int size;
    const char* tail;
  } cases[] = {
      {0, "     0  b"},          {512, "   512  b"},        {1023, "  1023  b"},
      {1024, "  1.00 Kb"},       {1024 + 128, "  1.13 Kb"}, {1536, "  1.50 Kb"},
      {1024 + 127, "  1.12 Kb"}, {10239, " 10.00 Kb"},      {65535, " 64.00 Kb"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ListingLine(MakeEntry("readme", "txt", 1, 2, 2011, c.size)),
              std::string("readme.txt  01.02.2011") + c.tail + "\r\n")
        << c.size;
  }
}

TEST(ListingLine, NameDotAndExtensionFillTwelveColumns) {
  EXPECT_EQ(ListingLine(MakeEntry("autoexec", "bat", 5, 11, 2011, 1)),
            "autoexec.bat05.11.2011     1  b\r\n");
  EXPECT_EQ(ListingLine(MakeEntry("", "", 0, 0, 0, 0)), ".           00.00.0     0  b\r\n");
  EXPECT_EQ(ListingLine(MakeEntry("a", "", 1, 1, 2000, 0)), "a.          01.01.2000     0  b\r\n");
}

TEST(Card, WritesFourLinesWithTheSizeInBytes) {
  TTextOut out;
  WriteEntryCard(out, MakeEntry("readme", "txt", 1, 2, 2011, 512));
  WriteEntryCard(out, MakeEntry("big", "dat", 9, 10, 2020, 1536));
  EXPECT_EQ(BufferedText(out), Cp("Имя файла: readme.txt\r\n"
                                  "Дата создания: 01.02.2011\r\n"
                                  "Размер файла: 512 b\r\n"
                                  "\r\n"
                                  "Имя файла: big.dat\r\n"
                                  "Дата создания: 09.10.2020\r\n"
                                  "Размер файла: 1536 b\r\n"
                                  "\r\n"));
}

TEST(Card, ValueDropsUpToTheFirstColonAndOneMore) {
  const struct {
    std::string line;
    const char* value;
  } cases[] = {
      {Cp("Имя файла: readme.txt"), "readme.txt"},
      {Cp("Имя файла:readme.txt"), "eadme.txt"},  // no blank: a character is lost
      {"x: a:b", "a:b"},
      {"no colon", "o colon"},
      {"", ""},
      {":", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CardValue(c.line), c.value) << c.line;
}

// Reads cards from `text` one after another into one working record, as import does.
struct CardReader {
  explicit CardReader(const std::string& text) : console(text) {}
  TFileEntry Next() {
    ReadEntryCard(ConsoleIn(), entry);
    return entry;
  }
  TFakeConsole console;
  TFileEntry entry;
};

TEST(Card, ReadsBackWhatWasWritten) {
  TTextOut out;
  const TFileEntry original = MakeEntry("readme", "txt", 1, 2, 2011, 512);
  WriteEntryCard(out, original);
  CardReader reader(std::string(BufferedText(out)));
  const TFileEntry entry = reader.Next();
  EXPECT_EQ(View(entry.Name), "readme");
  EXPECT_EQ(View(entry.Ext), "txt");
  EXPECT_EQ(DateToText(entry.Created), "01.02.2011");
  EXPECT_EQ(entry.Size, 512);
  EXPECT_TRUE(AtEndOfText(ConsoleIn()));
}

TEST(Card, ReaderQuirks) {
  // Lines of LF, of CR LF and with a bare CR; labels are never compared.
  CardReader reader(
      "Name: readme.txt\n"
      "Date: 31.12.2011\r\n"
      "Size: 7\r b\n"
      "ignored\n"
      "X: readme\n"      // no dot: empty name, extension "rea"
      "X: 31.13.2011\n"  // month 13: day stored, month and year kept
      "X: 65537 b\n"     // low 16 bits
      "\n"
      "X:noblank.txt\n"
      "X: bad\n"
      "X: -1 bytes\n"
      "\n");
  TFileEntry entry = reader.Next();
  EXPECT_EQ(View(entry.Name), "readme");
  EXPECT_EQ(DateToText(entry.Created), "31.12.2011");
  EXPECT_EQ(entry.Size, 7);

  entry = reader.Next();
  EXPECT_EQ(View(entry.Name), "");
  EXPECT_EQ(View(entry.Ext), "rea");
  EXPECT_EQ(DateToText(entry.Created), "31.12.2011");
  EXPECT_EQ(entry.Size, 1);

  entry = reader.Next();
  EXPECT_EQ(View(entry.Name), "oblank");
  EXPECT_EQ(DateToText(entry.Created), "31.12.2011");
  EXPECT_EQ(entry.Size, 65535);
}

TEST(Card, SizeThatDoesNotConvertIsAConversionError) {
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"N: a.b\nD: 1.1.2001\nS: 512\n\n", "'' is not a valid integer value"},  // no " b"
      {"N: a.b\nD: 1.1.2001\nS: 5x2 b\n\n", "'5x2' is not a valid integer value"},
      {"N: a.b\nD: 1.1.2001\n", "'' is not a valid integer value"},  // cut short
      {"\n", "'' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    CardReader reader(c.text);
    try {
      reader.Next();
      ADD_FAILURE() << c.text;
    } catch (const EConvertError& error) {
      EXPECT_STREQ(error.what(), c.message) << c.text;
    }
  }
}

TEST(Card, LastCardWithoutItsEmptyLineIsRead) {
  CardReader reader("N: a.b\nD: 1.1.2001\nS: 3 b");
  EXPECT_EQ(reader.Next().Size, 3);
  EXPECT_TRUE(AtEndOfText(ConsoleIn()));
}

TEST(EntryInput, PromptsRepeatUntilNameAndDateAreAccepted) {
  TFakeConsole console("noext\nabcdefghi.txt\nreadme.txt\n31.13.2011\n1.2.2011\n-1 rest\n");
  TFileEntry entry;
  InputEntry(entry);
  EXPECT_EQ(View(entry.Name), "readme");
  EXPECT_EQ(View(entry.Ext), "txt");
  EXPECT_EQ(DateToText(entry.Created), "01.02.2011");
  EXPECT_EQ(entry.Size, 65535);
  const std::string name = Cp("Введите полное имя файла: ");
  const std::string date = Cp("Введите дату в формате \"dd.mm.yyyy\": ");
  EXPECT_EQ(console.Output(), name + name + name + date + date + Cp("Введите размер файла: "));
}

TEST(EntryInput, SizeKeepsTheLow16Bits) {
  const struct {
    const char* input;
    int size;
  } cases[] = {{"512\n", 512}, {"-1\n", 65535}, {"65536\n", 0}, {"65537\n", 1}, {"$FFFF\n", 65535}};
  for (const auto& c : cases) {
    TFakeConsole console(c.input);
    std::uint16_t size = 99;
    InputEntrySize(size);
    EXPECT_EQ(size, c.size) << c.input;
  }
}

TEST(EditEntry, ShowsTheCardAndAsksAllThreeQuestions) {
  TFakeConsole console("n\ny\n2.3.2004\nN\n");
  TFileEntry entry = MakeEntry("readme", "txt", 1, 2, 2011, 512);
  EditEntry(entry);
  EXPECT_EQ(View(entry.Name), "readme");
  EXPECT_EQ(DateToText(entry.Created), "02.03.2004");
  EXPECT_EQ(entry.Size, 512);
  EXPECT_EQ(console.Output(),
            Cp("Имя файла: readme.txt\r\nДата создания: 01.02.2011\r\nРазмер файла: 512 b\r\n\r\n"
               "Вы хотите изменить имя файла? (Y/N): "
               "Вы хотите изменить дату создания файла? (Y/N): "
               "Введите дату в формате \"dd.mm.yyyy\": "
               "Вы хотите изменить размер файла? (Y/N): "));
}

}  // namespace

namespace {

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
