#include "UFileSystem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "UCharset.h"
#include "UErrors.h"

namespace {

// False when no file has the name; any other failure to tell raises.
bool StatName(const TPath& path, struct stat& info) {
  if (::stat(path.Os.c_str(), &info) == 0) return true;
  if (errno != ENOENT) RaiseOsErrorFor(path.Os);
  return false;
}

TFileKind KindOf(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return TFileKind::Regular;
  if (S_ISDIR(info.st_mode)) return TFileKind::Directory;
  if (S_ISFIFO(info.st_mode)) return TFileKind::Fifo;
  return TFileKind::Other;
}

// Descriptors written since their last sync; a handful at most.
std::vector<int> gUnsynced;

void ForgetUnsynced(int fd) {
  gUnsynced.erase(std::remove(gUnsynced.begin(), gUnsynced.end(), fd), gUnsynced.end());
}

// Entries of a folder in the byte order of their names, so that a walk is the same every time.
int CompareNames(const FTSENT** a, const FTSENT** b) {
  return std::strcmp((*a)->fts_name, (*b)->fts_name);
}

// Forgets all the program knows of a descriptor that is being closed.
void ForgetClosed(int fd) {
  ForgetUnsynced(fd);
  ForgetDescriptor(fd);
}

}  // namespace

TPath TypedPath(std::string_view cp1251) {
  if (cp1251.find('\0') != std::string_view::npos) throw EInOutError(kErrInvalidFilename);
  return TPath(ToConsoleCharset(cp1251));
}

TPath ArgumentPath(std::string_view argument) { return TPath(std::string(argument)); }

int TryOpenFile(const TPath& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.Os.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  NameDescriptor(fd, path.Os);
  return fd;
}

int OpenFile(const TPath& path, int flags, mode_t mode) {
  const int fd = TryOpenFile(path, flags, mode);
  if (fd < 0) RaiseOsErrorFor(path.Os);
  return fd;
}

int OpenSeekableFile(const TPath& path, int flags) {
  TFdGuard guard(OpenFile(path, flags | O_NONBLOCK));
  struct stat info;
  if (::fstat(guard.Fd, &info) != 0) RaiseOsErrorOn(guard.Fd);
  if (S_ISFIFO(info.st_mode)) throw FileError(EInOutError(kErrAccessDenied), path.Os);
  const int status = ::fcntl(guard.Fd, F_GETFL);
  if (status < 0 || ::fcntl(guard.Fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    RaiseOsErrorOn(guard.Fd);
  }
  const int fd = guard.Fd;
  guard.Fd = -1;
  return fd;
}

TFdGuard::~TFdGuard() {
  if (Fd < 0) return;
  ForgetClosed(Fd);
  ::close(Fd);
}

void CloseFile(TFdGuard& guard) {
  const int fd = guard.Fd;
  guard.Fd = -1;
  CloseFile(fd);
}

void CloseFile(int fd) {
  const std::string name = DescriptorName(fd);
  if (const int err = TryCloseFile(fd)) throw FileError(OsError(err), name);
}

int TryCloseFile(int fd) {
  ForgetClosed(fd);
  return ::close(fd) != 0 && errno != EINTR ? errno : 0;
}

std::uint64_t FileSize(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) RaiseOsErrorOn(fd);
  return static_cast<std::uint64_t>(info.st_size);
}

std::size_t ReadFileAt(int fd, void* data, std::size_t size, std::uint64_t offset) {
  auto* bytes = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      RaiseOsErrorOn(fd);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void CutFile(int fd, std::uint64_t length) {
  if (::ftruncate(fd, static_cast<off_t>(length)) != 0) RaiseOsErrorOn(fd);
}

void WriteFileAt(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      RaiseOsErrorOn(fd);
    }
    if (put == 0) throw FileError(EInOutError(kErrDiskFull), DescriptorName(fd));
    done += static_cast<std::size_t>(put);
  }
}

void SyncFile(int fd) {
  // EINVAL: a device (or a file system) that has nothing to sync; the write went where it goes.
  if (::fsync(fd) != 0 && errno != EINVAL) RaiseOsErrorOn(fd);
  ForgetUnsynced(fd);
}

void NoteUnsyncedWrite(int fd) {
  if (std::find(gUnsynced.begin(), gUnsynced.end(), fd) == gUnsynced.end()) {
    gUnsynced.push_back(fd);
  }
}

bool IsUnsynced(int fd) {
  return std::find(gUnsynced.begin(), gUnsynced.end(), fd) != gUnsynced.end();
}

void SyncIfUnsynced(int fd) {
  if (IsUnsynced(fd)) SyncFile(fd);
}

int TrySyncIfUnsynced(int fd) {
  if (!IsUnsynced(fd)) return 0;
  ForgetUnsynced(fd);
  return ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
}

std::string DirectoryOf(const std::string& os_path) {
  const std::size_t slash = os_path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : os_path.substr(0, slash);
}

int TrySyncDirectory(const std::string& os_directory) {
  const int fd = ::open(os_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int synced = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  const int closed = TryCloseFile(fd);
  return synced != 0 ? synced : closed;
}

void SyncDirectoryOf(const TPath& path) {
  // A name that cannot be made durable is the file's failure, not its directory's.
  if (const int err = TrySyncDirectory(DirectoryOf(path.Os)))
    throw FileError(OsError(err), path.Os);
}

void SyncUnsyncedWrites() {
  while (!gUnsynced.empty()) SyncFile(gUnsynced.back());
}

TFileKind FileKindOf(const TPath& path) {
  struct stat info;
  if (!StatName(path, info)) return TFileKind::Missing;
  return KindOf(info);
}

TFileKind FileKindOfOpen(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) RaiseOsErrorOn(fd);
  return KindOf(info);
}

bool FileExists(const TPath& path) {
  const TFileKind kind = FileKindOf(path);
  return kind != TFileKind::Missing && kind != TFileKind::Directory;
}

bool IsSameFile(const TPath& first, const TPath& second) {
  struct stat a, b;
  return StatName(first, a) && StatName(second, b) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool FileIdOf(const TPath& path, dev_t& device, ino_t& inode) {
  struct stat info;
  if (!StatName(path, info)) return false;
  device = info.st_dev;
  inode = info.st_ino;
  return true;
}

void FileIdOfOpen(int fd, dev_t& device, ino_t& inode) {
  struct stat info;
  if (::fstat(fd, &info) != 0) RaiseOsErrorOn(fd);
  device = info.st_dev;
  inode = info.st_ino;
}

bool IsNameFree(const TPath& path) {
  struct stat info;
  if (::lstat(path.Os.c_str(), &info) == 0) return false;
  if (errno != ENOENT) RaiseOsErrorFor(path.Os);
  return true;
}

bool NameRefersTo(const TPath& path, int fd) {
  struct stat open_file, named;
  if (::fstat(fd, &open_file) != 0) RaiseOsErrorOn(fd);
  return StatName(path, named) && named.st_dev == open_file.st_dev &&
         named.st_ino == open_file.st_ino;
}

void LockFile(int fd, bool exclusive) {
  while (::flock(fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
    if (errno != EINTR) RaiseOsErrorOn(fd);
  }
}

bool LockFileIfKept(int fd) {
  while (::flock(fd, LOCK_SH) != 0) {
    if (errno == ENOLCK || errno == EOPNOTSUPP) return false;
    if (errno != EINTR) RaiseOsErrorOn(fd);
  }
  return true;
}

void UnlockFile(int fd) {
  if (::flock(fd, LOCK_UN) != 0) RaiseOsErrorOn(fd);
}

TTreeWalk::~TTreeWalk() {
  // Only an error unwinds to here with the walk open; it is the error that is reported.
  if (Tree != nullptr) ::fts_close(Tree);
}

void OpenTree(TTreeWalk& walk, const TPath& root, bool oneFileSystem) {
  walk.Root = root.Os;
  char* roots[] = {walk.Root.data(), nullptr};
  // FTS_NOSTAT: an entry that is no folder is left unstated (FTS_NSOK) where the folder's
  // listing tells its type, so that a file is stated once, by TryStatEntry, not twice.
  const int options = FTS_PHYSICAL | FTS_COMFOLLOW | FTS_NOSTAT | (oneFileSystem ? FTS_XDEV : 0);
  walk.Tree = ::fts_open(roots, options, CompareNames);
  if (walk.Tree == nullptr) RaiseOsErrorFor(walk.Root);
}

FTSENT* ReadTree(TTreeWalk& walk, int& error) {
  errno = 0;
  FTSENT* entry = ::fts_read(walk.Tree);
  error = entry == nullptr ? errno : 0;
  return entry;
}

int EnteringErrorOf(const FTSENT* folder) {
  // fts marks a folder it cannot change into, and keeps no errno for it. The walk is still in
  // the folder's parent, where the folder's search permission tells why.
  if ((folder->fts_flags & FTS_DONTCHDIR) == 0) return 0;
  return ::faccessat(AT_FDCWD, folder->fts_accpath, X_OK, AT_EACCESS) != 0 ? errno : EACCES;
}

void SkipTree(TTreeWalk& walk, FTSENT* entry) {
  if (::fts_set(walk.Tree, entry, FTS_SKIP) != 0) RaiseOsErrorFor(walk.Root);
}

void CloseTree(TTreeWalk& walk) {
  FTS* tree = walk.Tree;
  walk.Tree = nullptr;
  if (::fts_close(tree) != 0) RaiseOsErrorFor(walk.Root);
}

int TryStatEntry(const FTSENT* entry, struct statx& status) {
  constexpr unsigned kWanted = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_BTIME;
  return ::statx(AT_FDCWD, entry->fts_accpath, AT_SYMLINK_NOFOLLOW, kWanted, &status) == 0 ? 0
                                                                                           : errno;
}
