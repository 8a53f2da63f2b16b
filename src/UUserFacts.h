// The facts a user keeps of a disk beside its catalogue: a description, the place where the disk
// is kept ("box 3, shelf 2") and tags, words to find it by. They live in the extension's header,
// in UTF-8, and are changed by the label command alone: a scan, a deletion or an edit of the
// catalogue carries them over as they are.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TUserFacts {
  std::string Note;               // the description; "" where none
  std::string Place;              // where the disk is kept; "" where none
  std::vector<std::string> Tags;  // each once, in the order they were added
};
bool operator==(const TUserFacts& a, const TUserFacts& b);
// True when nothing is kept: no note, no place, no tag.
bool IsEmptyUserFacts(const TUserFacts& facts);

// Adds the tag `tag` after the others unless it is among them already (its case aside).
void AddTag(TUserFacts& facts, const std::string& tag);
// Removes the tag `tag` (its case aside); nothing where it is none of them.
void RemoveTag(TUserFacts& facts, const std::string& tag);

// A text of the command line, in the locale's character set, in UTF-8.
std::string Utf8FromArgument(std::string_view text);

// Patterns of find's (* any characters, ? any one, case ignored for Latin, Greek and Cyrillic
// letters), given in the locale's character set, against the facts kept in UTF-8.
// True when a place is kept and matches `pattern`.
bool PlaceMatches(std::string_view pattern, const TUserFacts& facts);
// True when one of the tags matches `pattern`.
bool HasTagMatching(std::string_view pattern, const TUserFacts& facts);
