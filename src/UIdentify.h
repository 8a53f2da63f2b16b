// identify: which catalogue is of the disk in hand. The evidence, in the order it is weighed:
// the disk's UUID or serial against the facts each catalogue's extension keeps of its disk,
// then its label with its file system's type, then how much of its content each catalogue
// holds, read as diff reads a disk operand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UCommandOutput.h"

// How much of a disk's content a catalogue holds: of the disk's files, those whose key some
// file of the catalogue has, and of the catalogue's files those whose key the disk has.
struct TContentMatch {
  std::uint64_t DiskFiles = 0;
  std::uint64_t DiskFound = 0;
  std::uint64_t CatalogueFiles = 0;
  std::uint64_t CatalogueFound = 0;
};
// The lesser of the two shares, from 0 to 1: a catalogue of the disk holds most of its files,
// and most of the catalogue's files are on it.
double MatchScore(const TContentMatch& match);
// The share below which a content match is too weak to name a catalogue, and the lead over
// the next catalogue's score the best needs to be told from it.
constexpr double kWeakMatch = 0.5;
constexpr double kClearLead = 0.1;
enum class TContentVerdict { Found, Tie, Weak };
// Which of `matches` is the disk's catalogue by content: Found, with its place in `best`, when
// its score is at least kWeakMatch and kClearLead above every other's; Tie when another comes
// that close; Weak when the best is below kWeakMatch (or there is none). `best` is the place of
// the best score in every case but none.
TContentVerdict JudgeContent(const std::vector<TContentMatch>& matches, std::size_t& best);
struct TDiskFacts;
// Whether the disk of the facts `disk` may be that of the facts a catalogue kept, `kept`, by its
// label: the same label, not empty, and type where both know it, and no UUID that says another.
bool IsSameLabel(const TDiskFacts& disk, const TDiskFacts& kept);
// A count as the lines show it: digits in threes, "10,000".
std::string GroupedCount(std::uint64_t n);

// Identifies the disk Operands[0] among the catalogues Operands[1] on as identify does, saying
// only what cannot be read: true, with `catalogue` set, when one is named.
bool IdentifiedCatalogue(const TContext& context, const TArguments& arguments,
                         std::string& catalogue);
// The command: Operands[0] the disk, the rest the catalogues (the collection's where none is
// named). Exit status 0 when one catalogue is the disk's, 1 when none is clearly, 2 after an
// error.
int RunIdentify(const TContext& context, const TArguments& arguments);
