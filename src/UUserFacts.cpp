/*
 * Compares, edits and searches the facts kept of a disk. Adding and removing tags compare folded
 * code points, so "Box" and "box" are one tag, while the equality operator compares the strings
 * exactly and tells them apart. The pattern tests convert the argument from the locale's character
 * set once, then match it against folded UTF-8.
 */
#include "UUserFacts.h"

#include <algorithm>

#include "UCharset.h"
#include "UPattern.h"

namespace {

// The text's code points, folded as find's patterns fold them.
std::u32string FoldedUtf8(const std::string& utf8) {
  std::u32string room;
  // Made a string of its own, because room ends with this call.
  return std::u32string(FoldedCodesOfName("UTF-8", utf8, room));
}

bool IsSameTag(const std::string& a, const std::string& b) {
  return FoldedUtf8(a) == FoldedUtf8(b);
}

// The pattern given on the command line made into wildcards.
void PatternOfArgument(std::string_view pattern, TWildcards& wildcards) {
  std::u32string codes;
  CodePointsFromNames(FileNameCharset(), pattern, codes);
  MakeWildcards(std::move(codes), wildcards);
}

bool Matches(const TWildcards& wildcards, const std::string& utf8) {
  std::u32string room;
  return MatchesFoldedText(wildcards, FoldedCodesOfName("UTF-8", utf8, room));
}

}  // namespace

// The order of the tags counts: {a, b} differs from {b, a}.
bool operator==(const TUserFacts& a, const TUserFacts& b) {
  return a.Note == b.Note && a.Place == b.Place && a.Tags == b.Tags;
}

bool IsEmptyUserFacts(const TUserFacts& facts) {
  return facts.Note.empty() && facts.Place.empty() && facts.Tags.empty();
}

void AddTag(TUserFacts& facts, const std::string& tag) {
  for (const std::string& each : facts.Tags) {
    // The first spelling stays: adding "BOX" to {"box"} changes nothing.
    if (IsSameTag(each, tag)) return;
  }
  facts.Tags.push_back(tag);
}

void RemoveTag(TUserFacts& facts, const std::string& tag) {
  // The tags kept move forward in their order, then erase cuts the leftover end.
  facts.Tags.erase(std::remove_if(facts.Tags.begin(), facts.Tags.end(),
                                  [&](const std::string& each) { return IsSameTag(each, tag); }),
                   facts.Tags.end());
}

std::string Utf8FromArgument(std::string_view text) { return Utf8FromFileName(text); }

bool PlaceMatches(std::string_view pattern, const TUserFacts& facts) {
  TWildcards wildcards;
  PatternOfArgument(pattern, wildcards);
  // An unset place must fail even for the pattern *.
  return !facts.Place.empty() && Matches(wildcards, facts.Place);
}

bool HasTagMatching(std::string_view pattern, const TUserFacts& facts) {
  TWildcards wildcards;
  PatternOfArgument(pattern, wildcards);
  // False without tags, whatever the pattern.
  return std::any_of(facts.Tags.begin(), facts.Tags.end(),
                     [&](const std::string& tag) { return Matches(wildcards, tag); });
}
