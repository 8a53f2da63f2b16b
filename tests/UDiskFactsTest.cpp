// The disk's facts: mountinfo's lines, udev's names, libblkid's probe of images made here with
// Debian's tools, and the facts' field in the extension's header, read by this version and by
// the reader of the version before it, which knew no later field.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Harness.h"
#include "UDiskFacts.h"
#include "UExtension.h"

namespace {

std::uint64_t Little(const std::string& bytes, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = size; i-- > 0;)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The header's reader of the version before the disk's facts, as it was: the charset and root
// read, every byte after them up to the check skipped. Returns false where it refused.
bool ReadAsBefore(const std::string& bytes, std::string& charset, std::string& root,
                  std::uint64_t& entries) {
  if (bytes.size() < kMinHeaderLength || bytes.compare(1, 3, "VXT") != 0) return false;
  const std::size_t length = Little(bytes, kHeaderLengthOffset, 4);
  if (length < kMinHeaderLength || length > bytes.size()) return false;
  const std::size_t checked = length - kCheckSize;
  if (Crc32(0, bytes.data(), checked) != Little(bytes, checked, 4)) return false;
  if (Little(bytes, kVersionOffset, 2) != 1 || Little(bytes, kFlagsOffset, 2) != 0) return false;
  entries = Little(bytes, kEntryCountOffset, 8);
  std::size_t pos = kCharsetOffset;
  const std::size_t size = static_cast<unsigned char>(bytes[pos++]);
  if (pos + size + 4 > checked) return false;
  charset = bytes.substr(pos, size);
  pos += size;
  const std::size_t rootSize = Little(bytes, pos, 4);
  pos += 4;
  if (rootSize > checked - pos) return false;
  root = bytes.substr(pos, rootSize);
  return true;  // the bytes up to the check are later versions' fields
}

TDiskFacts SomeDisk() {
  TDiskFacts disk;
  disk.Label = "Фото 2019";
  disk.Uuid = "0d9c5b7e-1111-4222-8333-444455556666";
  disk.Type = "ext4";
  disk.HasTotal = disk.HasFree = true;
  disk.TotalBytes = 8ULL << 40;
  disk.FreeBytes = 123456789;
  disk.ScannedAt = 1766707200;  // 2025-12-26 00:00 UTC
  return disk;
}

TEST(DiskFactsHeader, RoundTripsWithAndWithoutTheFactsAndIsReadByTheReaderBefore) {
  struct TCase {
    const char* Label;
    bool HasDisk;
    TDiskFacts Disk;
    std::vector<std::string> Roots;
  };
  TDiskFacts tmpfs;  // no label nor UUID, an image's total without its free space
  tmpfs.Type = "tmpfs";
  tmpfs.HasTotal = true;
  tmpfs.TotalBytes = 4096;
  tmpfs.ScannedAt = -86400;  // before 1970
  const TCase cases[] = {
      {"no facts, as before", false, {}, {}},
      {"every fact", true, SomeDisk(), {}},
      {"empty label and UUID, no free space", true, tmpfs, {}},
      {"facts after the appended roots", true, SomeDisk(), {"/media/usb", "other"}},
  };
  for (const TCase& c : cases) {
    TExtensionHeader header;
    header.Charset = "UTF-8";
    header.Root = "/mnt/disk";
    header.EntryCount = 7;
    header.BlocksLength = 8;
    header.Roots = c.Roots;
    header.HasDisk = c.HasDisk;
    header.Disk = c.Disk;
    const std::string bytes = EncodeExtensionHeader(header);
    TExtensionHeader read;
    ASSERT_EQ(DecodeExtensionHeader(reinterpret_cast<const unsigned char*>(bytes.data()),
                                    bytes.size(), read),
              "")
        << c.Label;
    EXPECT_EQ(read.HasDisk, c.HasDisk) << c.Label;
    EXPECT_TRUE(read.Disk == c.Disk) << c.Label;
    EXPECT_EQ(read.Roots, c.Roots) << c.Label;
    EXPECT_EQ(read.Root, header.Root) << c.Label;
    // The reader before knew none of the later fields, and reads the rest as it did.
    std::string charset, root;
    std::uint64_t entries = 0;
    EXPECT_TRUE(ReadAsBefore(bytes, charset, root, entries)) << c.Label;
    EXPECT_EQ(charset, "UTF-8") << c.Label;
    EXPECT_EQ(root, "/mnt/disk") << c.Label;
    EXPECT_EQ(entries, 7u) << c.Label;
    // Without the facts, the header is the one the version before wrote: no byte more.
    if (!c.HasDisk && c.Roots.empty()) {
      EXPECT_EQ(bytes.size(), kMinHeaderLength + 5 + 9) << c.Label;
    }
  }
}

// The disk's field as it stands in the header: its kind, length and bytes, byte for byte.
TEST(DiskFactsHeader, IsLaidOutAsTheManualSays) {
  TExtensionHeader header;
  header.Charset = "UTF-8";
  header.Root = "d";
  header.HasDisk = true;
  header.Disk.Label = "AB";
  header.Disk.Type = "vfat";
  header.Disk.HasTotal = true;
  header.Disk.TotalBytes = 0x0102;
  header.Disk.ScannedAt = 0x05;
  const std::string bytes = EncodeExtensionHeader(header);
  const std::size_t at = kCharsetOffset + 1 + 5 + 4 + 1;
  const std::string field =
      std::string("\x02\x25\x00\x00\x00", 5) + '\x01' + std::string("\x05\0\0\0\0\0\0\0", 8) +
      std::string("\x02\x01\0\0\0\0\0\0", 8) + std::string(8, '\0') + std::string("\x02\0AB", 4) +
      std::string("\0\0", 2) + std::string("\x04\0vfat", 6);
  EXPECT_EQ(bytes.substr(at, bytes.size() - kCheckSize - at), field);
}

// A field of the disk's facts longer than this version knows is read, its later bytes skipped;
// one whose strings run past its length is damage.
TEST(DiskFactsHeader, SkipsTheFieldsLaterBytesAndRefusesACutField) {
  TExtensionHeader header;
  header.Charset = "UTF-8";
  header.HasDisk = true;
  header.Disk = SomeDisk();
  const std::string bytes = EncodeExtensionHeader(header);
  const std::size_t at = kCharsetOffset + 1 + 5 + 4;  // the field's kind
  const std::size_t length = Little(bytes, at + 1, 4);
  const auto remade = [&](std::size_t fieldLength, const std::string& extra) {
    std::string out = bytes.substr(0, bytes.size() - kCheckSize);
    out.insert(at + 5 + length, extra);
    for (std::size_t i = 0; i < 4; ++i) out[at + 1 + i] = static_cast<char>(fieldLength >> 8 * i);
    const std::size_t total = out.size() + kCheckSize;
    for (std::size_t i = 0; i < 4; ++i)
      out[kHeaderLengthOffset + i] = static_cast<char>(total >> 8 * i);
    const std::uint32_t crc = Crc32(0, out.data(), out.size());
    for (std::size_t i = 0; i < 4; ++i) out += static_cast<char>(crc >> 8 * i);
    return out;
  };
  TExtensionHeader read;
  const std::string longer = remade(length + 3, "xyz");
  ASSERT_EQ(DecodeExtensionHeader(reinterpret_cast<const unsigned char*>(longer.data()),
                                  longer.size(), read),
            "");
  EXPECT_TRUE(read.Disk == header.Disk);
  // Cut by 3 bytes: the type's string runs past the field, which the next 3 bytes then fill.
  const std::string cut = remade(length - 3, "");
  EXPECT_EQ(
      DecodeExtensionHeader(reinterpret_cast<const unsigned char*>(cut.data()), cut.size(), read),
      "the extension is damaged");
}

TEST(DiskFactsMounts, ReadsMountinfoLinesAndUdevNames) {
  struct TCase {
    const char* Line;
    bool Ok;
    unsigned Major, Minor;
    const char* Point;
    const char* Type;
    const char* Source;
  };
  const TCase cases[] = {
      {"36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue", true, 98,
       0, "/mnt2", "ext3", "/dev/root"},
      {"29 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw", true, 254, 0, "/", "ext4",
       "/dev/vda"},
      {"40 29 0:35 / /tmp rw - tmpfs tmpfs rw,size=100k", true, 0, 35, "/tmp", "tmpfs", "tmpfs"},
      {"41 29 7:3 / /media/My\\040Disk rw shared:5 master:2 - vfat /dev/loop3 rw", true, 7, 3,
       "/media/My Disk", "vfat", "/dev/loop3"},
      {"42 29 0:50 / /x rw - fuse.sshfs me@host:/a\\134b rw", true, 0, 50, "/x", "fuse.sshfs",
       "me@host:/a\\b"},
      {"36 35 98:0 /mnt1 /mnt2 rw master:1 ext3", false, 0, 0, "", "", ""},
      {"36 35 98 /mnt1 /mnt2 rw - ext3 /dev/root rw", false, 0, 0, "", "", ""},
      {"", false, 0, 0, "", "", ""},
  };
  for (const TCase& c : cases) {
    TMountLine mount;
    ASSERT_EQ(ParseMountLine(c.Line, mount), c.Ok) << c.Line;
    if (!c.Ok) continue;
    EXPECT_EQ(mount.Major, c.Major) << c.Line;
    EXPECT_EQ(mount.Minor, c.Minor) << c.Line;
    EXPECT_EQ(mount.MountPoint, c.Point) << c.Line;
    EXPECT_EQ(mount.Type, c.Type) << c.Line;
    EXPECT_EQ(mount.Source, c.Source) << c.Line;
  }
  EXPECT_EQ(UnescapeUdevName("My\\x20Disk\\x2fA"), "My Disk/A");
  EXPECT_EQ(UnescapeUdevName("plain\\x2"), "plain\\x2");
}

bool HasTool(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Images made with Debian's tools, their file systems' own label and UUID or serial: read by
// libblkid from the image file, without mounting it (this kernel has no vfat driver).
TEST(DiskFactsProbe, ReadsTheLabelUuidAndTypeOfImageFiles) {
  struct TCase {
    const char* Tool;
    const char* Make;  // run in the folder, making disk.img
    TDiskFacts Expected;
  };
  const auto facts = [](const char* label, const char* uuid, const char* type,
                        std::uint64_t total) {
    TDiskFacts disk;
    disk.Label = label;
    disk.Uuid = uuid;
    disk.Type = type;
    disk.HasTotal = true;
    disk.TotalBytes = total;
    return disk;
  };
  const TCase cases[] = {
      {"mkfs.ext4",
       "truncate -s 8M disk.img && mkfs.ext4 -q -L 'Мой диск' -U "
       "0d9c5b7e-1111-4222-8333-444455556666 disk.img",
       facts("Мой диск", "0d9c5b7e-1111-4222-8333-444455556666", "ext4", 8 << 20)},
      {"mkfs.vfat", "truncate -s 2M disk.img && mkfs.vfat -n CARD_01 -i 1234ABCD disk.img",
       facts("CARD_01", "1234-ABCD", "vfat", 2 << 20)},
      {"xorriso",
       "mkdir d && echo x >d/a.txt && xorriso -as mkisofs -quiet -V 'MY_ISO' --modification-date="
       "2020110112000000 -o disk.img d 2>/dev/null && truncate -s 1M disk.img",
       facts("MY_ISO", "2020-11-01-12-00-00-00", "iso9660", 1 << 20)},
      {"truncate", "truncate -s 64K disk.img", facts("", "", "", 64 << 10)},
  };
  for (const TCase& c : cases) {
    if (!HasTool(c.Tool)) {
      std::printf("skipped %s: not installed\n", c.Tool);
      continue;
    }
    TTempDir dir;
    ASSERT_EQ(std::system(("cd '" + dir.Root + "' && (" + c.Make + ") >/dev/null").c_str()), 0)
        << c.Make;
    TDiskFacts disk;
    ASSERT_TRUE(ProbeDiskFacts(dir.Path("disk.img").c_str(), disk)) << c.Tool;
    EXPECT_EQ(disk.Label, c.Expected.Label) << c.Tool;
    EXPECT_EQ(disk.Uuid, c.Expected.Uuid) << c.Tool;
    EXPECT_EQ(disk.Type, c.Expected.Type) << c.Tool;
    EXPECT_EQ(disk.TotalBytes, c.Expected.TotalBytes) << c.Tool;
    EXPECT_FALSE(disk.HasFree) << c.Tool;
  }
  TDiskFacts none;
  EXPECT_FALSE(ProbeDiskFacts("/nonexistent/disk.img", none));
}

}  // namespace
