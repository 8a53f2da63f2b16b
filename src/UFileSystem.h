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

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
// A second descriptor of the open file (dup(2), closed on exec), named as the first; raises on
// failure.
int DuplicateFile(int fd);
// close(2), checked. Callers sync first what must be durable.
void CloseFile(int fd);
// close(2) that returns the errno of a failure (0 when it worked) instead of raising.
int TryCloseFile(int fd);
std::uint64_t FileSize(int fd);
// FileSize that returns the errno of a failure (0 when it worked) instead of raising.
int TryFileSize(int fd, std::uint64_t& size);
// Reads up to `size` bytes at `offset`; fewer only at the end of the file.
std::size_t ReadFileAt(int fd, void* data, std::size_t size, std::uint64_t offset);
// ReadFileAt that returns the errno of a failure (0 when it worked) instead of raising.
int TryReadFileAt(int fd, void* data, std::size_t size, std::uint64_t offset, std::size_t& done);
// Writes all `size` bytes at `offset`; a write that makes no progress is "Disk full".
void WriteFileAt(int fd, const void* data, std::size_t size, std::uint64_t offset);
// Cuts the file to `length` bytes (ftruncate); raises on failure.
void CutFile(int fd, std::uint64_t length);
// fsync(2); the file then has no unsynced writes.
void SyncFile(int fd);
// unlink(2): false when nothing had the name; any other failure raises.
bool RemoveFileIfThere(const TPath& path);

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
// Takes the lock (shared unless `exclusive`) as LockFile does; false, with no lock taken, where
// the file system keeps no locks (ENOLCK, EOPNOTSUPP: NFS without its lock daemon), as no other
// instance can lock it either.
bool LockFileIfKept(int fd, bool exclusive = false);
void UnlockFile(int fd);

// A folder's tree walked in bounded descriptors and without recursion on the stack. A folder's
// entries come in the byte order of their names, each folder before what it holds. Links are
// not followed, but for the root. A folder met again below itself (a loop, a bind mount) is
// given as a loop instead of entered.
//
// A listing that fails is never taken for the end of its folder: the folder is given again,
// unlisted, with the reason, and the names listed before the failure follow, so that a damaged
// directory block costs only the names it held. Every entry comes stated (statx, its links not
// followed but the root's): the size, the times, the device and the inode.
enum class TWalkKind {
  Folder,    // a folder, before what it holds
  File,      // anything else: Status tells what
  Loop,      // a folder met again below itself, not entered
  Unread,    // not stated, or a folder given before not opened or entered (Error): none of it
  Unlisted,  // a folder given before, whose listing failed (Error): the names listed follow
};
struct TTreeEntry {
  TWalkKind Kind = TWalkKind::File;
  int Error = 0;           // of Unread and Unlisted
  std::size_t Level = 0;   // 0 for the root
  std::string Path;        // the root as named, then each name under it
  std::string Name;        // the last name of Path
  struct statx Status {};  // of Folder, File and Loop
};

// A folder the walk is in: its listing, and a stream open on it while it holds one.
struct TWalkFolder {
  DIR* Stream = nullptr;  // closed while the walk is deep below, to bound the descriptors
  dev_t Device = 0;
  ino_t Inode = 0;
  std::size_t PathLength = 0;  // of its path, the start of its entries' paths
  std::vector<std::string> Names;
  std::size_t Next = 0;  // the next of Names to give
};

struct TTreeWalk {
  TTreeWalk() = default;
  TTreeWalk(const TTreeWalk&) = delete;
  TTreeWalk& operator=(const TTreeWalk&) = delete;
  // Closes what a walk an error unwinds past, or one that stopped, still holds.
  ~TTreeWalk();
  std::string Root;  // as named, which the walk's own failures are said against
  bool OneFileSystem = false;
  dev_t Device = 0;  // the root's
  bool Started = false;
  bool Enters = false;               // the entry last given is a folder to list before going on
  TTreeEntry Entry;                  // the entry last given
  std::string Path;                  // of the folder whose entries come next
  std::vector<TWalkFolder> Folders;  // from the root down to the folder being listed
  std::deque<TTreeEntry> Waiting;    // failures found while going on, given before the rest
  int Stopped = 0;                   // the errno of a failure to climb back, which ends the walk
};
// With `oneFileSystem` the walk does not enter folders on other file systems than the root's.
void OpenTree(TTreeWalk& walk, const TPath& root, bool oneFileSystem);
// The next entry, valid until the next call; nullptr after the last or when the walk itself
// failed and cannot go on (it could not climb back to a folder): then `error` is its errno,
// else 0.
const TTreeEntry* ReadTree(TTreeWalk& walk, int& error);
// Goes on past the folder last given, without listing what it holds.
void SkipTree(TTreeWalk& walk);
// A path to the entry the walk last gave, for a call that takes one: its path from the working
// directory, or, where that is too long for the system, a path through the descriptor the walk
// holds on the folder the entry is in.
TPath PathOfEntry(const TTreeWalk& walk, const TTreeEntry& entry);
