/*
 * Adds 100000 names to an index and checks that every seventh is found at the position it was
 * added with, and that absent names are not found.
 */
#include <gtest/gtest.h>

#include <string>

#include "Harness.h"
#include "UNameIndex.h"

namespace {

TEST(NameIndex, FindsEveryNameAcrossGrowth) {
  TNameIndex index;
  const int count = 100000;
  for (int i = 0; i < count; ++i) {
    AddName(MakeEntry("n" + std::to_string(i), "", 1, 1, 2001, 0).Name, i, index);
  }
  for (int i = 0; i < count; i += 7) {
    std::size_t pos = 0;
    ASSERT_TRUE(FindName(MakeEntry("n" + std::to_string(i), "", 1, 1, 2001, 0).Name, index, pos))
        << i;
    EXPECT_EQ(pos, static_cast<std::size_t>(i));
  }
  std::size_t pos = 5;
  // "n" begins every name added, so a lookup that settled for a prefix would fail here.
  EXPECT_FALSE(FindName(MakeEntry("n", "", 1, 1, 2001, 0).Name, index, pos));
  EXPECT_FALSE(FindName(MakeEntry("", "", 1, 1, 2001, 0).Name, index, pos));
}

}  // namespace
