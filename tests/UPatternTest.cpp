#include <gtest/gtest.h>

#include <string>

#include "Harness.h"
#include "UCharset.h"
#include "UPattern.h"

namespace {

// Code points as UTF-8, for a failure's message.
std::string Utf8Of(std::u32string_view codes) {
  std::string utf8;
  for (const char32_t code : codes) AppendUtf8(utf8, code);
  return utf8;
}

TEST(Pattern, MatchesWildcardsAsAtADosPromptIgnoringCase) {
  const struct {
    std::string pattern, text;
    bool matches;
  } cases[] = {
      {"*.TXT", "readme.txt", true},
      {"*.txt", "readme.doc", false},
      {Cp("ФАЙЛ.*"), Cp("файл.doc"), true},
      {Cp("Ёж*"), Cp("ёжик.txt"), true},  // the letters beyond А-Я fold too
      {Cp("ЂЃЉЊЌЋЏЎЈҐЄЇІЅ"), Cp("ђѓљњќћџўјґєїіѕ"), true},
      {Cp("е"), Cp("ё"), false},             // two letters, not one
      {"?????.doc", Cp("файл.doc"), false},  // four letters, not five
      {"????.doc", Cp("файл.doc"), true},
      {"r*e.t?t", "readme.txt", true},
      {"*a*b", "aXbYb", true},  // the last star retried, not the first
      {"*a*b", "aXbYc", false},
      {"a*", "b", false},
      {"**", "x", true},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"?", "", false},
      {"a?", "a", false},
      {"*.*", ".", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesPattern(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
  }
}

TEST(Pattern, DottedNameAlwaysHasTheDot) {
  const struct {
    TFileEntry entry;
    std::string dotted;
  } cases[] = {
      {MakeEntry("readme", "txt", 1, 1, 2001, 1), "readme.txt"},
      {MakeEntry("readme", "", 1, 1, 2001, 1), "readme."},
      {MakeEntry("", "txt", 1, 1, 2001, 1), ".txt"},
      {MakeEntry("12345678", "abc", 1, 1, 2001, 1), "12345678.abc"},
  };
  for (const auto& c : cases) {
    char room[kDottedRoom];
    EXPECT_EQ(DottedName(c.entry, room), c.dotted);
  }
}

// Whole names are matched in code points: every letter Windows-1251 folds must fold to the same
// letter there, or a name would match as a record and not as a whole name.
TEST(Pattern, CodePointsFoldAsWindows1251Does) {
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    char folded = c;
    FoldCase(&folded, 1);
    const auto code = [](char b) -> char32_t {
      const auto u = static_cast<unsigned char>(b);
      return u < 0x80 ? u : kCp1251HighTable[u - 0x80];
    };
    if (code(c) == 0) continue;  // 0x98, no character
    EXPECT_EQ(FoldCodePoint(code(c)), code(folded)) << "byte " << byte;
  }
}

TEST(Pattern, MatchesWholeNamesInCodePoints) {
  const struct {
    std::u32string pattern, text;
    bool matches;
  } cases[] = {
      {U"*ПЕСНЯ*", U"01 Первая песня.mp3", true},
      {U"café*", U"CAFÉ au lait.JPG", true},  // Latin-1, which Windows-1251 lacks
      {U"ŁÓDŹ.txt", U"łódź.TXT", true},       // Latin Extended-A
      {U"ΑΘΗΝΑ*", U"αθηνα.png", true},        // Greek
      {U"?.txt", U"日.txt", true},            // one character, whatever its width
      {U"??.txt", U"日.txt", false},
      {U"img_*.jpg", U"IMG_0001.JPG", true},
      {U"*a*b", U"aXbYc", false},
      {U"İ", U"i", false},  // folded to i only with a Turkish rule, which is not kept
  };
  for (const auto& c : cases) {
    std::u32string pattern = c.pattern;
    FoldCodePoints(pattern);
    EXPECT_EQ(MatchesFoldedPattern(pattern, c.text), c.matches)
        << Utf8Of(c.pattern) << " ~ " << Utf8Of(c.text);
  }
}

}  // namespace
