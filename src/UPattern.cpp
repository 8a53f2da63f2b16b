#include "UPattern.h"

#include <cstring>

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

// The name a pattern is matched against: name.ext, with the dot always there as the listing
// shows it, so that "*.*" matches every record. Made in `room`, as find reads millions.
std::string_view DottedName(const TFileEntry& entry, char (&room)[kDottedRoom]) {
  const std::string_view name = View(entry.Name), ext = View(entry.Ext);
  std::memcpy(room, name.data(), name.size());
  room[name.size()] = '.';
  std::memcpy(room + name.size() + 1, ext.data(), ext.size());
  return std::string_view(room, name.size() + 1 + ext.size());
}
