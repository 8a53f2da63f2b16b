#include <gtest/gtest.h>

#include <cerrno>

#include "Harness.h"
#include "UConsole.h"
#include "UErrors.h"
#include "UTextStream.h"

namespace {

TEST(TextIn, LinesEndAtLfAndCtrlZEndsTheText) {
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"lf and crlf", "a\nb\r\nc", {"a", "b\r", "c"}},
      {"empty lines", "\n\r\n", {"", "\r"}},
      {"ctrl-z ends",
       std::string("a\nb\x1A"
                   "c\nd\n"),
       {"a", "b"}},
      {"ctrl-z first",
       std::string("\x1A"
                   "a\n"),
       {}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    TFakeConsole console(c.text);
    std::vector<std::string> lines;
    std::string line;
    while (ReadRawLine(ConsoleIn(), line)) lines.push_back(line);
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_TRUE(AtEndOfText(ConsoleIn())) << c.name;
  }
}

// Lines of any length cross the 64 KiB read blocks and cost bounded memory: a run of blanks is
// kept to 1024, and past 64 KiB the rest of a line is dropped. The next line is read whole.
TEST(TextIn, LongLinesAreReadInBoundedMemory) {
  const std::string blanks_1024(1024, ' ');
  const struct {
    const char* name;
    std::string line;
    std::string kept;
  } cases[] = {
      {"200,000 blanks, then a number", std::string(200000, ' ') + "7", blanks_1024 + "7"},
      {"runs between words", "a" + std::string(5000, ' ') + "b" + std::string(3, ' ') + "c",
       "a" + blanks_1024 + "b   c"},
      {"1024 blanks stay as they are", "x" + blanks_1024 + "y", "x" + blanks_1024 + "y"},
      {"200,000 other bytes", std::string(200000, 'q'), std::string(65536, 'q')},
      {"a short line", "readme.txt", "readme.txt"},
  };
  for (const auto& c : cases) {
    TFakeConsole console(c.line + "\n" + "x\n");
    std::string line;
    ASSERT_TRUE(ReadRawLine(ConsoleIn(), line)) << c.name;
    EXPECT_EQ(line, c.kept) << c.name;
    ASSERT_TRUE(ReadRawLine(ConsoleIn(), line)) << c.name;
    EXPECT_EQ(line, "x") << c.name;
  }
}

// An import's text keeps its read errors for later: the text ends there, with the errno.
TEST(TextIn, AFailedReadEndsTheTextWhenErrorsAreKept) {
  TTextIn text;
  text.Fd = 1000;  // no such descriptor
  text.KeepErrors = true;
  std::string line;
  EXPECT_FALSE(ReadRawLine(text, line));
  EXPECT_EQ(text.Error, EBADF);
  EXPECT_TRUE(AtEndOfText(text));

  TTextIn console;
  console.Fd = 1000;
  EXPECT_THROW(ReadRawLine(console, line), EInOutError);
}

}  // namespace
