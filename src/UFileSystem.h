// The checked file-system calls: open, read, write, sync, lock and the rest, each raising
// EInOutError with the mapped message, against the file it was called on, when it fails. A
// descriptor opened here is named after its path until it is closed.
//
// Files are named by TPath, the bytes the system calls get. A name typed in the dialogue is
// Windows-1251 and is spelt in the console's character set first (TypedPath); a name from the
// command line is spelt for the file system already and reaches it byte for byte
// (ArgumentPath). The two are different functions so that a name is never spelt twice.
//
// Writes that the program has not yet synced are remembered, so that they can be made durable
// before the program waits for a person: the console calls SyncUnsyncedWrites() before it
// blocks, which lets piped input run many writes per sync.
#pragma once

#include <fts.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

// Closes a descriptor that an error unwinds past; the checked way to close is CloseFile().
struct TFdGuard {
  explicit TFdGuard(int fd = -1) : Fd(fd) {}
  TFdGuard(const TFdGuard&) = delete;
  TFdGuard& operator=(const TFdGuard&) = delete;
  ~TFdGuard();
  int Fd;
};
// Closes the guarded descriptor, checked, and leaves the guard empty.
void CloseFile(TFdGuard& guard);

// A file's name as the system calls take it. Empty: no file (the console, where an operation
// allows it).
struct TPath {
  TPath() = default;
  explicit TPath(std::string os) : Os(std::move(os)) {}
  bool IsEmpty() const { return Os.empty(); }
  std::string Os;
};
// The path of a name typed in the dialogue (Windows-1251), as the file system spells it; a NUL
// byte, which would cut it short, is "Invalid filename".
TPath TypedPath(std::string_view cp1251);
// The path of a name given on the command line: its bytes as they stand, in every locale.
TPath ArgumentPath(std::string_view argument);

// open(2); throws on failure.
int OpenFile(const TPath& path, int flags, mode_t mode = 0666);
// open(2) that returns -1 with errno set instead of throwing.
int TryOpenFile(const TPath& path, int flags, mode_t mode = 0666);
// Opens a file that is read and written at chosen offsets: without waiting (a FIFO would block
// the open, or a read, for good) and refusing a FIFO with "File access denied".
int OpenSeekableFile(const TPath& path, int flags);
// close(2), checked. Callers sync first what must be durable.
void CloseFile(int fd);
// close(2) that returns the errno of a failure (0 when it worked) instead of raising.
int TryCloseFile(int fd);
std::uint64_t FileSize(int fd);
// Reads up to `size` bytes at `offset`; fewer only at the end of the file.
std::size_t ReadFileAt(int fd, void* data, std::size_t size, std::uint64_t offset);
// Writes all `size` bytes at `offset`; a write that makes no progress is "Disk full".
void WriteFileAt(int fd, const void* data, std::size_t size, std::uint64_t offset);
// Cuts the file to `length` bytes (ftruncate); raises on failure.
void CutFile(int fd, std::uint64_t length);
// fsync(2); the file then has no unsynced writes.
void SyncFile(int fd);

// Remembers that `fd` has writes not yet synced.
void NoteUnsyncedWrite(int fd);
// True when `fd` has writes not yet synced.
bool IsUnsynced(int fd);
// Syncs `fd` if it has unsynced writes.
void SyncIfUnsynced(int fd);
// SyncIfUnsynced that returns the errno of a failure (0 when it worked) instead of raising.
int TrySyncIfUnsynced(int fd);
// Syncs every file with unsynced writes; raises the first failure.
void SyncUnsyncedWrites();

// The directory part of a path in the file system's spelling ("." for a plain name).
std::string DirectoryOf(const std::string& os_path);
// Makes the names in a directory (file-system spelling) durable: a created or renamed file.
// Returns the errno of a failure, 0 when it worked.
int TrySyncDirectory(const std::string& os_directory);
// Makes the name of the file `path` durable in its directory.
void SyncDirectoryOf(const TPath& path);

// What a name refers to, its links followed.
enum class TFileKind { Missing, Regular, Directory, Fifo, Other };
// The kind of file `path` refers to: Missing only when it does not exist (ENOENT); any other
// failure to tell (EACCES, EIO, ...) raises.
TFileKind FileKindOf(const TPath& path);
// The kind of the open file `fd`.
TFileKind FileKindOfOpen(int fd);
// True when `path` refers to an existing file that is not a directory; raises as FileKindOf.
bool FileExists(const TPath& path);
// True when both names refer to one existing file (the same device and inode); raises when
// it cannot tell.
bool IsSameFile(const TPath& first, const TPath& second);
// The device and inode of the file `path` names, its links followed: false when no file has
// the name; any other failure to tell raises.
bool FileIdOf(const TPath& path, dev_t& device, ino_t& inode);
// The device and inode of the open file `fd`.
void FileIdOfOpen(int fd, dev_t& device, ino_t& inode);
// True when nothing has the name, not even a link to nothing; any failure to tell but ENOENT
// raises.
bool IsNameFree(const TPath& path);
// True when `name` still refers to the open file: false once the file was replaced or removed;
// raises when it cannot tell.
bool NameRefersTo(const TPath& path, int fd);

// Takes an advisory lock on the whole open file (flock), waiting for other holders.
void LockFile(int fd, bool exclusive);
// Takes the shared lock as LockFile does; false, with no lock taken, where the file system keeps
// no locks (ENOLCK, EOPNOTSUPP: NFS without its lock daemon), as no writer can lock it either.
bool LockFileIfKept(int fd);
void UnlockFile(int fd);

// A folder's tree walked with fts(3): in bounded descriptors, without recursion on the stack,
// and with a folder met again below itself (a loop, a bind mount) reported as FTS_DC instead of
// entered. Links are not followed, but for the root. A folder's entries come in the byte order
// of their names, each folder before what it holds. An entry that is no folder may come
// unstated (FTS_NSOK): TryStatEntry tells what it is. The walk changes the working directory
// while it runs; CloseTree goes back.
struct TTreeWalk {
  TTreeWalk() = default;
  TTreeWalk(const TTreeWalk&) = delete;
  TTreeWalk& operator=(const TTreeWalk&) = delete;
  // Ends a walk an error unwinds past.
  ~TTreeWalk();
  FTS* Tree = nullptr;
  std::string Root;  // as named, which the walk's own failures are said against
};
// With `oneFileSystem` the walk does not enter folders on other file systems than the root's.
void OpenTree(TTreeWalk& walk, const TPath& root, bool oneFileSystem);
// The next entry, nullptr after the last or when the walk itself failed and cannot go on: then
// `error` is its errno, else 0.
FTSENT* ReadTree(TTreeWalk& walk, int& error);
// The errno of the walk's failure to enter the folder, which it could list but not change into:
// the names in it are then passed over, or given without a status; 0 when it entered it or has
// not tried. Asked of the folder, or of a name in it, before the walk goes on.
int EnteringErrorOf(const FTSENT* folder);
// Goes on past the folder `entry`, without entering it.
void SkipTree(TTreeWalk& walk, FTSENT* entry);
// Ends the walk, back in the working directory it started in.
void CloseTree(TTreeWalk& walk);
// statx(2) of the entry the walk is at, its links not followed: the size, the times, the
// device and the inode. Returns the errno of a failure, 0 when it worked.
int TryStatEntry(const FTSENT* entry, struct statx& status);
