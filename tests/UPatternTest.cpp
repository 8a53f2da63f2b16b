#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

// The plain matcher: the name's code points as CodePointsFromNames reads them, against the
// folded pattern by the one backtracking MatchesWildcards.
bool PlainMatch(const std::u32string& pattern, std::string_view charset, std::string_view name) {
  std::u32string folded = pattern, codes;
  FoldCodePoints(folded);
  CodePointsFromNames(charset, name, codes);
  return MatchesFoldedPattern(folded, codes);
}

// The fast matcher as find uses it: the pattern cut at its stars, the name folded as it is read,
// and a pattern of ASCII alone matched over the name's bytes.
bool FastMatch(const std::u32string& pattern, std::string_view charset, std::string_view name) {
  TWildcards wildcards;
  MakeWildcards(pattern, wildcards);
  std::u32string room = U"left over from a longer name before";
  const bool by_codes = MatchesFoldedText(wildcards, FoldedCodesOfName(charset, name, room));
  if (wildcards.Bytewise && IsReadBytewise(charset)) {
    EXPECT_EQ(MatchesNameBytes(wildcards, name), by_codes) << "byte by byte: " << name;
  }
  return by_codes;
}

std::u32string CodesOf(std::string_view utf8) {
  std::u32string codes;
  CodePointsFromNames("UTF-8", utf8, codes);
  return codes;
}

// Names that a fast path could read wrong, each with a pattern it must (or must not) match;
// then every pattern of the table against every name, both matchers agreeing.
TEST(Pattern, FastMatcherAgreesWithThePlainOneOnOddNames) {
  const struct {
    const char* Pattern;  // UTF-8
    const char* Charset;
    std::string Name;
    bool Matches;
  } rows[] = {
      {"*ПЕСНЯ*", "UTF-8", "01 Первая песня.mp3", true},
      {"*песня*", "UTF-8", "01 ПЕРВАЯ ПЕСНЯ.MP3", true},
      {"ёж*", "UTF-8", "ЁЖИК.txt", true},
      {"Ё*", "UTF-8", "ёлка.txt", true},
      {"е*", "UTF-8", "ёлка.txt", false},  // two letters, not one
      {"?.txt", "UTF-8", "ж.txt", true},   // "?" over two bytes
      {"??.txt", "UTF-8", "ж.txt", false},
      {"?.txt", "UTF-8", "日.txt", true},                // over three
      {"?.txt", "UTF-8", "\xF0\x9F\x98\x80.txt", true},  // over four
      {"a?b", "UTF-8",
       "a\xFF"
       "b",
       true},  // a byte of no character is one
      {"a??b", "UTF-8",
       "a\xC0\xAF"
       "b",
       true},  // an overlong "/" is two bytes
      {"a?b", "UTF-8",
       "a\xC0\xAF"
       "b",
       false},
      {"a???b", "UTF-8",
       "a\xED\xA0\x80"
       "b",
       true},  // a surrogate, each byte alone
      {"a??b", "UTF-8",
       "a\xE2\x82"
       "b",
       true},  // cut short
      {"*.txt", "UTF-8", "\xFF\xFE.TXT", true},
      {"*/dcim/*", "UTF-8", "Card 000/DCIM/100CANON/IMG_0001.JPG", true},  // * crosses /
      {"card*img_*", "UTF-8", "Card 000/DCIM/100CANON/IMG_0001.JPG", true},
      {"*canon", "UTF-8", "Card 000/DCIM/100CANON/IMG_0001.JPG", false},
      {"*track*", "UTF-8", "01 - Track title.flac", true},
      {"*trac*k*", "UTF-8", "01 - TRACK.flac", true},
      {"*a*b*c", "UTF-8", "xaxbxcxbc", true},
      {"*a*b*c", "UTF-8", "xaxbxcxb", false},
      {"ab*ba", "UTF-8", "aba", false},  // the head and the tail may not share a character
      {"*", "UTF-8", "", true},
      {"", "UTF-8", "", true},
      {"?", "UTF-8", "", false},
      {"*песня*", "KOI8-R", "\xF0\xC5\xD3\xCE\xD1.mp3", true},  // "Песня.mp3"
      {"*.mp3", "KOI8-R", "\xF0\xC5\xD3\xCE\xD1.MP3", true},
      {"?????.mp3", "KOI8-R", "\xF0\xC5\xD3\xCE\xD1.mp3", true},
      {"*ёж*", "CP1251", "\xA8\xC6\xC8\xCA.txt", true},  // "ЁЖИК.txt"
      {"a?b", "CP1251",
       "a\x98"
       "b",
       true},  // the byte it leaves undefined
      {"*.jpg", "CP1251", "\xC8\xCC\xC3.JPG", true},
      {"café*", "UTF-8", "CAFÉ au lait.JPG", true},
      {"*Ÿ", "UTF-8", "aÿ", true},
  };
  for (const auto& row : rows) {
    const std::u32string pattern = CodesOf(row.Pattern);
    EXPECT_EQ(PlainMatch(pattern, row.Charset, row.Name), row.Matches)
        << row.Pattern << " ~ " << row.Name;
    EXPECT_EQ(FastMatch(pattern, row.Charset, row.Name), row.Matches)
        << row.Pattern << " ~ " << row.Name;
  }
  for (const auto& pattern_row : rows) {
    const std::u32string pattern = CodesOf(pattern_row.Pattern);
    for (const auto& row : rows) {
      EXPECT_EQ(FastMatch(pattern, row.Charset, row.Name),
                PlainMatch(pattern, row.Charset, row.Name))
          << pattern_row.Pattern << " ~ " << row.Name << " in " << row.Charset;
    }
  }
}

// Records' names: the pattern cut at its stars over Windows-1251 bytes against MatchesPattern,
// on each row and then every pattern of the table against every name.
TEST(Pattern, FastMatcherOfRecordsAgreesWithThePlainOne) {
  const struct {
    std::string Pattern, Name;
    bool Matches;
  } rows[] = {
      {Cp("*ПЕСНЯ*"), Cp("ПЕРВАЯ песня.MP3"), true},
      {Cp("ёж*.*"), Cp("ЁЖИК.TXT"), true},
      {Cp("е*"), Cp("ЁЛКА.TXT"), false},
      {Cp("ЂЃЉЊЌЋЏЎЈҐЄЇІЅ*"), Cp("ђѓљњќћџўјґєїіѕ.txt"), true},
      {"a?b.",
       "a\x98"
       "b.",
       true},  // the byte Windows-1251 leaves undefined is a character
      {"*.TXT", "readme.txt", true},
      {"*.txt", "README.DOC", false},
      {"????.*", "ABCD.", true},
      {"?????.*", "ABCD.", false},
      {"*a*b*c", "XAXBXCXBC", true},
      {"ab*ba", "ABA", false},
      {"*", ".", true},
      {"", ".", false},
  };
  for (const auto& row : rows) {
    TWildcards wildcards;
    MakeCp1251Wildcards(row.Pattern, wildcards);
    EXPECT_EQ(MatchesPattern(row.Pattern, row.Name), row.Matches) << row.Pattern;
    EXPECT_EQ(MatchesCp1251Text(wildcards, row.Name), row.Matches) << row.Pattern;
  }
  for (const auto& pattern_row : rows) {
    TWildcards wildcards;
    MakeCp1251Wildcards(pattern_row.Pattern, wildcards);
    for (const auto& row : rows) {
      EXPECT_EQ(MatchesCp1251Text(wildcards, row.Name),
                MatchesPattern(pattern_row.Pattern, row.Name))
          << pattern_row.Pattern << " ~ " << row.Name;
    }
  }
}

}  // namespace
