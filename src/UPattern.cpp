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

// A wildcard match as at a DOS prompt: "*" any run of characters, "?" any one, case ignored.
// Linear backtracking: a "*" is only ever retried from the last one met.
bool MatchesPattern(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || SameLetter(pattern[p], text[t]))) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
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
