// find's patterns: wildcards as at a DOS prompt, matched against a record's name.ext with the
// case of Latin and Cyrillic letters (Windows-1251) ignored, and against a file's whole name
// and path in Unicode code points by the same rules. Pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "UTypes.h"

// The one wildcard matcher, over characters of any width: "*" any run of characters, "?" any
// one, and a character of the pattern matches one of the text when same(pattern's, text's).
template <typename Char, typename Same>
bool MatchesWildcards(std::basic_string_view<Char> pattern, std::basic_string_view<Char> text,
                      Same same);

// A wildcard match as at a DOS prompt: "*" any run of characters, "?" any one, case ignored.
bool MatchesPattern(std::string_view pattern, std::string_view text);

// The code point in lower case, where it is a capital of Latin (ASCII, Latin-1 and Latin
// Extended-A), Greek or Cyrillic; others as they are. Of the letters of Windows-1251 it folds
// exactly those FoldCase folds.
char32_t FoldCodePoint(char32_t code);
// Every code point of `codes` through FoldCodePoint, in place.
void FoldCodePoints(std::u32string& codes);
// MatchesPattern over code points: the pattern, folded by FoldCodePoints, against the text,
// whose code points are folded as they are compared.
bool MatchesFoldedPattern(std::u32string_view folded_pattern, std::u32string_view text);

// Puts the Latin and Cyrillic letters of Windows-1251 text in lower case, in place, as the
// matcher compares them.
void FoldCase(char* cp1251, std::size_t size);

// Room for a record's name.ext.
constexpr std::size_t kDottedRoom = sizeof(TFileBase::Chars) + 1 + sizeof(TFileExt::Chars);
// The name a pattern is matched against: name.ext, with the dot always there as the listing
// shows it, so that "*.*" matches every record. Made in `room`, as find reads millions.
std::string_view DottedName(const TFileEntry& entry, char (&room)[kDottedRoom]);

template <typename Char, typename Same>
bool MatchesWildcards(std::basic_string_view<Char> pattern, std::basic_string_view<Char> text,
                      Same same) {
  // Linear backtracking: a "*" is only ever retried from the last one met.
  std::size_t p = 0, t = 0;
  std::size_t star = std::basic_string_view<Char>::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == Char{'*'}) {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && (pattern[p] == Char{'?'} || same(pattern[p], text[t]))) {
      ++p;
      ++t;
    } else if (star != std::basic_string_view<Char>::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == Char{'*'}) ++p;
  return p == pattern.size();
}
