/*
 * Checks the layer between the program and the system: errno values as messages, text between
 * Windows-1251 and the console's character set, reading raw lines, and whether files exist.
 * Conversions follow the process locale, so each charset test opens a LocaleScope before it
 * converts anything. The line tests feed a TFakeConsole and read it back through ConsoleIn.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <clocale>

#include "Harness.h"
#include "UPlatform.h"

namespace {

// Several errno values share one message. Those with no text of their own fall back to "I/O error"
// and the number, as EIO (5) and EBADF (9) do.
TEST(IoErrors, ErrnoMapsOntoTheMessageTable) {
  const struct {
    int err;
    const char* message;
  } cases[] = {
      {ENOENT, "File not found"},
      {ENOTDIR, "Invalid filename"},
      {ENAMETOOLONG, "Invalid filename"},
      {EINVAL, "Invalid filename"},
      {ELOOP, "Invalid filename"},
      {EMFILE, "Too many open files"},
      {ENFILE, "Too many open files"},
      {EACCES, "File access denied"},
      {EPERM, "File access denied"},
      {EISDIR, "File access denied"},
      {EROFS, "File access denied"},
      {ETXTBSY, "File access denied"},
      {ENOSPC, "Disk full"},
      {EDQUOT, "Disk full"},
      {EIO, "I/O error 5"},
      {EBADF, "I/O error 9"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(OsError(c.err).what(), c.message) << "errno " << c.err;
  }
  EXPECT_EQ(IoErrorMessage(kErrReadBeyondEnd), "Read beyond end of file");
  EXPECT_EQ(IoErrorMessage(kErrInvalidNumericInput), "Invalid numeric input");
}

TEST(IoErrors, ReportAddsAFullStopOnlyWhenMissing) {
  EXPECT_EQ(FatalReport("EInOutError", "vestilon", "Disk full"),
            "Exception EInOutError in module vestilon at 00000000.\r\nDisk full.\r\n\r\n");
  EXPECT_EQ(FatalReport("EConvertError", "v", "ends."),
            "Exception EConvertError in module v at 00000000.\r\nends.\r\n\r\n");
  EXPECT_EQ(EConvertError("").what(), std::string("'' is not a valid integer value"));
}

TEST(Cp1251Literals, AgreeWithIconvForEveryDefinedByte) {
  // constexpr makes the conversion happen at compile time; its bytes are then held against what Cp
  // gives for the same text.
  constexpr auto text = Cp1251("Главное меню: Ёё №");
  EXPECT_EQ(std::string_view(text), Cp("Главное меню: Ёё №"));
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const char16_t code_point = kCp1251HighTable[byte - 0x80];
    // A 0 in the table marks a byte with no character, so there is nothing to convert back.
    if (code_point == 0) continue;
    std::string utf8;
    // Encodes the code point as UTF-8 by hand: two bytes below 0x800, three from there on, and
    // never four, as a char16_t ends at 0xFFFF. U+0410 gives D0 90, and U+2116 gives E2 84 96.
    if (code_point < 0x800) {
      utf8 = {static_cast<char>(0xC0 | (code_point >> 6)),
              static_cast<char>(0x80 | (code_point & 0x3F))};
    } else {
      utf8 = {static_cast<char>(0xE0 | (code_point >> 12)),
              static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)),
              static_cast<char>(0x80 | (code_point & 0x3F))};
    }
    EXPECT_EQ(Cp(utf8), std::string(1, static_cast<char>(byte))) << "byte " << byte;
  }
}

// Switches the process locale for one test and back to C afterwards.
struct LocaleScope {
  explicit LocaleScope(const char* name) {
    ok = std::setlocale(LC_CTYPE, name) != nullptr;
    // The character set is selected anew after each change of locale, here and in the destructor;
    // otherwise conversions could go on with the earlier choice.
    SelectConsoleCharset();
  }
  ~LocaleScope() {
    std::setlocale(LC_CTYPE, "C");
    SelectConsoleCharset();
  }
  // False when the system lacks the locale. The process then keeps the locale it had, so tests
  // that depend on UTF-8 assert this first.
  bool ok;
};

TEST(ConsoleCharset, CLocalePassesBytesThrough) {
  LocaleScope scope("C");
  // Holds every byte value but NUL, so bytes Windows-1251 leaves undefined must also come through
  // unchanged.
  const std::string all_bytes = [] {
    std::string bytes;
    for (int i = 1; i < 256; ++i) bytes += static_cast<char>(i);
    return bytes;
  }();
  EXPECT_EQ(ToConsoleCharset(all_bytes), all_bytes);
  EXPECT_EQ(FromConsoleCharset(all_bytes), all_bytes);
}

TEST(ConsoleCharset, Utf8LocaleConvertsBothWays) {
  LocaleScope scope("C.UTF-8");
  ASSERT_TRUE(scope.ok);
  const struct {
    const char* utf8;
    std::string cp1251;
  } cases[] = {
      {"Да", Cp("Да")},
      {"каталог.dat", Cp("каталог.dat")},
      {"plain ascii\r", "plain ascii\r"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FromConsoleCharset(c.utf8), c.cp1251) << c.utf8;
    EXPECT_EQ(ToConsoleCharset(c.cp1251), c.utf8) << c.utf8;
  }
}

TEST(ConsoleCharset, WhatCannotBeConvertedBecomesAQuestionMark) {
  LocaleScope scope("C.UTF-8");
  ASSERT_TRUE(scope.ok);
  // The literal is split because a hex escape takes all hex digits that follow: "\xADb" would be
  // read as one escape.
  EXPECT_EQ(FromConsoleCharset("a\xE4\xB8\xAD"
                               "b"),
            "a?b");  // a Chinese letter: one "?"
  EXPECT_EQ(FromConsoleCharset("a\xFF"
                               "b"),
            "a?b");                              // not UTF-8 at all
  EXPECT_EQ(FromConsoleCharset("a\xD0"), "a?");  // cut off at the end
  EXPECT_EQ(ToConsoleCharset("a\x98"
                             "b"),
            "a?b");  // 0x98 is undefined
  // A long text keeps its full length, so the result may not be bounded by a fixed buffer.
  EXPECT_EQ(FromConsoleCharset(std::string(100000, 'x')).size(), 100000u);
}

// Only the LF is removed, so "b\r" keeps its CR, unlike in ReadConsoleLine. An LF at the very end
// starts no further line: "\n\r\n" gives two lines. Text before a Ctrl-Z still counts as a line,
// here "b".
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
    // This holds after a Ctrl-Z too, although more bytes follow it.
    EXPECT_TRUE(AtEndOfText(ConsoleIn())) << c.name;
  }
}

TEST(TextIn, LongLinesCrossBufferBoundaries) {
  const std::string long_line(200000, 'q');
  TFakeConsole console(long_line + "\n" + "x\n");
  std::string line;
  ASSERT_TRUE(ReadRawLine(ConsoleIn(), line));
  EXPECT_EQ(line, long_line);
  // Finding "x" whole shows that the long read stopped right behind its LF and took nothing from
  // the next line.
  ASSERT_TRUE(ReadRawLine(ConsoleIn(), line));
  EXPECT_EQ(line, "x");
}

TEST(Files, ExistenceTreatsDirectoriesAsMissing) {
  TTempDir dir;
  dir.Write("file", "x");
  ASSERT_EQ(::mkdir(dir.Path("sub").c_str(), 0755), 0);
  EXPECT_TRUE(FileExists(dir.Path("file")));
  EXPECT_FALSE(FileExists(dir.Path("sub")));
  EXPECT_FALSE(FileExists(dir.Path("none")));
  // The length 5 keeps the NUL inside the name, and such a name must count as missing.
  EXPECT_FALSE(FileExists(std::string("fi\0le", 5)));
  // The two paths are spelled differently but lead to one file, so comparing the strings would not
  // do.
  EXPECT_TRUE(IsSameFile(dir.Path("file"), dir.Root + "/./file"));
  EXPECT_FALSE(IsSameFile(dir.Path("file"), dir.Path("none")));
}

}  // namespace
