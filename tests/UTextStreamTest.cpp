#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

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

// A failed read raises at once, said against the file the descriptor was opened as.
TEST(TextIn, AFailedReadRaisesAgainstItsFile) {
  TTextIn text;
  text.Fd = 1000;  // no such descriptor
  NameDescriptor(text.Fd, "cards.txt");
  std::string line;
  try {
    ReadRawLine(text, line);
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.Errno, EBADF);
    EXPECT_EQ(error.File, "cards.txt");
  }
  ForgetDescriptor(text.Fd);
}

// A pipe that someone made non-blocking is waited on: EAGAIN is no error and no end.
TEST(TextIn, ANonBlockingPipeIsWaitedOn) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(::write(ends[1], "a\nb", 3), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(::write(ends[1], "c\n", 2), 2);
    ::close(ends[1]);
  });
  TTextIn text;
  text.Fd = ends[0];
  std::string line;
  EXPECT_TRUE(ReadRawLine(text, line));
  EXPECT_EQ(line, "a");
  EXPECT_TRUE(ReadRawLine(text, line));
  EXPECT_EQ(line, "bc");
  EXPECT_FALSE(ReadRawLine(text, line));
  EXPECT_EQ(text.Lines, 3u);  // the line asked for past the end counts too
  writer.join();
  ::close(ends[0]);
}

}  // namespace
