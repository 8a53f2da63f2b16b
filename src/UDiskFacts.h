// The facts of the disk a scan reads, kept with its catalogue: the file system's label, UUID (or
// serial) and type, its total and free space, and when it was scanned. They are read with
// libblkid (loaded when first needed) from a block device or an image file, and for a mounted
// folder from what the system shows any user: the mount in /proc/self/mountinfo, the links of
// /dev/disk/by-label and by-uuid, libblkid's cache, statvfs. A fact that cannot be learnt is
// left empty (a folder on tmpfs or overlay has no label nor UUID): reading them never fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TDiskFacts {
  std::string Label;  // as the file system keeps it (an ISO's volume id); "" where none
  std::string Uuid;   // or serial ("34D9-AA76" of FAT, an ISO's creation time); "" where none
  std::string Type;   // "ext4", "vfat", "iso9660", "tmpfs"; "" where unknown
  bool HasTotal = false;
  std::uint64_t TotalBytes = 0;  // of the file system, or of the image or device
  bool HasFree = false;
  std::uint64_t FreeBytes = 0;  // available to a user without rights
  std::int64_t ScannedAt = 0;   // seconds since 1970-01-01 00:00 UTC
};
bool operator==(const TDiskFacts& a, const TDiskFacts& b);

// One line of /proc/self/mountinfo: the device's numbers, the mount point, type and source.
struct TMountLine {
  unsigned Major = 0;
  unsigned Minor = 0;
  std::string MountPoint;  // with mountinfo's octal escapes (\040 for a blank) undone
  std::string Type;        // "ext4", or "fuse.sshfs" as "fuse.sshfs"
  std::string Source;      // "/dev/sda1", "tmpfs", "overlay", ...
};
// Reads one line of mountinfo (without its line end); false for a line of another shape.
bool ParseMountLine(std::string_view line, TMountLine& mount);
// A name of /dev/disk/by-label with udev's escapes (\x20 for a blank) undone.
std::string UnescapeUdevName(std::string_view name);

// The facts libblkid's probe finds in the block device or image file `path`: label, UUID and
// type where it knows the file system, the total the device's or image's size. False (the
// facts as they were) where libblkid is not installed or the file cannot be opened.
bool ProbeDiskFacts(const char* path, TDiskFacts& facts);
// The facts of the disk the folder `folder` is on, as far as the system shows them.
void FolderDiskFacts(const char* folder, TDiskFacts& facts);
// The facts of what a scan reads, `root` as it was named: a folder's disk, an image's or a
// device's own file system; nothing of other files (a FIFO, which a probe would drain). The
// time of the scan is SOURCE_DATE_EPOCH's where it is set, as reproducible files take it, else
// now.
void ReadDiskFacts(const std::string& root, TDiskFacts& facts);
