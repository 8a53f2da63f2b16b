/*
 * Checks how a disk is recognised among catalogues: by how much of the content each side finds in
 * the other, and by label, UUID and type. It also covers the grouping of digits in counts. The
 * content and label rules are held in tables of rows, each table walked by one test, and
 * SCOPED_TRACE names the row that failed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "UDiskFacts.h"
#include "UIdentify.h"

namespace {

// Content matches as (disk's files found, catalogue's files found) of 100 each.
std::vector<TContentMatch> Matches(const std::vector<std::pair<int, int>>& found) {
  std::vector<TContentMatch> matches;
  for (const auto& [disk, catalogue] : found) {
    matches.push_back(
        {100, static_cast<std::uint64_t>(disk), 100, static_cast<std::uint64_t>(catalogue)});
  }
  return matches;
}

// Best is a position in Found. It is checked for weak and tied verdicts too, and is 0 for an empty
// list.
struct TJudgeCase {
  const char* Name;
  std::vector<std::pair<int, int>> Found;
  TContentVerdict Verdict;
  std::size_t Best;
};

// A candidate scores the lesser of its two shares, so {100, 40} counts as 40 and loses to {60,
// 60}. The best needs at least 50 and a lead of 10 points: 95 against 86 leads by 9 and is a tie,
// 95 against 85 is clear.
const TJudgeCase kJudgeCases[] = {
    {"one clear", {{10, 20}, {97, 95}, {0, 0}}, TContentVerdict::Found, 1},
    {"the lesser share counts", {{100, 40}, {60, 60}}, TContentVerdict::Found, 1},
    {"exactly half is enough", {{50, 50}}, TContentVerdict::Found, 0},
    {"below half is weak", {{49, 100}}, TContentVerdict::Weak, 0},
    {"equal is a tie", {{90, 90}, {90, 90}}, TContentVerdict::Tie, 0},
    {"close is a tie", {{95, 95}, {86, 99}}, TContentVerdict::Tie, 0},
    {"ten points ahead is clear", {{95, 95}, {85, 99}}, TContentVerdict::Found, 0},
    {"none", {}, TContentVerdict::Weak, 0},
};

TEST(Identify, JudgesContentByTheLesserShareAndTheLead) {
  for (const TJudgeCase& row : kJudgeCases) {
    SCOPED_TRACE(row.Name);
    // 99 is no position in any row, so the check below also proves that best is written when there
    // are no matches.
    std::size_t best = 99;
    EXPECT_EQ(JudgeContent(Matches(row.Found), best), row.Verdict);
    EXPECT_EQ(best, row.Best);
  }
}

TEST(Identify, AnEmptyDiskOrCatalogueMatchesNothing) {
  // With a total of 0 on one side there is no share to work out, and the score must still come out
  // as 0.
  EXPECT_EQ(MatchScore({0, 0, 10, 0}), 0);
  EXPECT_EQ(MatchScore({10, 0, 0, 0}), 0);
}

TEST(Identify, GroupsCountsInThrees) {
  EXPECT_EQ(GroupedCount(0), "0");
  EXPECT_EQ(GroupedCount(999), "999");
  EXPECT_EQ(GroupedCount(1000), "1,000");
  EXPECT_EQ(GroupedCount(100000), "100,000");
  EXPECT_EQ(GroupedCount(1234567), "1,234,567");
}

struct TLabelCase {
  const char* Name;
  TDiskFacts Disk, Kept;
  bool Same;
};

TDiskFacts Facts(const char* label, const char* uuid, const char* type) {
  TDiskFacts facts;
  facts.Label = label;
  facts.Uuid = uuid;
  facts.Type = type;
  return facts;
}

// The label has to be present and equal, case included. Type and UUID only speak against a match
// when both sides have one and the two differ.
const TLabelCase kLabelCases[] = {
    {"same label and type", Facts("USB", "", "vfat"), Facts("USB", "", "vfat"), true},
    {"a type unknown", Facts("USB", "", ""), Facts("USB", "", "vfat"), true},
    {"a UUID on one side only", Facts("USB", "12-34", "vfat"), Facts("USB", "", "vfat"), true},
    {"another type", Facts("USB", "", "ext4"), Facts("USB", "", "vfat"), false},
    {"another UUID: another disk", Facts("USB", "12-34", "vfat"), Facts("USB", "56-78", "vfat"),
     false},
    {"another label", Facts("USB", "", "vfat"), Facts("usb", "", "vfat"), false},
    {"no label", Facts("", "", "tmpfs"), Facts("", "", "tmpfs"), false},
};

TEST(Identify, TakesALabelWhereNothingSaysAnotherDisk) {
  for (const TLabelCase& row : kLabelCases) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(IsSameLabel(row.Disk, row.Kept), row.Same);
  }
}

}  // namespace
