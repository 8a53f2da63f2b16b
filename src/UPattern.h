// find's patterns: wildcards as at a DOS prompt, matched against a record's name.ext with the
// case of Latin and Cyrillic letters (Windows-1251) ignored. Pure functions.
#pragma once

#include <cstddef>
#include <string_view>

#include "UTypes.h"

// A wildcard match as at a DOS prompt: "*" any run of characters, "?" any one, case ignored.
bool MatchesPattern(std::string_view pattern, std::string_view text);

// Puts the Latin and Cyrillic letters of Windows-1251 text in lower case, in place, as the
// matcher compares them.
void FoldCase(char* cp1251, std::size_t size);

// Room for a record's name.ext.
constexpr std::size_t kDottedRoom = sizeof(TFileBase::Chars) + 1 + sizeof(TFileExt::Chars);
// The name a pattern is matched against: name.ext, with the dot always there as the listing
// shows it, so that "*.*" matches every record. Made in `room`, as find reads millions.
std::string_view DottedName(const TFileEntry& entry, char (&room)[kDottedRoom]);
