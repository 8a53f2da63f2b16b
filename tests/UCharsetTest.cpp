#include <gtest/gtest.h>
#include <iconv.h>

#include <clocale>
#include <cstdlib>

#include "Harness.h"
#include "LocaleScope.h"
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

// A conversion tells a character that Windows-1251 lacks from a sequence that is no character
// of the console's charset: a pattern of the first matches nothing, one of the second is an
// error.
TEST(ConsoleCharset, ConversionTellsLackingFromInvalid) {
  LocaleScope scope("C.UTF-8");
  ASSERT_TRUE(scope.ok);
  const struct {
    std::string console;
    TConversion how;
    std::string cp1251;
  } cases[] = {
      {"readme.txt", TConversion::Exact, "readme.txt"},
      {"файл*", TConversion::Exact, Cp("файл*")},
      {"ü*", TConversion::Lacking, "?*"},
      {"日本.txt", TConversion::Lacking, "??.txt"},
      {"\xff*", TConversion::Invalid, "?*"},
      {"a\xd0", TConversion::Invalid, "a?"},  // cut off at the end
      {"ü\xff", TConversion::Invalid, "??"},  // the worst of the text is told
      {"\xffü", TConversion::Invalid, "??"},
  };
  for (const auto& c : cases) {
    std::string cp1251;
    EXPECT_EQ(ConvertFromConsole(c.console, cp1251), c.how) << c.console;
    EXPECT_EQ(cp1251, c.cp1251) << c.console;
  }
  LocaleScope c_locale("C");
  std::string cp1251;
  EXPECT_EQ(ConvertFromConsole("\xff\xfe", cp1251), TConversion::Exact);
  EXPECT_EQ(cp1251, "\xff\xfe");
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

// The table of high bytes, built once for a stateless charset, spells every byte as iconv
// itself does, character by character ("?" where the charset lacks one), in KOI8-R and
// ISO-8859-5 as in UTF-8. Their locales are made with localedef for the test.
TEST(ConsoleCharset, EightBitLocalesSpellEveryByteAsIconvDoes) {
  TTempDir locales;
  for (const char* charset : {"KOI8-R", "ISO-8859-5", "UTF-8"}) {
    const std::string name = std::string("ru_RU.") + charset;
    const std::string command = "localedef -i ru_RU -f " + std::string(charset) + " '" +
                                locales.Path(name) + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "localedef cannot make " << name;
    ::setenv("LOCPATH", locales.Root.c_str(), 1);
    LocaleScope scope(name.c_str());
    ::unsetenv("LOCPATH");
    ASSERT_TRUE(scope.ok) << name;
    std::string all_bytes, expected;
    iconv_t converter = iconv_open(charset, "CP1251");
    ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1)) << name;
    for (int byte = 1; byte < 256; ++byte) {
      char in = static_cast<char>(byte), out[8];
      char* in_at = &in;
      char* out_at = out;
      std::size_t in_left = 1, out_left = sizeof out;
      iconv(converter, nullptr, nullptr, nullptr, nullptr);
      const bool spelt = iconv(converter, &in_at, &in_left, &out_at, &out_left) == 0;
      expected += spelt ? std::string(out, out_at) : std::string("?");
      all_bytes += in;
    }
    iconv_close(converter);
    EXPECT_EQ(ToConsoleCharset(all_bytes), expected) << name;
    EXPECT_EQ(ToConsoleCharset(all_bytes + all_bytes), expected + expected) << name;
  }
}

}  // namespace

namespace {

// Names an archive keeps in UTF-8 become Windows-1251 whatever the locale: each defined byte
// comes back from its UTF-8 form, a character the charset lacks and a sequence that is no UTF-8
// are told apart, and no overlong form or surrogate passes for a character.
TEST(Utf8Names, BecomeWindows1251WhateverTheLocale) {
  for (int byte = 0; byte <= 0xFF; ++byte) {
    if (byte >= 0x80 && kCp1251HighTable[byte - 0x80] == 0) continue;
    const std::string cp1251(1, static_cast<char>(byte));
    std::string back;
    EXPECT_EQ(Cp1251FromUtf8(ToUtf8(cp1251), back), TConversion::Exact) << "byte " << byte;
    EXPECT_EQ(back, cp1251) << "byte " << byte;
  }
  const struct {
    std::string Utf8;
    TConversion How;
    std::string Cp1251;
  } rows[] = {
      {"", TConversion::Exact, ""},
      {"файл.txt", TConversion::Exact, Cp("файл.txt")},
      {"日本.txt", TConversion::Lacking, "??.txt"},
      {"\xF0\x9F\x98\x80", TConversion::Lacking, "?"},  // beyond the 16-bit plane
      {"a\xFF"
       "b",
       TConversion::Invalid, "a?b"},                // no lead byte
      {"\xD1", TConversion::Invalid, "?"},          // cut short
      {"\xC0\xAF", TConversion::Invalid, "?"},      // an overlong "/"
      {"\xED\xA0\x80", TConversion::Invalid, "?"},  // a surrogate
      {"日\xFF", TConversion::Invalid, "??"},       // the worst is told
  };
  for (const auto& row : rows) {
    std::string cp1251;
    EXPECT_EQ(Cp1251FromUtf8(row.Utf8, cp1251), row.How) << row.Utf8;
    EXPECT_EQ(cp1251, row.Cp1251) << row.Utf8;
  }
}

// A file name in UTF-8 for JSON: as the locale's charset reads it, a byte that is no character
// kept as the lone surrogate U+DC80 + byte, so that no two names meet.
TEST(FileNames, BecomeUtf8WithEveryByteKept) {
  const struct {
    const char* Locale;
    bool NamesUtf8;  // as with no locale set at all
    std::string Name, Utf8;
    bool Exact;  // a Windows-1251 name as a record holds it
  } rows[] = {
      {"C.UTF-8", false, "日本.dat", "日本.dat", false},
      {"C.UTF-8", false, "x\xFF.dat", "x\xED\xB3\xBF.dat", false},
      {"C.UTF-8", false, "\xD1", "\xED\xB3\x91", false},  // cut short
      {"C", false, Cp("ёлка"), "ёлка", true},             // the C locale's bytes are Windows-1251
      {"C", false, "\x98", "\xED\xB2\x98", true},         // which leaves 0x98 undefined
      {"C", true, "ёлка", "ёлка", true},                  // no locale: UTF-8
      {"C", true, "x\x80", "x\xED\xB2\x80", false},
  };
  for (const auto& row : rows) {
    LocaleScope scope(row.Locale);
    ASSERT_TRUE(scope.ok) << row.Locale;
    TakeFileNamesAsUtf8(row.NamesUtf8);
    EXPECT_EQ(Utf8FromFileName(row.Name), row.Utf8) << row.Locale << " " << row.Name;
    std::string cp1251;
    EXPECT_EQ(Cp1251FromFileName(row.Name, cp1251) == TConversion::Exact, row.Exact)
        << row.Locale << " " << row.Name;
    TakeFileNamesAsUtf8(false);
  }
}

// The one UTF-8 encoder at the ends of each length, and Windows-1251 text through it: the
// bytes where its table changes rows, the one it leaves undefined and the escapes of file names.
TEST(Utf8Encoder, SpellsEachLengthToItsEnds) {
  const struct {
    char32_t Code;
    std::string Utf8;
  } rows[] = {
      {0x00, std::string(1, '\0')},  // NUL is a character too
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xDC80, "\xED\xB2\x80"},  // the lone surrogate that keeps byte 0x80 of a file name
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& row : rows) {
    std::string utf8 = "a";
    AppendUtf8(utf8, row.Code);
    EXPECT_EQ(utf8, "a" + row.Utf8) << std::hex << static_cast<unsigned>(row.Code);
  }
}

TEST(Utf8Encoder, Windows1251TextAsIconvSpellsIt) {
  const struct {
    std::string Cp1251, Utf8;
  } rows[] = {
      {"\x7F", "\x7F"},                  // the last byte that is itself
      {"\x80", "\xD0\x82"},              // Ђ, the first high byte
      {"\x88", "\xE2\x82\xAC"},          // €, of three bytes
      {"\x97", "\xE2\x80\x94"},          // the em dash before the hole
      {"\x98", "?"},                     // undefined in Windows-1251
      {"a\x98\x98z", "a??z"},            // and not swallowing its neighbours
      {"\x99", "\xE2\x84\xA2"},          // ™ after it
      {"\xA0", "\xC2\xA0"},              // the no-break space, of two bytes below U+0800
      {"\xB9", "\xE2\x84\x96"},          // №
      {"\xC0\xFF", "\xD0\x90\xD1\x8F"},  // А and я, the ends of the alphabet
      {"\xA8\xB8", "\xD0\x81\xD1\x91"},  // Ё and ё, outside it
      {std::string("x\0y", 3), std::string("x\0y", 3)},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Utf8FromCp1251(row.Cp1251), row.Utf8) << row.Utf8;
  }
  // And every byte but 0x98 as iconv has it.
  for (int byte = 0x01; byte <= 0xFF; ++byte) {
    if (byte == 0x98) continue;
    const std::string one(1, static_cast<char>(byte));
    EXPECT_EQ(Utf8FromCp1251(one), Recoded("CP1251", "UTF-8", one)) << "byte " << byte;
  }
}

// A DOS code page's bytes in Windows-1251: each of CP866's letters is one, its boxes are none.
TEST(FileNames, DosCodePagesBecomeWindows1251AsIconvHasThem) {
  std::string cp1251;
  EXPECT_EQ(Cp1251FromCodePage("CP866", Spelt("CP866", "ДОКУМЕНТ.TXT ёлка Ёж"), cp1251),
            TConversion::Exact);
  EXPECT_EQ(cp1251, Cp("ДОКУМЕНТ.TXT ёлка Ёж"));
  EXPECT_EQ(Cp1251FromCodePage("CP866", "\xB0\xCE", cp1251), TConversion::Lacking);  // boxes
  EXPECT_EQ(Cp1251FromCodePage("CP437", "\xAE\xAA\xAE", cp1251), TConversion::Exact);
  EXPECT_EQ(cp1251, Cp("«¬«"));
  EXPECT_EQ(Cp1251FromCodePage("CP437", "\x82", cp1251), TConversion::Lacking);  // é
  EXPECT_EQ(Cp1251FromCodePage("NO-SUCH-CODE-PAGE", "a", cp1251), TConversion::Invalid);
}

}  // namespace

namespace {

// Names in the charset an extension names them in become code points; a byte that is no
// character is kept as its escape, as Utf8FromFileName keeps it.
TEST(FileNames, BecomeCodePointsFromTheirCharset) {
  const struct {
    const char* Charset;
    std::string Bytes;
    std::u32string Codes;
  } rows[] = {
      {"UTF-8", "\xD0\x9F\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F.mp3", U"Песня.mp3"},
      {"utf8", "caf\xC3\xA9", U"café"},
      {"UTF-8", "a\xFF\xD0", U"a\xDCFF\xDCD0"},          // no character, and one cut short
      {"UTF-8", "\xED\xA0\x80", U"\xDCED\xDCA0\xDC80"},  // a surrogate is no UTF-8
      {"KOI8-R", "\xF0\xC5\xD3\xCE\xD1", U"Песня"},
      {"CP1251", "\xCF\xE5\xF1\xED\xFF", U"Песня"},
      {"CP1251",
       "a\x98"
       "b",
       U"a\xDC98"
       U"b"},  // the byte Windows-1251 leaves undefined
      {"NO-SUCH-CHARSET", "a\xCF", U"a\xDCCF"},
      {"KOI8-R", "", U""},
  };
  for (const auto& row : rows) {
    std::u32string codes = U"left over";
    CodePointsFromNames(row.Charset, row.Bytes, codes);
    EXPECT_TRUE(codes == row.Codes) << row.Charset << ": " << row.Bytes;
  }
}

}  // namespace
