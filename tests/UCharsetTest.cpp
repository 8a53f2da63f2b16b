#include <gtest/gtest.h>

#include <clocale>

#include "Harness.h"
#include "UCharset.h"

namespace {

TEST(Cp1251Literals, AgreeWithIconvForEveryDefinedByte) {
  constexpr auto text = Cp1251("Главное меню: Ёё №");
  EXPECT_EQ(std::string_view(text), Cp("Главное меню: Ёё №"));
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const char16_t code_point = kCp1251HighTable[byte - 0x80];
    if (code_point == 0) continue;
    std::string utf8;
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
    SelectConsoleCharset();
  }
  ~LocaleScope() {
    std::setlocale(LC_CTYPE, "C");
    SelectConsoleCharset();
  }
  bool ok;
};

TEST(ConsoleCharset, CLocalePassesBytesThrough) {
  LocaleScope scope("C");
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
  EXPECT_EQ(FromConsoleCharset(std::string(100000, 'x')).size(), 100000u);
}

}  // namespace
