/*
 * Checks how one file record turns into text and back: the listing line, the four-line card, and
 * the prompts that enter or edit a record. Output tests write into a TTextOut and compare all of
 * BufferedText, so widths, blanks and CR LF ends count. Input tests first set up a TFakeConsole
 * holding the typed text, then call code that reads ConsoleIn() and compare the resulting fields.
 * Cp gives the Russian texts in Windows-1251, the encoding in which they are written.
 */
#include <gtest/gtest.h>

#include "Harness.h"
#include "UConsole.h"
#include "UErrors.h"
#include "URec.h"

namespace {

// Only day and month are padded, to at least two digits: a zero year is a single "0", and 255
// takes all three of its digits. No calendar check is made here.
TEST(EntryDate, TextHasTwoDigitDayAndMonth) {
  EXPECT_EQ(DateToText({5, 11, 2011}), "05.11.2011");
  EXPECT_EQ(DateToText({0, 0, 0}), "00.00.0");
  EXPECT_EQ(DateToText({255, 10, 65535}), "255.10.65535");
}

// Returns a string of its own, since the buffer ends with this function.
std::string ListingLine(const TFileEntry& entry) {
  TTextOut out;
  WriteEntryLine(out, entry);
  return std::string(BufferedText(out));
}

TEST(ListingLine, SizeTakesNineColumnsAfterTheDate) {
  // Sizes below 1024 are shown in bytes, others in Kb with two decimals, halfway rounded up: 1152
  // / 1024 = 1.125 gives 1.13, while 1151 / 1024 = 1.124 gives 1.12.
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

// The dot is written even when the extension is empty. A full 8.3 name uses all twelve columns, so
// the date follows it with no blank between.
TEST(ListingLine, NameDotAndExtensionFillTwelveColumns) {
  EXPECT_EQ(ListingLine(MakeEntry("autoexec", "bat", 5, 11, 2011, 1)),
            "autoexec.bat05.11.2011     1  b\r\n");
  EXPECT_EQ(ListingLine(MakeEntry("", "", 0, 0, 0, 0)), ".           00.00.0     0  b\r\n");
  EXPECT_EQ(ListingLine(MakeEntry("a", "", 1, 1, 2000, 0)), "a.          01.01.2000     0  b\r\n");
}

// The card keeps 1536 as bytes where the listing shows 1.50 Kb, so the exact size can be read
// back. An empty line ends each card.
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

// With the colon at place p, counted from 1, p + 1 characters go: "x: a:b" loses three. No colon
// counts as p = 0, so one character is still lost.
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
    // Fields the card gives no acceptable value for keep what the card before left in `entry`.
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
  // The empty line after the card is consumed too, so a next card would start at its name line.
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
  // The bare CR neither ended the line nor spoiled the number, and "ignored" was taken as the
  // card's fourth line.
  EXPECT_EQ(entry.Size, 7);

  entry = reader.Next();
  EXPECT_EQ(View(entry.Name), "");
  EXPECT_EQ(View(entry.Ext), "rea");
  EXPECT_EQ(DateToText(entry.Created), "31.12.2011");
  EXPECT_EQ(entry.Size, 1);

  // "bad" leaves the whole date as it was. The size is the text before the blank, so "bytes" does
  // as well as "b", and -1 becomes 65535.
  entry = reader.Next();
  EXPECT_EQ(View(entry.Name), "oblank");
  EXPECT_EQ(DateToText(entry.Created), "31.12.2011");
  EXPECT_EQ(entry.Size, 65535);
}

// The number is what stands before the first blank. Without a blank it is the empty text, which is
// why a plain "512" is reported as ''.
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
      // Reached only when no exception was thrown.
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
  // Two names are refused, one without a dot and one of nine characters before it, then a date
  // with month 13. Hence three name prompts and two date prompts.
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
    // A start value that no row expects, so a size left untouched would show.
    std::uint16_t size = 99;
    InputEntrySize(size);
    EXPECT_EQ(size, c.size) << c.input;
  }
}

TEST(EditEntry, ShowsTheCardAndAsksAllThreeQuestions) {
  // One answer for each question; the date follows the only "y". A refusal in either case keeps
  // the field.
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
