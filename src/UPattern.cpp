#include "UPattern.h"

#include <algorithm>
#include <cstring>

#include "UCharset.h"

namespace {

// Windows-1251 letters folded to lower case: Latin, and Cyrillic with its extra letters.
struct TFoldTable {
  unsigned char Lower[256] = {};
  constexpr TFoldTable() {
    for (int c = 0; c < 256; ++c) Lower[c] = static_cast<unsigned char>(c);
    for (int c = 'A'; c <= 'Z'; ++c) Lower[c] = static_cast<unsigned char>(c + 32);
    for (int c = 0xC0; c <= 0xDF; ++c) Lower[c] = static_cast<unsigned char>(c + 32);  // А-Я
    // Ђ Ѓ Љ Њ Ќ Ћ Џ, Ў, Ј, Ґ, Ё, Є, Ї, І, Ѕ
    constexpr unsigned char kPairs[][2] = {{0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C},
                                           {0x8D, 0x9D}, {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2},
                                           {0xA3, 0xBC}, {0xA5, 0xB4}, {0xA8, 0xB8}, {0xAA, 0xBA},
                                           {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE}};
    for (const auto& pair : kPairs) Lower[pair[0]] = pair[1];
  }
};
constexpr TFoldTable kFold;

bool SameLetter(char a, char b) {
  return kFold.Lower[static_cast<unsigned char>(a)] == kFold.Lower[static_cast<unsigned char>(b)];
}

}  // namespace

void FoldCase(char* cp1251, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    cp1251[i] = static_cast<char>(kFold.Lower[static_cast<unsigned char>(cp1251[i])]);
  }
}

bool MatchesPattern(std::string_view pattern, std::string_view text) {
  return MatchesWildcards(pattern, text, SameLetter);
}

char32_t FoldCodePoint(char32_t code) {
  if (code < 0x80) return code >= 'A' && code <= 'Z' ? code + 32 : code;
  // Latin-1: À to Þ but ×.
  if (code >= 0xC0 && code <= 0xDE) return code == 0xD7 ? code : code + 32;
  if (code < 0x100) return code;
  // Latin Extended-A: capitals and small letters in pairs, the capital first, but for the runs
  // that begin at Ĺ and Ź, the letters out of pair (İ, ĸ, ŉ), and Ÿ, whose small letter is Latin-1's.
  if (code == 0x178) return 0xFF;
  if ((code >= 0x139 && code <= 0x148) || (code >= 0x179 && code <= 0x17E)) {
    return code % 2 == 1 ? code + 1 : code;
  }
  if (code < 0x180) return code % 2 == 0 && code != 0x130 && code != 0x138 ? code + 1 : code;
  // Greek: Α to Ω (no capital at U+03A2).
  if (code >= 0x391 && code <= 0x3A9) return code == 0x3A2 ? code : code + 32;
  // Cyrillic: Ѐ to Џ, А to Я, and from Ѡ the letters in pairs, the capital first.
  if (code >= 0x400 && code <= 0x40F) return code + 0x50;
  if (code >= 0x410 && code <= 0x42F) return code + 0x20;
  if ((code >= 0x460 && code <= 0x481) || (code >= 0x48A && code <= 0x4BF)) {
    return code % 2 == 0 ? code + 1 : code;
  }
  return code;
}

void FoldCodePoints(std::u32string& codes) {
  for (char32_t& code : codes) code = FoldCodePoint(code);
}

bool MatchesFoldedPattern(std::u32string_view folded_pattern, std::u32string_view text) {
  return MatchesWildcards(folded_pattern, text, [](char32_t pattern, char32_t code) {
    return pattern == FoldCodePoint(code);
  });
}

namespace {

// A character of a text, as matched: a code point already folded, or a byte folded here as
// Windows-1251 folds it. That serves names in UTF-8 too, for a pattern Bytewise: ASCII folds
// alike, and no byte above ASCII folds to ASCII.
inline char32_t Matched(char32_t code) { return code; }
inline char32_t Matched(char byte) { return kFold.Lower[static_cast<unsigned char>(byte)]; }

// A run of the pattern against as many characters of the text: each the same or a "?".
template <typename Char>
inline bool RunFits(const char32_t* run, const Char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (run[i] != Matched(text[i]) && run[i] != U'?') return false;
  }
  return true;
}

// MatchesFoldedText over code points or, for a pattern Bytewise, over bytes.
template <typename Char>
bool MatchesRuns(const TWildcards& wildcards, std::basic_string_view<Char> text) {
  const char32_t* const pattern = wildcards.Folded.data();
  if (!wildcards.Starred) {
    return text.size() == wildcards.Folded.size() && RunFits(pattern, text.data(), text.size());
  }
  if (text.size() < wildcards.Head + wildcards.Tail) return false;
  const std::size_t end = text.size() - wildcards.Tail;
  if (!RunFits(pattern, text.data(), wildcards.Head) ||
      !RunFits(pattern + wildcards.Folded.size() - wildcards.Tail, text.data() + end,
               wildcards.Tail)) {
    return false;
  }
  // Each run between stars where it first fits after the one before: a match that places it
  // later holds also with it there, as every run has a fixed length.
  std::size_t at = wildcards.Head;
  for (const auto& [start, length] : wildcards.Middle) {
    const char32_t* const run = pattern + start;
    for (;; ++at) {
      if (run[0] != U'?') {
        while (end - at >= length && Matched(text[at]) != run[0]) ++at;
      }
      if (end - at < length) return false;
      if (RunFits(run + 1, text.data() + at + 1, length - 1)) break;
    }
    at += length;
  }
  return true;
}

// The UTF-8 character at `at`, as NextUtf8 reads it, and `at` moved past it; a byte that begins
// none is the escape U+DC80 + byte, alone, as CodePointsFromNames reads it back.
inline char32_t NextUtf8Code(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const std::size_t start = at;
  const unsigned lead = byte(start);
  const char32_t escape = 0xDC00 + lead;
  const std::size_t length = lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 0;
  at = start + 1;
  if (length == 0 || text.size() - start < length) return escape;
  char32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(start + i) & 0xC0) != 0x80) return escape;
    code = code << 6 | (byte(start + i) & 0x3F);
  }
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};  // shorter forms are no UTF-8
  if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return escape;
  }
  at = start + length;
  return code;
}

}  // namespace

namespace {

// The pattern of wildcards.Folded cut at its stars.
void CutAtStars(TWildcards& wildcards) {
  const std::u32string& folded = wildcards.Folded;
  wildcards.Bytewise = std::all_of(folded.begin(), folded.end(),
                                   [](char32_t code) { return code < 0x80 && code != U'?'; });
  const std::size_t first = folded.find(U'*');
  if (first == std::u32string::npos) return;
  wildcards.Starred = true;
  wildcards.Head = first;
  const std::size_t last = folded.rfind(U'*');
  wildcards.Tail = folded.size() - last - 1;
  for (std::size_t at = first + 1; at < last;) {
    const std::size_t star = folded.find(U'*', at);
    if (star > at) wildcards.Middle.emplace_back(at, star - at);
    at = star + 1;
  }
}

}  // namespace

void MakeWildcards(std::u32string codes, TWildcards& wildcards) {
  FoldCodePoints(codes);
  wildcards = TWildcards();
  wildcards.Folded = std::move(codes);
  CutAtStars(wildcards);
}

void MakeCp1251Wildcards(std::string_view pattern, TWildcards& wildcards) {
  wildcards = TWildcards();
  for (const char c : pattern) wildcards.Folded += Matched(c);
  CutAtStars(wildcards);
}

bool MatchesCp1251Text(const TWildcards& wildcards, std::string_view cp1251) {
  return MatchesRuns(wildcards, cp1251);
}

bool MatchesFoldedText(const TWildcards& wildcards, std::u32string_view folded_text) {
  return MatchesRuns(wildcards, folded_text);
}

bool MatchesNameBytes(const TWildcards& wildcards, std::string_view bytes) {
  return MatchesRuns(wildcards, bytes);
}

std::u32string_view FoldedCodesOfName(std::string_view charset, std::string_view bytes,
                                      std::u32string& room) {
  // Asked of every file: the charsets of nearly every extension are told without a string made.
  const TNamesReading reading = charset == "UTF-8"    ? TNamesReading::Utf8
                                : charset == "CP1251" ? TNamesReading::Cp1251
                                                      : NamesReadingOf(charset);
  if (room.size() <= bytes.size()) room.resize(bytes.size() + 1);
  char32_t* const out = room.data();
  std::size_t count = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) {  // itself in every charset names are kept in
      out[count++] = lead >= 'A' && lead <= 'Z' ? lead + 32u : lead;
      ++at;
    } else if (reading == TNamesReading::Utf8) {
      out[count++] = FoldCodePoint(NextUtf8Code(bytes, at));
    } else if (reading == TNamesReading::Cp1251) {
      const char32_t code = kCp1251HighTable[lead - 0x80];
      out[count++] = code == 0 ? 0xDC00 + lead : FoldCodePoint(code);
      ++at;
    } else {
      CodePointsFromNames(charset, bytes, room);
      FoldCodePoints(room);
      count = room.size();
      room.push_back(0);
      return std::u32string_view(room.data(), count);
    }
  }
  return std::u32string_view(out, count);
}

// The name a pattern is matched against: name.ext, with the dot always there as the listing
// shows it, so that "*.*" matches every record. Made in `room`, as find reads millions.
std::string_view DottedName(const TFileEntry& entry, char (&room)[kDottedRoom]) {
  const std::string_view name = View(entry.Name), ext = View(entry.Ext);
  std::memcpy(room, name.data(), name.size());
  room[name.size()] = '.';
  std::memcpy(room + name.size() + 1, ext.data(), ext.size());
  return std::string_view(room, name.size() + 1 + ext.size());
}
