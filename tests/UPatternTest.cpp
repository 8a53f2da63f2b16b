#include <gtest/gtest.h>

#include <string>

#include "Harness.h"
#include "UPattern.h"

namespace {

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

}  // namespace
