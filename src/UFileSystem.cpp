#include "UFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "UCharset.h"
#include "UErrors.h"

namespace {

// The name as the file system spells it. A NUL byte would silently cut the name short.
std::string OsName(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) throw EInOutError(kErrInvalidFilename);
  return ToConsoleCharset(name);
}

bool StatName(std::string_view name, struct stat& info) {
  if (name.find('\0') != std::string_view::npos) return false;
  return ::stat(ToConsoleCharset(name).c_str(), &info) == 0;
}

}  // namespace

int TryOpenFile(std::string_view name, int flags, mode_t mode) {
  const std::string os_name = OsName(name);
  int fd;
  do {
    fd = ::open(os_name.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int OpenFile(std::string_view name, int flags, mode_t mode) {
  const int fd = TryOpenFile(name, flags, mode);
  if (fd < 0) RaiseOsError();
  return fd;
}

TFdGuard::~TFdGuard() {
  if (Fd >= 0) ::close(Fd);
}

void CloseFile(TFdGuard& guard) {
  const int fd = guard.Fd;
  guard.Fd = -1;
  CloseFile(fd);
}

void CloseFile(int fd) {
  if (::close(fd) != 0 && errno != EINTR) RaiseOsError();
}

std::uint64_t FileSize(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) RaiseOsError();
  return static_cast<std::uint64_t>(info.st_size);
}

std::size_t ReadFileAt(int fd, void* data, std::size_t size, std::uint64_t offset) {
  auto* bytes = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      RaiseOsError();
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void WriteFileAt(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      RaiseOsError();
    }
    if (put == 0) throw EInOutError(kErrDiskFull);
    done += static_cast<std::size_t>(put);
  }
}

void SyncFile(int fd) {
  if (::fsync(fd) != 0) RaiseOsError();
}

bool FileExists(std::string_view name) {
  struct stat info;
  return StatName(name, info) && !S_ISDIR(info.st_mode);
}

bool IsSameFile(std::string_view first, std::string_view second) {
  struct stat a, b;
  return StatName(first, a) && StatName(second, b) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void RemoveFileQuietly(std::string_view name) noexcept {
  if (name.find('\0') == std::string_view::npos) ::unlink(ToConsoleCharset(name).c_str());
}

void CopyFileMode(int from, int to) {
  struct stat info;
  if (::fstat(from, &info) != 0 || ::fchmod(to, info.st_mode & 07777) != 0) RaiseOsError();
}

void RenameFile(std::string_view from, std::string_view to) {
  if (::rename(OsName(from).c_str(), OsName(to).c_str()) != 0) RaiseOsError();
}

void SyncCurrentDirectory() {
  const int fd = OpenFile(".", O_RDONLY | O_DIRECTORY);
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    RaiseOsError();
  }
  CloseFile(fd);
}
