// The wildcard matcher held against a naive recursive one whose case folding comes from the C
// library (towlower of each byte's Unicode character), on arbitrary patterns and names; and the
// fast matcher of whole names and paths (the pattern cut at its stars, the name folded as it is
// read, byte by byte for a pattern of ASCII) against the plain one over code points, and over
// records' names in Windows-1251 against MatchesPattern.
#include <algorithm>
#include <clocale>
#include <cwctype>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "UCharset.h"
#include "UPattern.h"

namespace {

// The Unicode character of a Windows-1251 byte, lower case; the one undefined byte is itself.
wint_t Folded(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x80) return std::towlower(byte);
  const char16_t code_point = kCp1251HighTable[byte - 0x80];
  return code_point == 0 ? 0x110000 + byte : std::towlower(code_point);
}

// Whether pattern[p...] matches text[t...], by the plain recursive definition; `known` keeps each
// answer (0 unknown, 1 no, 2 yes) so that runs of stars cost no exponential time.
bool NaiveMatch(std::string_view pattern, std::string_view text, std::size_t p, std::size_t t,
                unsigned char (&known)[16][16]) {
  unsigned char& answer = known[p][t];
  if (answer != 0) return answer == 2;
  bool matches;
  if (p == pattern.size()) {
    matches = t == text.size();
  } else if (pattern[p] == '*') {
    matches = NaiveMatch(pattern, text, p + 1, t, known) ||
              (t < text.size() && NaiveMatch(pattern, text, p, t + 1, known));
  } else {
    matches = t < text.size() && (pattern[p] == '?' || Folded(pattern[p]) == Folded(text[t])) &&
              NaiveMatch(pattern, text, p + 1, t + 1, known);
  }
  answer = matches ? 2 : 1;
  return matches;
}

// The name `text` in `charset` against the pattern `pattern` (UTF-8) by both matchers of code
// points, and byte by byte where the pattern is matched so.
void RequireFastMatcherAgrees(std::string_view pattern, std::string_view charset,
                              std::string_view text) {
  std::u32string codes, name;
  CodePointsFromNames("UTF-8", pattern, codes);
  TWildcards wildcards;
  MakeWildcards(codes, wildcards);
  CodePointsFromNames(charset, text, name);
  const bool plain = MatchesFoldedPattern(wildcards.Folded, name);
  std::u32string room;
  REQUIRE(MatchesFoldedText(wildcards, FoldedCodesOfName(charset, text, room)) == plain);
  if (wildcards.Bytewise && IsReadBytewise(charset)) {
    REQUIRE(MatchesNameBytes(wildcards, text) == plain);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  REQUIRE(ready);
  if (size == 0) return 0;
  // The first byte splits the rest into a pattern and a name, each short enough for the naive
  // matcher's backtracking.
  const std::string_view rest = AsText(data + 1, size - 1);
  const std::size_t split = data[0] % (rest.size() + 1);
  const std::string_view pattern = rest.substr(0, std::min<std::size_t>(split, 14));
  const std::string_view text = rest.substr(split, 14);
  unsigned char known[16][16] = {};
  const bool plain = MatchesPattern(pattern, text);
  REQUIRE(plain == NaiveMatch(pattern, text, 0, 0, known));
  TWildcards records;
  MakeCp1251Wildcards(pattern, records);
  REQUIRE(MatchesCp1251Text(records, text) == plain);
  const std::size_t longer = std::min<std::size_t>(split, 64);
  for (const char* charset : {"UTF-8", "CP1251"}) {
    RequireFastMatcherAgrees(rest.substr(0, longer), charset, rest.substr(longer, 256));
  }
  return 0;
}
