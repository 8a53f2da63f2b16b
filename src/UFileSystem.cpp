#include "UFileSystem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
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

int DuplicateFile(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) RaiseOsErrorOn(fd);
  NameDescriptor(copy, DescriptorName(fd));
  return copy;
}

void CloseFile(int fd) {
  const std::string name = DescriptorName(fd);
  if (const int err = TryCloseFile(fd)) throw FileError(OsError(err), name);
}

int TryCloseFile(int fd) {
  ForgetClosed(fd);
  return ::close(fd) != 0 && errno != EINTR ? errno : 0;
}

int TryFileSize(int fd, std::uint64_t& size) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return errno;
  size = static_cast<std::uint64_t>(info.st_size);
  return 0;
}

std::uint64_t FileSize(int fd) {
  std::uint64_t size = 0;
  if (const int err = TryFileSize(fd, size)) {
    errno = err;
    RaiseOsErrorOn(fd);
  }
  return size;
}

int TryReadFileAt(int fd, void* data, std::size_t size, std::uint64_t offset, std::size_t& done) {
  auto* bytes = static_cast<char*>(data);
  done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return 0;
}

std::size_t ReadFileAt(int fd, void* data, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  if (const int err = TryReadFileAt(fd, data, size, offset, done)) {
    errno = err;
    RaiseOsErrorOn(fd);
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

bool RemoveFileIfThere(const TPath& path) {
  if (::unlink(path.Os.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  RaiseOsErrorFor(path.Os);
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

bool LockFileIfKept(int fd, bool exclusive) {
  while (::flock(fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
    if (errno == ENOLCK || errno == EOPNOTSUPP) return false;
    if (errno != EINTR) RaiseOsErrorOn(fd);
  }
  return true;
}

void UnlockFile(int fd) {
  if (::flock(fd, LOCK_UN) != 0) RaiseOsErrorOn(fd);
}

namespace {

constexpr unsigned kWantedStatus = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_BTIME;
// The folders a walk holds open at most: the deepest ones. Above them it climbs back by "..".
constexpr std::size_t kHeldFolders = 16;

dev_t DeviceOf(const struct statx& status) {
  return makedev(status.stx_dev_major, status.stx_dev_minor);
}

// Opens `name` in the folder `at` as a stream on a folder, checked to be the one stated as
// `device` and `inode` (a folder swapped for another since is no such file); the errno of a
// failure, 0 when it worked.
int OpenStream(int at, const char* name, int flags, dev_t device, ino_t inode, DIR*& stream) {
  int fd;
  do {
    fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  struct stat info;
  int error = ::fstat(fd, &info) != 0 ? errno : 0;
  if (error == 0 && (info.st_dev != device || info.st_ino != inode)) error = ENOENT;
  if (error == 0 && (stream = ::fdopendir(fd)) == nullptr) error = errno;
  // The failure before is the one said; this close cannot change it.
  if (error != 0) ::close(fd);
  return error;
}

// Closes the folder's stream, if it has one; the errno of a failure, 0 when it worked.
int CloseStream(TWalkFolder& folder) {
  DIR* stream = folder.Stream;
  folder.Stream = nullptr;
  return stream != nullptr && ::closedir(stream) != 0 && errno != EINTR ? errno : 0;
}

// Reads the names in the folder but "." and "..", and sorts them in byte order, so that a walk
// is the same every time. A failed read is told from the folder's end by errno, which readdir
// leaves alone at the end: its errno, with the names read before it; 0 when all were read.
int ListFolder(DIR* stream, std::vector<std::string>& names) {
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  std::sort(names.begin(), names.end());
  return error;
}

// A failure of the folder at `path`, given before the walk goes on.
void Wait(TTreeWalk& walk, TWalkKind kind, const std::string& path, std::size_t level, int error) {
  TTreeEntry failure;
  failure.Kind = kind;
  failure.Error = error;
  failure.Level = level;
  failure.Path = path;
  failure.Name = path.substr(path.rfind('/') + 1);
  walk.Waiting.push_back(std::move(failure));
}

void StatRoot(TTreeWalk& walk) {
  TTreeEntry& root = walk.Entry;
  root.Path = root.Name = walk.Root;
  // The root is followed if it is a link: it is the folder the user named.
  if (::statx(AT_FDCWD, walk.Root.c_str(), 0, kWantedStatus, &root.Status) != 0) {
    root.Kind = TWalkKind::Unread;
    root.Error = errno;
  } else if (S_ISDIR(root.Status.stx_mode)) {
    root.Kind = TWalkKind::Folder;
    walk.Device = DeviceOf(root.Status);
    walk.Enters = true;
  } else {
    root.Kind = TWalkKind::File;
  }
}

// Holds the folder listed, the deepest: a stream above the deepest ones held is closed.
void HoldFolder(TTreeWalk& walk, TWalkFolder& folder) {
  walk.Path = walk.Entry.Path;
  walk.Folders.push_back(std::move(folder));
  if (walk.Folders.size() <= kHeldFolders) return;
  const std::size_t level = walk.Folders.size() - 1 - kHeldFolders;
  TWalkFolder& above = walk.Folders[level];
  if (const int error = CloseStream(above)) {
    Wait(walk, TWalkKind::Unlisted, walk.Path.substr(0, above.PathLength), level, error);
  }
}

// Lists the folder last given, whose entries then come next; its failure to be opened, listed
// or entered comes first.
void EnterFolder(TTreeWalk& walk) {
  const TTreeEntry& entry = walk.Entry;
  TWalkFolder folder;
  folder.Device = DeviceOf(entry.Status);
  folder.Inode = entry.Status.stx_ino;
  folder.PathLength = entry.Path.size();
  const bool root = walk.Folders.empty();
  const int at = root ? AT_FDCWD : ::dirfd(walk.Folders.back().Stream);
  if (const int error =
          OpenStream(at, root ? entry.Path.c_str() : entry.Name.c_str(), root ? 0 : O_NOFOLLOW,
                     folder.Device, folder.Inode, folder.Stream)) {
    Wait(walk, TWalkKind::Unread, entry.Path, entry.Level, error);
    return;
  }
  const int unlisted = ListFolder(folder.Stream, folder.Names);
  // A folder that may be listed but not searched: nothing in it can be stated.
  if (!folder.Names.empty() && ::faccessat(::dirfd(folder.Stream), ".", X_OK, AT_EACCESS) != 0) {
    Wait(walk, TWalkKind::Unread, entry.Path, entry.Level, errno);
    CloseStream(folder);  // a failure is said already
    return;
  }
  if (unlisted != 0) Wait(walk, TWalkKind::Unlisted, entry.Path, entry.Level, unlisted);
  HoldFolder(walk, folder);
}

bool IsWalkedFolder(const TTreeWalk& walk, const struct statx& status) {
  for (const TWalkFolder& folder : walk.Folders) {
    if (folder.Inode == status.stx_ino && folder.Device == DeviceOf(status)) return true;
  }
  return false;
}

// States the next name of the deepest folder, and gives it.
void GiveNext(TTreeWalk& walk) {
  TWalkFolder& folder = walk.Folders.back();
  TTreeEntry& entry = walk.Entry;
  entry.Name = std::move(folder.Names[folder.Next++]);  // a name is given once
  entry.Level = walk.Folders.size();
  entry.Error = 0;
  entry.Path = walk.Path;
  if (entry.Path.back() != '/') entry.Path += '/';
  entry.Path += entry.Name;
  if (::statx(::dirfd(folder.Stream), entry.Name.c_str(), AT_SYMLINK_NOFOLLOW, kWantedStatus,
              &entry.Status) != 0) {
    entry.Kind = TWalkKind::Unread;
    entry.Error = errno;
  } else if (!S_ISDIR(entry.Status.stx_mode)) {
    entry.Kind = TWalkKind::File;
  } else if (IsWalkedFolder(walk, entry.Status)) {
    entry.Kind = TWalkKind::Loop;
  } else {
    entry.Kind = TWalkKind::Folder;
    walk.Enters = !walk.OneFileSystem || DeviceOf(entry.Status) == walk.Device;
  }
}

// Closes every stream of the walk; a failure is not said, as only a failure stops a walk early.
void CloseFolders(TTreeWalk& walk) {
  for (TWalkFolder& folder : walk.Folders) CloseStream(folder);
  walk.Folders.clear();
}

// Closes the deepest folder, all of whose entries are given, and goes back to the one it is in,
// reopened by ".." if its stream was closed. When that fails the walk stops.
void LeaveFolder(TTreeWalk& walk) {
  const std::size_t level = walk.Folders.size() - 1;
  TWalkFolder& done = walk.Folders.back();
  if (level > 0) {
    TWalkFolder& above = walk.Folders[level - 1];
    if (above.Stream == nullptr) {
      walk.Stopped = OpenStream(::dirfd(done.Stream), "..", O_NOFOLLOW, above.Device, above.Inode,
                                above.Stream);
    }
  }
  if (const int error = CloseStream(done)) {
    Wait(walk, TWalkKind::Unlisted, walk.Path, level, error);
  }
  walk.Folders.pop_back();
  if (walk.Stopped != 0) CloseFolders(walk);
  if (!walk.Folders.empty()) walk.Path.resize(walk.Folders.back().PathLength);
}

}  // namespace

TTreeWalk::~TTreeWalk() { CloseFolders(*this); }

void OpenTree(TTreeWalk& walk, const TPath& root, bool oneFileSystem) {
  walk.Root = root.Os;
  walk.OneFileSystem = oneFileSystem;
}

const TTreeEntry* ReadTree(TTreeWalk& walk, int& error) {
  error = 0;
  if (!walk.Started) {
    walk.Started = true;
    StatRoot(walk);
    return &walk.Entry;
  }
  if (walk.Enters) {
    walk.Enters = false;
    EnterFolder(walk);
  }
  for (;;) {
    if (!walk.Waiting.empty()) {
      walk.Entry = std::move(walk.Waiting.front());
      walk.Waiting.pop_front();
      return &walk.Entry;
    }
    if (walk.Folders.empty()) {
      error = walk.Stopped;
      return nullptr;
    }
    const TWalkFolder& folder = walk.Folders.back();
    if (folder.Next < folder.Names.size()) {
      GiveNext(walk);
      return &walk.Entry;
    }
    LeaveFolder(walk);
  }
}

void SkipTree(TTreeWalk& walk) { walk.Enters = false; }

TPath PathOfEntry(const TTreeWalk& walk, const TTreeEntry& entry) {
  if (entry.Path.size() < PATH_MAX || walk.Folders.empty() ||
      walk.Folders.back().Stream == nullptr) {
    return TPath(entry.Path);
  }
  // The kernel's link to the open folder: the path stays short however deep the folder lies.
  return TPath("/proc/self/fd/" + std::to_string(::dirfd(walk.Folders.back().Stream)) + "/" +
               entry.Name);
}
