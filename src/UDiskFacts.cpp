#include "UDiskFacts.h"

#include <blkid/blkid.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <vector>

#include "ULibrary.h"

namespace {

#define VESTILON_BLKID_CALLS(X)        \
  X(blkid_new_probe_from_filename)     \
  X(blkid_free_probe)                  \
  X(blkid_probe_enable_superblocks)    \
  X(blkid_probe_set_superblocks_flags) \
  X(blkid_do_safeprobe)                \
  X(blkid_probe_lookup_value)          \
  X(blkid_probe_get_size)              \
  X(blkid_get_cache)                   \
  X(blkid_put_cache)                   \
  X(blkid_get_tag_value)

struct TLibBlkid {
  VESTILON_BLKID_CALLS(VESTILON_POINTER)
};

// libblkid, loaded at its first use (a scan's, once): nullptr where it is not installed.
const TLibBlkid* Blkid() {
  static const TLibBlkid* const loaded =
      VESTILON_LOADER(TLibBlkid, VESTILON_BLKID_CALLS, VESTILON_BLKID_SONAME)();
  return loaded;
}

struct TProbeFree {
  void operator()(blkid_struct_probe* probe) const { Blkid()->blkid_free_probe(probe); }
};

// The probe's value `name`, or "" where it found none.
std::string ProbeValue(const TLibBlkid& blkid, blkid_probe probe, const char* name) {
  const char* value = nullptr;
  std::size_t size = 0;
  if (blkid.blkid_probe_lookup_value(probe, name, &value, &size) != 0 || value == nullptr) {
    return "";
  }
  // The size counts the value's terminating zero.
  return std::string(value, strnlen(value, size));
}

// The field `n` (from 0) of the blank-separated `line`, or false where it has fewer.
bool Field(std::string_view line, std::size_t n, std::string_view& field) {
  std::size_t pos = 0;
  for (std::size_t i = 0;; ++i) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos == line.size()) return false;
    const std::size_t end = std::min(line.find(' ', pos), line.size());
    if (i == n) {
      field = line.substr(pos, end - pos);
      return true;
    }
    pos = end;
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// mountinfo's escapes: a backslash and three octal digits for a blank, tab, newline, backslash.
std::string UnescapeMountField(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && field.size() - i > 3 && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// The mount of the device `device`, the first of its lines (bind mounts of it share its type
// and source); false where mountinfo cannot be read or has none.
bool MountOf(dev_t device, TMountLine& found) {
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    TMountLine mount;
    if (ParseMountLine(line, mount) && mount.Major == major(device) &&
        mount.Minor == minor(device)) {
      found = mount;
      return true;
    }
  }
  return false;
}

// The name of the link in `folder` (/dev/disk/by-label, ...) that leads to the block device
// `device`, udev's escapes undone; "" where none does or the folder is not there.
std::string LinkTo(const char* folder, dev_t device) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder), ::closedir);
  if (!dir) return "";
  while (const dirent* each = ::readdir(dir.get())) {
    if (each->d_name[0] == '.') continue;
    struct stat target;
    if (::fstatat(::dirfd(dir.get()), each->d_name, &target, 0) == 0 && S_ISBLK(target.st_mode) &&
        target.st_rdev == device) {
      return UnescapeUdevName(each->d_name);
    }
  }
  return "";
}

// The tag `tag` of the device `source` in libblkid's cache, which any user may read: kept by
// the last probe with rights, checked again by libblkid where it now can.
std::string CachedTag(const TLibBlkid& blkid, blkid_cache cache, const char* tag,
                      const char* source) {
  char* value = blkid.blkid_get_tag_value(cache, tag, source);
  if (value == nullptr) return "";
  std::string out(value);
  std::free(value);
  return out;
}

// The label and UUID of the block device `source` a folder is mounted from: probed where this
// user may read the device, else from udev's links to it and libblkid's cache.
void DeviceNames(const std::string& source, TDiskFacts& facts) {
  struct stat device;
  if (::stat(source.c_str(), &device) != 0 || !S_ISBLK(device.st_mode)) return;
  TDiskFacts probed;
  if (::access(source.c_str(), R_OK) == 0 && ProbeDiskFacts(source.c_str(), probed)) {
    facts.Label = probed.Label;
    facts.Uuid = probed.Uuid;
    return;
  }
  facts.Label = LinkTo("/dev/disk/by-label", device.st_rdev);
  facts.Uuid = LinkTo("/dev/disk/by-uuid", device.st_rdev);
  const TLibBlkid* blkid = Blkid();
  blkid_cache cache = nullptr;
  if ((!facts.Label.empty() && !facts.Uuid.empty()) || blkid == nullptr ||
      blkid->blkid_get_cache(&cache, nullptr) != 0) {
    return;
  }
  if (facts.Label.empty()) facts.Label = CachedTag(*blkid, cache, "LABEL", source.c_str());
  if (facts.Uuid.empty()) facts.Uuid = CachedTag(*blkid, cache, "UUID", source.c_str());
  blkid->blkid_put_cache(cache);
}

// The time of the scan: SOURCE_DATE_EPOCH's seconds where it holds a number, else now.
std::int64_t ScanTime() {
  const char* fixed = std::getenv("SOURCE_DATE_EPOCH");
  if (fixed != nullptr && *fixed != 0) {
    char* end = nullptr;
    errno = 0;
    const long long seconds = std::strtoll(fixed, &end, 10);
    if (errno == 0 && *end == 0) return seconds;
  }
  timespec now{};
  return ::clock_gettime(CLOCK_REALTIME, &now) == 0 ? now.tv_sec : 0;
}

}  // namespace

bool operator==(const TDiskFacts& a, const TDiskFacts& b) {
  return a.Label == b.Label && a.Uuid == b.Uuid && a.Type == b.Type && a.HasTotal == b.HasTotal &&
         a.TotalBytes == b.TotalBytes && a.HasFree == b.HasFree && a.FreeBytes == b.FreeBytes &&
         a.ScannedAt == b.ScannedAt;
}

// "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw": the optional fields end
// with a lone "-", after which come the type and the source.
bool ParseMountLine(std::string_view line, TMountLine& mount) {
  std::string_view numbers, point, field;
  if (!Field(line, 2, numbers) || !Field(line, 4, point)) return false;
  const std::size_t colon = numbers.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string major_text(numbers.substr(0, colon)), minor_text(numbers.substr(colon + 1));
  char* end = nullptr;
  mount.Major = static_cast<unsigned>(std::strtoul(major_text.c_str(), &end, 10));
  if (major_text.empty() || *end != 0) return false;
  mount.Minor = static_cast<unsigned>(std::strtoul(minor_text.c_str(), &end, 10));
  if (minor_text.empty() || *end != 0) return false;
  std::size_t n = 6;
  while (Field(line, n, field) && field != "-") ++n;
  std::string_view type, source;
  if (!Field(line, n + 1, type) || !Field(line, n + 2, source)) return false;
  mount.MountPoint = UnescapeMountField(point);
  mount.Type = UnescapeMountField(type);
  mount.Source = UnescapeMountField(source);
  return true;
}

std::string UnescapeUdevName(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && name.size() - i > 3 && name[i + 1] == 'x' &&
        HexDigit(name[i + 2]) >= 0 && HexDigit(name[i + 3]) >= 0) {
      out += static_cast<char>(HexDigit(name[i + 2]) * 16 + HexDigit(name[i + 3]));
      i += 3;
    } else {
      out += name[i];
    }
  }
  return out;
}

bool ProbeDiskFacts(const char* path, TDiskFacts& facts) {
  const TLibBlkid* blkid = Blkid();
  if (blkid == nullptr) return false;
  std::unique_ptr<blkid_struct_probe, TProbeFree> probe(blkid->blkid_new_probe_from_filename(path));
  if (!probe) return false;
  const blkid_loff_t size = blkid->blkid_probe_get_size(probe.get());
  if (size >= 0) {
    facts.HasTotal = true;
    facts.TotalBytes = static_cast<std::uint64_t>(size);
  }
  blkid->blkid_probe_enable_superblocks(probe.get(), 1);
  blkid->blkid_probe_set_superblocks_flags(
      probe.get(), BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
  // 1: no file system known; below 0: several at once, or a failed read. Neither is a disk's.
  if (blkid->blkid_do_safeprobe(probe.get()) == 0) {
    facts.Label = ProbeValue(*blkid, probe.get(), "LABEL");
    facts.Uuid = ProbeValue(*blkid, probe.get(), "UUID");
    facts.Type = ProbeValue(*blkid, probe.get(), "TYPE");
  }
  return true;
}

namespace {

// FolderDiskFacts of the folder on the device `device`.
void FolderOnDevice(const char* folder, dev_t device, TDiskFacts& facts) {
  TMountLine mount;
  if (MountOf(device, mount)) {
    facts.Type = mount.Type;
    if (!mount.Source.empty() && mount.Source[0] == '/') DeviceNames(mount.Source, facts);
  }
  struct statvfs space;
  if (::statvfs(folder, &space) == 0) {
    facts.HasTotal = facts.HasFree = true;
    facts.TotalBytes = static_cast<std::uint64_t>(space.f_blocks) * space.f_frsize;
    facts.FreeBytes = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
  }
}

}  // namespace

void FolderDiskFacts(const char* folder, TDiskFacts& facts) {
  struct stat status;
  if (::stat(folder, &status) == 0) FolderOnDevice(folder, status.st_dev, facts);
}

void ReadDiskFacts(const std::string& root, TDiskFacts& facts) {
  facts = TDiskFacts();
  facts.ScannedAt = ScanTime();
  struct stat status;
  if (::stat(root.c_str(), &status) != 0) return;  // the walk says why
  if (S_ISDIR(status.st_mode)) {
    FolderOnDevice(root.c_str(), status.st_dev, facts);
  } else if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) {
    ProbeDiskFacts(root.c_str(), facts);
  }
}
