#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Harness.h"
#include "UErrors.h"
#include "UFileSystem.h"

namespace {

TEST(Files, ExistenceTreatsDirectoriesAsMissing) {
  TTempDir dir;
  dir.Write("file", "x");
  ASSERT_EQ(::mkdir(dir.Path("sub").c_str(), 0755), 0);
  EXPECT_TRUE(FileExists(TypedPath(dir.Path("file"))));
  EXPECT_FALSE(FileExists(TypedPath(dir.Path("sub"))));
  EXPECT_FALSE(FileExists(TypedPath(dir.Path("none"))));
  // A name the file system cannot be given is no answer of "no such file".
  EXPECT_THROW(FileExists(TypedPath(std::string("fi\0le", 5))), EInOutError);
  EXPECT_EQ(FileKindOf(TypedPath(dir.Path("sub"))), TFileKind::Directory);
  EXPECT_EQ(FileKindOf(TypedPath(dir.Path("none"))), TFileKind::Missing);
  ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  EXPECT_EQ(FileKindOf(TypedPath(dir.Path("fifo"))), TFileKind::Fifo);
  EXPECT_EQ(FileKindOf(TypedPath("/dev/null")), TFileKind::Other);
  EXPECT_TRUE(IsSameFile(TypedPath(dir.Path("file")), TypedPath(dir.Root + "/./file")));
  EXPECT_FALSE(IsSameFile(TypedPath(dir.Path("file")), TypedPath(dir.Path("none"))));
}

// A check that fails for another reason than absence is an error, never a "no": a name whose
// directory may not be searched could name an existing catalogue.
TEST(Files, ACheckThatCannotTellRaises) {
  TTempDir dir;
  EXPECT_FALSE(FileExists(TypedPath(dir.Path("file/x"))));  // ENOENT: there is no "file" yet
  dir.Write("file", "x");                                   // now ENOTDIR
  try {
    FileExists(TypedPath(dir.Path("file/x")));
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.Code, kErrInvalidFilename);
  }
  try {
    FileExists(TypedPath(std::string(5000, 'n')));
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.Code, kErrInvalidFilename);  // ENAMETOOLONG
  }
}

// Writes not yet synced are remembered per descriptor until they are synced or closed.
TEST(Files, UnsyncedWritesAreRememberedUntilSyncedOrClosed) {
  TTempDir dir;
  const int first = OpenFile(TypedPath(dir.Path("f")), O_RDWR | O_CREAT);
  const int second = OpenFile(TypedPath(dir.Path("g")), O_RDWR | O_CREAT);
  WriteFileAt(first, "abc", 3, 0);
  NoteUnsyncedWrite(first);
  NoteUnsyncedWrite(second);
  EXPECT_TRUE(IsUnsynced(first));
  SyncIfUnsynced(first);
  EXPECT_FALSE(IsUnsynced(first));
  EXPECT_TRUE(IsUnsynced(second));
  NoteUnsyncedWrite(first);
  SyncUnsyncedWrites();
  EXPECT_FALSE(IsUnsynced(first));
  EXPECT_FALSE(IsUnsynced(second));
  NoteUnsyncedWrite(second);
  CloseFile(second);
  EXPECT_FALSE(IsUnsynced(second));  // a closed descriptor's number may be anyone's next
  CloseFile(first);
  EXPECT_EQ(dir.Read("f"), "abc");
}

// Locks exclude each other across open file descriptions, as across instances.
TEST(Files, AnExclusiveLockExcludesAnother) {
  TTempDir dir;
  dir.Write("kat.dat", "");
  const int first = OpenSeekableFile(TypedPath(dir.Path("kat.dat")), O_RDWR);
  const int second = OpenSeekableFile(TypedPath(dir.Path("kat.dat")), O_RDWR);
  LockFile(first, true);
  EXPECT_NE(::flock(second, LOCK_SH | LOCK_NB), 0);
  EXPECT_EQ(errno, EWOULDBLOCK);
  UnlockFile(first);
  EXPECT_EQ(::flock(second, LOCK_SH | LOCK_NB), 0);
  EXPECT_TRUE(NameRefersTo(TypedPath(dir.Path("kat.dat")), first));
  dir.Write("other", "");
  ASSERT_EQ(::rename(dir.Path("other").c_str(), dir.Path("kat.dat").c_str()), 0);
  EXPECT_FALSE(NameRefersTo(TypedPath(dir.Path("kat.dat")), first));
  CloseFile(first);
  CloseFile(second);
}

// A catalogue needs random access: a FIFO is refused at once instead of blocking for good.
TEST(Files, AFifoIsRefusedAsASeekableFile) {
  TTempDir dir;
  ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  try {
    OpenSeekableFile(TypedPath(dir.Path("fifo")), O_RDWR);
    ADD_FAILURE() << "opened";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.Code, kErrAccessDenied);
  }
}

// The descriptors the process holds.
int OpenDescriptors() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// A walk far deeper than the folders it holds open climbs back through those it closed, and
// still gives every entry once, in order: each folder before what it holds, the names of a
// folder in byte order, a link not followed.
TEST(TreeWalk, GivesEveryEntryInOrderDeeperThanItsDescriptors) {
  TTempDir dir;
  const int depth = 40;
  std::vector<std::string> expected = {"tree"};
  std::vector<std::string> after;  // what comes after each level's folder, deepest first
  std::string path = "tree";
  ASSERT_EQ(::mkdir(dir.Path(path).c_str(), 0755), 0);
  for (int level = 0; level < depth; ++level) {
    dir.Write(path + "/B.txt", "x");
    dir.Write(path + "/a.txt", "x");
    ASSERT_EQ(::symlink("..", dir.Path(path + "/link").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.Path(path + "/d").c_str(), 0755), 0);
    dir.Write(path + "/z.txt", "x");
    for (const char* name : {"B.txt", "a.txt", "d"}) expected.push_back(path + "/" + name);
    after.push_back(path + "/link");
    after.push_back(path + "/z.txt");
    path += "/d";
  }
  for (std::size_t i = after.size(); i >= 2; i -= 2) {
    expected.push_back(after[i - 2]);
    expected.push_back(after[i - 1]);
  }
  const int before = OpenDescriptors();
  TTreeWalk walk;
  OpenTree(walk, ArgumentPath(dir.Path("tree")), false);
  std::vector<std::string> given;
  int most = 0, error = 0;
  for (const TTreeEntry* entry; (entry = ReadTree(walk, error)) != nullptr;) {
    most = std::max(most, OpenDescriptors() - before);
    given.push_back(entry->Path.substr(dir.Root.size() + 1));
    const bool folder =
        given.back() == "tree" || given.back().substr(given.back().size() - 2) == "/d";
    EXPECT_EQ(entry->Kind, folder ? TWalkKind::Folder : TWalkKind::File) << given.back();
    EXPECT_EQ(entry->Level,
              static_cast<std::size_t>(std::count(given.back().begin(), given.back().end(), '/')));
    if (given.back().substr(given.back().size() - 4) == "link") {
      EXPECT_TRUE(S_ISLNK(entry->Status.stx_mode)) << given.back();
    }
  }
  EXPECT_EQ(error, 0);
  EXPECT_EQ(given, expected);
  EXPECT_LE(most, 16);
  EXPECT_EQ(OpenDescriptors(), before);
}

// SkipTree passes over what the folder holds; a folder that cannot be opened is given again,
// unread, with the reason.
TEST(TreeWalk, SkipsAFolderAndSaysOneThatCannotBeOpened) {
  TTempDir dir;
  for (const char* folder : {"tree", "tree/a", "tree/b"}) {
    ASSERT_EQ(::mkdir(dir.Path(folder).c_str(), 0755), 0);
  }
  dir.Write("tree/a/in.txt", "x");
  dir.Write("tree/b/in.txt", "x");
  ASSERT_EQ(::symlink("a", dir.Path("tree/c").c_str()), 0);
  TTreeWalk walk;
  OpenTree(walk, ArgumentPath(dir.Path("tree")), false);
  std::vector<std::string> given;
  int error = 0;
  for (const TTreeEntry* entry; (entry = ReadTree(walk, error)) != nullptr;) {
    given.push_back(entry->Path.substr(dir.Root.size() + 1) + " " +
                    std::to_string(static_cast<int>(entry->Kind)));
    if (entry->Path == dir.Path("tree/a")) SkipTree(walk);
    // Replaced by a file after it was stated: its opening fails.
    if (entry->Path == dir.Path("tree/b")) {
      ASSERT_EQ(
          std::system(
              ("rm -r '" + dir.Path("tree/b") + "' && : > '" + dir.Path("tree/b") + "'").c_str()),
          0);
    }
  }
  EXPECT_EQ(error, 0);
  const std::string folder = std::to_string(static_cast<int>(TWalkKind::Folder)),
                    file = std::to_string(static_cast<int>(TWalkKind::File)),
                    unread = std::to_string(static_cast<int>(TWalkKind::Unread));
  EXPECT_EQ(given,
            (std::vector<std::string>{"tree " + folder, "tree/a " + folder, "tree/b " + folder,
                                      "tree/b " + unread, "tree/c " + file}));
}

// A walk that cannot climb back to a folder it closed, because the folders below were moved
// away meanwhile, stops with the reason rather than walk another folder's names as that one's,
// and holds no descriptor after.
TEST(TreeWalk, StopsWhenItCannotClimbBackToAFolderItClosed) {
  TTempDir dir;
  std::string path = "tree";
  ASSERT_EQ(::mkdir(dir.Path(path).c_str(), 0755), 0);
  for (int level = 0; level < 20; ++level) {
    path += "/d";
    ASSERT_EQ(::mkdir(dir.Path(path).c_str(), 0755), 0);
  }
  dir.Write(path + "/a.txt", "x");
  dir.Write("tree/z.txt", "x");
  const int before = OpenDescriptors();
  TTreeWalk walk;
  OpenTree(walk, ArgumentPath(dir.Path("tree")), false);
  std::string last;
  int error = 0;
  for (const TTreeEntry* entry; (entry = ReadTree(walk, error)) != nullptr;) {
    last = entry->Path;
    if (entry->Name == "a.txt") {
      ASSERT_EQ(::rename(dir.Path("tree/d/d").c_str(), dir.Path("away").c_str()), 0);
    }
  }
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(last, dir.Path(path + "/a.txt"));
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
