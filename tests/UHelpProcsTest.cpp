/*
 * Checks strict integer conversion, the console's line, character and integer reads, the yes/no
 * and file name questions, and the opening banner. The console tests script their input through a
 * TFakeConsole; successive reads consume it in order, so what one read leaves over is what the
 * next one meets. Expected Cyrillic text goes through Cp, since the program works in Windows-1251
 * bytes. Console reads signal failure by throwing EInOutError with a code, whereas TryStrToInt and
 * AskFileName answer with a bool.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Harness.h"
#include "UConsole.h"
#include "UErrors.h"
#include "UHelpProcs.h"

namespace {

// Decimal numbers must fit the signed range, but hexadecimal ones need only fit 32 bits:
// 2147483648 is refused while $80000000, the same number, becomes INT32_MIN. A sign stands before
// the prefix, so "-$10" is 16 negated.
TEST(IntegerRule, ConvertsWhatTheRuleAllowsAndNothingElse) {
  const struct {
    const char* text;
    bool ok;
    std::int32_t value;
  } cases[] = {
      {"0", true, 0},
      {"512", true, 512},
      {"007", true, 7},
      {"999999999", true, 999999999},    // the most digits taken without an overflow check
      {"1234567890", true, 1234567890},  // one more: the general rules
      {"3000000000", false, 0},
      {"+7", true, 7},
      {"-1", true, -1},
      {"   42", true, 42},  // leading blanks are skipped
      {"42 ", false, 0},    // a trailing blank is not
      {"\t42", false, 0},   // only blanks lead
      {"2147483647", true, 2147483647},
      {"2147483648", false, 0},  // decimal overflow upward
      {"-2147483648", true, INT32_MIN},
      {"-2147483649", false, 0},  // and downward
      {"0000000000000000000000000000000000000042", true, 42},
      {"$1F", true, 31},
      {"x1f", true, 31},
      {"X1F", true, 31},
      {"0x1F", true, 31},
      {"0X1f", true, 31},
      {"-$10", true, -16},
      {"+0x10", true, 16},
      {"$FFFFFFFF", true, -1},  // top bit set: negative
      {"$80000000", true, INT32_MIN},
      {"$100000000", false, 0},  // more than 32 bits
      {"$", false, 0},
      {"0x", false, 0},
      {"$G", false, 0},
      {"12abc", false, 0},
      {"1F", false, 0},  // hexadecimal digits need a prefix
      {"", false, 0},
      {"   ", false, 0},
      {"-", false, 0},
      {"+-1", false, 0},
      {"- 1", false, 0},
  };
  for (const auto& c : cases) {
    // No row expects 12345, so finding it afterwards proves that a failed conversion leaves the
    // caller's variable alone.
    std::int32_t value = 12345;
    EXPECT_EQ(TryStrToInt(c.text, value), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(value, c.ok ? c.value : 12345) << '"' << c.text << '"';
  }
}

TEST(ConsoleInteger, SkipsBlankLinesAndDiscardsTheRestOfTheLine) {
  // The first read passes two blank lines, takes 3 and drops "more text" with its line end.
  // Without that, the second read would meet "more" instead of 7.
  TFakeConsole console("\r\n\n  3   more text\r\n7\n");
  EXPECT_EQ(ReadConsoleInteger(), 3);
  EXPECT_EQ(ReadConsoleInteger(), 7);
}

TEST(ConsoleInteger, TakesAtMost32Characters) {
  // The 32 zeros use up the whole allowance, so the 9 in place 33 is never taken and the result is
  // 0, not 9.
  TFakeConsole console(std::string(32, '0') + "9\n");
  EXPECT_EQ(ReadConsoleInteger(), 0);
}

TEST(ConsoleInteger, NonNumericAnswerIsInvalidNumericInput) {
  for (const std::string& input :
       {std::string("12abc\n"), std::string("abc\n"), std::string(40, '9') + "\n"}) {
    TFakeConsole console(input);
    try {
      ReadConsoleInteger();
      // Reached only when the read returns normally; without this line a missing exception would
      // let the case pass.
      ADD_FAILURE() << input;
    } catch (const EInOutError& error) {
      EXPECT_EQ(error.Code, kErrInvalidNumericInput) << input;
      EXPECT_STREQ(error.what(), "Invalid numeric input");
    }
  }
}

// Ctrl-Z (0x1A) ends the input even with "5" behind it. Blank lines are no answer to an integer
// read, so running out after them gives the same error as having no input.
TEST(ConsoleInput, EndOfInputIsReadBeyondEndOfFile) {
  const struct {
    const char* name;
    void (*read)();
    std::string input;
  } cases[] = {
      {"line", [] { ReadConsoleLine(); }, ""},
      {"line after ctrl-z", [] { ReadConsoleLine(); },
       "\x1A"
       "5\n"},
      {"char", [] { ReadConsoleChar(); }, ""},
      {"integer", [] { ReadConsoleInteger(); }, ""},
      {"integer after blank lines", [] { ReadConsoleInteger(); }, "\n\r\n  \n"},
      {"integer after ctrl-z", [] { ReadConsoleInteger(); },
       "\n\x1A"
       "5\n"},
  };
  for (const auto& c : cases) {
    TFakeConsole console(c.input);
    try {
      c.read();
      ADD_FAILURE() << c.name;
    } catch (const EInOutError& error) {
      EXPECT_EQ(error.Code, kErrReadBeyondEnd) << c.name;
    }
  }
}

TEST(ConsoleInput, LineDropsCrsAndTheLastLineNeedsNoLf) {
  // Every CR goes, not just the one before the LF: "a\rb\r" is read as "ab".
  TFakeConsole console("a\rb\r\nlast");
  EXPECT_EQ(ReadConsoleLine(), "ab");
  EXPECT_EQ(ReadConsoleLine(), "last");
}

// The first character of the line decides, in either case and in Latin or Cyrillic, so "yikes"
// means yes. A leading blank is not skipped: the first row refuses an empty line and " Y" before
// it takes the Cyrillic no, which makes three prompts.
TEST(AskYesNo, RepeatsUntilAnAnswerOfTheSet) {
  const std::string prompt = "Q? (Y/N): ";
  const struct {
    std::string input;
    bool answer;
    int prompts;
  } cases[] = {
      {"\r\n Y\r\n" + Cp("Н") + "\r\n", false, 3},
      {Cp("д") + "\n", true, 1},
      {Cp("н") + "\n", false, 1},
      {Cp("Да") + "\n", true, 1},
      {Cp("Д") + "\n", true, 1},
      {"Yes\n", true, 1},
      {"no\n", false, 1},
      {"q\n\nyikes\n", true, 3},
  };
  for (const auto& c : cases) {
    TFakeConsole console(c.input);
    EXPECT_EQ(AskYesNo("Q?"), c.answer) << c.input;
    std::string expected;
    for (int i = 0; i < c.prompts; ++i) expected += prompt;
    EXPECT_EQ(console.Output(), expected) << c.input;
  }
}

TEST(FileNames, ForbiddenCharactersAnywhereMakeANameInvalid) {
  const struct {
    const char* name;
    bool valid;
  } cases[] = {
      {"cat.dat", true},  {"", true},       {"a:b", false},  {"dir\\x.dat", false},
      {"report?", false}, {"name|", false}, {"a/b", false},  {"\"q\"", false},
      {"*.*", false},     {"<in", false},   {"out>", false}, {"  spaced name ", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidFileName(c.name), c.valid) << c.name;
  // A NUL passes the check for forbidden characters but makes the name unusable. The explicit
  // length 3 keeps the NUL in the string; the bare literal would end at "a".
  EXPECT_TRUE(IsValidFileName(std::string("a\0b", 3)));
  EXPECT_FALSE(IsUsableFileName(std::string("a\0b", 3)));
}

TEST(FileNames, AskFileNameChecksExistenceAndValidity) {
  TTempDir dir;
  // The answers are bare names, so they are looked up in the working directory, which must be the
  // one holding cat.dat and sub. Declared after dir, this object is destroyed before it.
  TWorkingDir inside(dir.Root);
  dir.Write("cat.dat", "");
  ASSERT_EQ(::mkdir(dir.Path("sub").c_str(), 0755), 0);
  // With must_exist the answer has to name an existing file, and without it a file that is not
  // there yet, so cat.dat is accepted one way and refused the other. A directory counts as no
  // file, which is why "sub" passes as a new name.
  const struct {
    std::string answer;
    bool must_exist;
    bool accepted;
  } cases[] = {
      {"cat.dat", true, true},
      {"cat.dat", false, false},
      {"sub", true, false},  // a directory is no file
      {"sub", false, true},
      {"new.dat", false, true},
      {"new.dat", true, false},
      {dir.Path("cat.dat"), true, false},  // a path is never a usable name
      {"", false, true},                   // the empty name: the console
      {std::string("new\0.dat", 8), false, false},
      {"new?.dat", false, false},
  };
  for (const auto& c : cases) {
    TFakeConsole console(c.answer + "\n");
    std::string name = "old";
    EXPECT_EQ(AskFileName("Name", name, c.must_exist), c.accepted) << c.answer;
    // The answer replaces "old" even when it is refused, so a caller must go by the returned bool
    // and not by the name.
    EXPECT_EQ(name, c.answer);
    EXPECT_EQ(console.Output(), "Name: ");
  }
}

TEST(Banner, WaitsForEnterThenWritesAnEmptyLine) {
  TFakeConsole console("anything\n");
  ShowBanner();
  const std::string output = console.Output();
  const std::string first_line = Cp("Программа \"Вестилон\" v0.2b, ");
  // The rest of the first line, after the version, is not compared; everything from the first CRLF
  // on must match exactly.
  EXPECT_EQ(output.substr(0, first_line.size()), first_line);
  EXPECT_EQ(output.substr(output.find("\r\n")),
            "\r\n" + Cp("Нажмите Enter для продолжения...") + "\r\n");
}

}  // namespace
