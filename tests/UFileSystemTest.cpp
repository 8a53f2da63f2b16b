#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Harness.h"
#include "UFileSystem.h"

namespace {

TEST(Files, ExistenceTreatsDirectoriesAsMissing) {
  TTempDir dir;
  dir.Write("file", "x");
  ASSERT_EQ(::mkdir(dir.Path("sub").c_str(), 0755), 0);
  EXPECT_TRUE(FileExists(dir.Path("file")));
  EXPECT_FALSE(FileExists(dir.Path("sub")));
  EXPECT_FALSE(FileExists(dir.Path("none")));
  EXPECT_FALSE(FileExists(std::string("fi\0le", 5)));
  EXPECT_TRUE(IsSameFile(dir.Path("file"), dir.Root + "/./file"));
  EXPECT_FALSE(IsSameFile(dir.Path("file"), dir.Path("none")));
}

}  // namespace
