// The loop every command that reads several catalogues goes through, and scan's choice of where
// its records go: run through the real binary in a fresh folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "Harness.h"
#include "UTypes.h"

namespace {

TRunResult RunIn(const TTempDir& dir, std::vector<std::string> arguments) {
  TRunOptions options;
  options.Arguments = std::move(arguments);
  return RunVestilon(dir.Root, "", options);
}

void SetModified(const std::string& path, int day, int month, int year) {
  std::tm noon{};
  noon.tm_mday = day;
  noon.tm_mon = month - 1;
  noon.tm_year = year - 1900;
  noon.tm_hour = 12;
  noon.tm_isdst = -1;
  const timespec times[2] = {{std::mktime(&noon), 0}, {std::mktime(&noon), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Each catalogue is read on its own: what one holds, a count, a tail of zeros, the sums, never
// carries over to the next, also past one that cannot be opened between them.
TEST(CatalogueOperands, EachIsReadAfreshPastOneThatFails) {
  TTempDir dir;
  const std::string a =
      RecordBytes("a", "txt", 1, 2, 2003, 1) + RecordBytes("b", "txt", 1, 2, 2003, 2);
  const std::string b = RecordBytes("c", "dat", 3, 4, 2005, 7);
  dir.Write("a.dat", a + std::string(kRecordSize, '\0') + "torn");
  dir.Write("b.dat", b);
  const std::string missing = "vestilon: missing.dat: No such file or directory\n";
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string out;
  } cases[] = {
      {{"list", "a.dat", "missing.dat", "b.dat"},
       1,
       "a.dat:  1) a.txt       01.02.2003     1  b\n"
       "a.dat:  2) b.txt       01.02.2003     2  b\n"
       "b.dat:  1) c.dat       03.04.2005     7  b\n"},
      {{"find", "-c", "*", "a.dat", "missing.dat", "b.dat"}, 2, "a.dat:2\nb.dat:1\n"},
      {{"check", "a.dat", "missing.dat", "b.dat"},
       2,
       "a.dat: record 3 at byte 40: all zero, as a power cut can leave an append\n"
       "a.dat: the last 4 bytes, at byte 60, are no whole record\n"},
      {{"summary", "a.dat", "missing.dat", "b.dat"},
       1,
       "a.dat: 2 records, 3 bytes, 01.02.2003 to 01.02.2003, 2 distinct names\n"
       "  txt: 2 records, 3 bytes\n"
       "b.dat: 1 record, 7 bytes, 03.04.2005 to 03.04.2005, 1 distinct name\n"
       "  dat: 1 record, 7 bytes\n"
       "total: 3 records, 10 bytes, 01.02.2003 to 03.04.2005, 3 distinct names\n"
       "  dat: 1 record, 7 bytes\n"
       "  txt: 2 records, 3 bytes\n"},
  };
  for (const auto& c : cases) {
    const TRunResult run = RunIn(dir, c.arguments);
    EXPECT_EQ(run.Status, c.status) << c.arguments[0];
    EXPECT_EQ(run.Out, c.out) << c.arguments[0];
    EXPECT_EQ(run.Err, missing) << c.arguments[0];
  }
}

// scan chooses once where its records go, by what the catalogue's name is and what was asked:
// a name free or a link to nothing is made, --append makes a missing catalogue too, --update
// makes one where there is none to update, and an existing one is refused without either.
TEST(ScanTarget, IsChosenByTheNameAndTheOptions) {
  const std::string record = RecordBytes("a", "txt", 1, 2, 2003, 1);
  const std::string made = "vestilon: scan: 1 recorded, 0 skipped\n";
  const std::string refused =
      "vestilon: kat.dat: the catalogue exists; --append adds the files to it, --update brings "
      "it up to date\n";
  const std::string old = RecordBytes("old", "txt", 1, 1, 2001, 5);
  const struct {
    const char* what;
    std::vector<std::string> options;
    bool link;    // kat.dat a link to target.dat, which does not exist
    bool exists;  // kat.dat holds `old`
    int status;
    std::string err;
    std::string catalogue;  // what target.dat, or kat.dat, holds afterwards
  } cases[] = {
      {"a free name", {}, false, false, 0, made, record},
      {"a free name, --update", {"--update"}, false, false, 0, made, record},
      {"a free name, --append", {"--append"}, false, false, 0, made, record},
      {"a link to nothing", {}, true, false, 0, made, record},
      {"a link to nothing, --update", {"--update"}, true, false, 0, made, record},
      {"a link to nothing, --append", {"--append"}, true, false, 0, made, record},
      {"an existing catalogue", {}, false, true, 1, refused, old},
      {"an existing catalogue, --append", {"--append"}, false, true, 0, made, old + record},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    ASSERT_EQ(::mkdir(dir.Path("disk").c_str(), 0755), 0);
    dir.Write("disk/a.txt", "x");
    SetModified(dir.Path("disk/a.txt"), 1, 2, 2003);
    if (c.link) {
      ASSERT_EQ(::symlink("target.dat", dir.Path("kat.dat").c_str()), 0);
    }
    if (c.exists) dir.Write("kat.dat", old);
    std::vector<std::string> arguments = {"scan"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.insert(arguments.end(), {"disk", "kat.dat"});
    const TRunResult run = RunIn(dir, arguments);
    EXPECT_EQ(run.Status, c.status) << c.what;
    EXPECT_EQ(run.Err, c.err) << c.what;
    EXPECT_EQ(dir.Read(c.link ? "target.dat" : "kat.dat"), c.catalogue) << c.what;
  }
}

}  // namespace
