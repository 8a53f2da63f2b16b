#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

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

}  // namespace
