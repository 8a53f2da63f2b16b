#include <gtest/gtest.h>

#include "Harness.h"
#include "UConsole.h"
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

TEST(TextIn, LongLinesCrossBufferBoundaries) {
  const std::string long_line(200000, 'q');
  TFakeConsole console(long_line + "\n" + "x\n");
  std::string line;
  ASSERT_TRUE(ReadRawLine(ConsoleIn(), line));
  EXPECT_EQ(line, long_line);
  ASSERT_TRUE(ReadRawLine(ConsoleIn(), line));
  EXPECT_EQ(line, "x");
}

}  // namespace
