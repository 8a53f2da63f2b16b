// find's patterns: wildcards as at a DOS prompt, matched against a record's name.ext with the
// case of Latin and Cyrillic letters (Windows-1251) ignored, and against a file's whole name
// and path in Unicode code points by the same rules. Pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "UCharset.h"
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

// A pattern made once for matching millions of names: its code points folded, cut at its stars
// into runs of characters and "?", which are matched as they come, with no going back.
struct TWildcards {
  std::u32string Folded;  // the whole pattern, folded (FoldCodePoints)
  bool Starred = false;   // it holds a "*"; else it is Folded's one run
  std::size_t Head = 0;   // the characters before the first "*"
  std::size_t Tail = 0;   // the characters after the last "*"
  // The runs between stars, in order, each as its start in Folded and its length; no empty one.
  std::vector<std::pair<std::size_t, std::size_t>> Middle;
  // ASCII alone and no "?": a name in UTF-8 or Windows-1251 matches it byte by byte as it
  // matches it character by character, as every byte of a character above ASCII is above it
  // too, and so is the character, folded or not.
  bool Bytewise = false;
};
// The pattern `codes` made into `wildcards`.
void MakeWildcards(std::u32string codes, TWildcards& wildcards);
// MatchesFoldedPattern(wildcards.Folded, text) of a text already folded: each run of the
// pattern found where it first fits, as any match of a fixed-length run may be moved there.
bool MatchesFoldedText(const TWildcards& wildcards, std::u32string_view folded_text);

// The Windows-1251 pattern `pattern` made into `wildcards`, its letters folded as MatchesPattern
// folds them.
void MakeCp1251Wildcards(std::string_view pattern, TWildcards& wildcards);
// MatchesPattern(pattern, cp1251) for the pattern MakeCp1251Wildcards made.
bool MatchesCp1251Text(const TWildcards& wildcards, std::string_view cp1251);

// MatchesFoldedText of a name or path in UTF-8 or Windows-1251, for a pattern Bytewise: its
// bytes matched as they are, ASCII letters folded.
bool MatchesNameBytes(const TWildcards& wildcards, std::string_view bytes);
// True when names in the charset `charset` are matched byte by byte by a pattern Bytewise:
// UTF-8 and Windows-1251, told without a string made for the two names they nearly always have.
inline bool IsReadBytewise(std::string_view charset) {
  return charset == "UTF-8" || charset == "CP1251" ||
         NamesReadingOf(charset) != TNamesReading::Iconv;
}

// The code points of a name or path in the charset `charset`, as CodePointsFromNames reads
// them, folded as FoldCodePoints folds them: in `room`, reused from name to name, which keeps
// room for one code point more after them. Names in UTF-8 and Windows-1251 are read a byte at a
// time, with no string made; others through CodePointsFromNames.
std::u32string_view FoldedCodesOfName(std::string_view charset, std::string_view bytes,
                                      std::u32string& room);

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
