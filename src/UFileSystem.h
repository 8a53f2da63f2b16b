// The checked file-system calls: open, read, write, sync, rename and the rest, each raising
// EInOutError with the mapped message when it fails.
//
// Names are Windows-1251, as the user typed them; they are spelt in the console's character set
// before they reach the file system.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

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

// open(2); throws on failure.
int OpenFile(std::string_view name, int flags, mode_t mode = 0666);
// open(2) that returns -1 with errno set instead of throwing.
int TryOpenFile(std::string_view name, int flags, mode_t mode = 0666);
void CloseFile(int fd);
std::uint64_t FileSize(int fd);
// Reads up to `size` bytes at `offset`; fewer only at the end of the file.
std::size_t ReadFileAt(int fd, void* data, std::size_t size, std::uint64_t offset);
// Writes all `size` bytes at `offset`; a write that makes no progress is "Disk full".
void WriteFileAt(int fd, const void* data, std::size_t size, std::uint64_t offset);
void SyncFile(int fd);
// True when `name` refers to an existing file that is not a directory.
bool FileExists(std::string_view name);
// True when both names refer to one existing file (the same device and inode).
bool IsSameFile(std::string_view first, std::string_view second);
// unlink(2) for clean-up on a failure path: whether it worked changes nothing.
void RemoveFileQuietly(std::string_view name) noexcept;
// Gives the file `to` the permission bits of the file `from`.
void CopyFileMode(int from, int to);
// rename(2): atomically puts `from` in the place of `to`.
void RenameFile(std::string_view from, std::string_view to);
// Makes a rename in the current directory durable.
void SyncCurrentDirectory();
