// The disk's facts end to end: disks made here (an ISO image scanned as a file, an ext4 image
// mounted through a loop device, a tmpfs), scanned by the real binary, and summary's lines and
// fields compared byte for byte with what the tools that made them say.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Harness.h"
#include "UExtension.h"

namespace {

// A day fixed for the scan: 2025-12-26 00:00 UTC.
constexpr const char* kScanTime = "SOURCE_DATE_EPOCH=1766707200";

TRunResult RunFixed(const TTempDir& dir, std::vector<std::string> arguments) {
  TRunOptions options;
  options.Arguments = std::move(arguments);
  options.Locale = "C.UTF-8";
  options.Environment = {"TZ=UTC", kScanTime};
  return RunVestilon(dir.Root, "", options);
}

bool HasTool(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

bool Shell(const TTempDir& dir, const std::string& command) {
  return std::system(("cd '" + dir.Root + "' && (" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

// Mounted by the test, and unmounted at its end.
struct TMounted {
  explicit TMounted(std::string folder) : Folder(std::move(folder)) {}
  TMounted(const TMounted&) = delete;
  TMounted& operator=(const TMounted&) = delete;
  ~TMounted() {
    if (Mounted) {
      EXPECT_EQ(::umount(Folder.c_str()), 0) << Folder;
    }
  }
  std::string Folder;
  bool Mounted = false;
};

struct TExpected {
  std::string Label, Uuid, Type;  // "" for none
  std::string Space;              // summary's words for it
  std::string TotalJson, FreeJson;
  std::string Root;
};

// Scans `root` into disk.dat and compares summary's text and JSON for one file "a.txt" of 2
// bytes dated 2020-03-04, the disk's lines and fields as `expected` says.
void ExpectSummary(const TTempDir& dir, const std::string& root, const TExpected& expected,
                   const std::string& space_of = "") {
  const TRunResult scan = RunFixed(dir, {"scan", "-q", root, "disk.dat"});
  ASSERT_EQ(scan.Status, 0) << scan.Err;
  std::string space = expected.Space, total = expected.TotalJson, free = expected.FreeJson;
  if (!space_of.empty()) {  // a mounted disk: its space as statvfs says it just after the scan
    struct statvfs now;
    ASSERT_EQ(::statvfs(space_of.c_str(), &now), 0);
    total = std::to_string(static_cast<unsigned long long>(now.f_blocks) * now.f_frsize);
    free = std::to_string(static_cast<unsigned long long>(now.f_bavail) * now.f_frsize);
    space = total + " bytes, " + free + " free";
  }
  const auto text = [](const std::string& value) { return value.empty() ? "(none)" : value; };
  const auto json = [](const std::string& value) {
    return value.empty() ? "null" : "\"" + value + "\"";
  };
  const TRunResult summary = RunFixed(dir, {"summary", "disk.dat"});
  EXPECT_EQ(summary.Status, 0) << summary.Err;
  EXPECT_EQ(summary.Out,
            "disk.dat: 1 record, 2 bytes, 04.03.2020 to 04.03.2020, 1 distinct name, 0 files kept "
            "in the extension only, 0 bytes\n  label: " +
                text(expected.Label) + "\n  UUID: " + text(expected.Uuid) +
                "\n  file system: " + expected.Type + "\n  space: " + space + "\n  root: " + root +
                "\n  scanned on: 26.12.2025\n  txt: 1 record, 2 bytes\n")
      << root;
  const TRunResult machine = RunFixed(dir, {"summary", "--format=json", "disk.dat"});
  EXPECT_EQ(machine.Status, 0) << machine.Err;
  EXPECT_EQ(machine.Out,
            "{\"catalogue\":\"disk.dat\",\"records\":1,\"bytes\":2,\"earliest\":\"2020-03-04\","
            "\"latest\":\"2020-03-04\",\"names\":1,\"extensions\":[{\"ext\":\"txt\",\"records\":1,"
            "\"bytes\":2}],\"extension_only_files\":0,\"extension_only_bytes\":0,\"label\":" +
                json(expected.Label) + ",\"uuid\":" + json(expected.Uuid) + ",\"type\":\"" +
                expected.Type + "\",\"total_bytes\":" + total + ",\"free_bytes\":" + free +
                ",\"root\":\"" + root + "\",\"scanned\":\"2025-12-26\"}\n")
      << root;
}

const char* const kOneFile = "echo x >a.txt && touch -d '2020-03-04 12:00 UTC' a.txt";

// An ISO image is scanned as a file (read through libarchive): its volume id is the label, its
// volume's date libblkid's UUID, the image's size its total; its free space is not known.
TEST(DiskFacts, AnIsoImageGivesItsVolumeIdAndUuid) {
  if (!HasTool("xorriso")) GTEST_SKIP() << "xorriso is not installed";
  TTempDir dir;
  ASSERT_TRUE(Shell(dir, std::string("mkdir d && cd d && ") + kOneFile +
                             " && cd .. && xorriso -as mkisofs -quiet -R -V 'PHOTOS_2020' "
                             "--modification-date=2020110112000000 -o disk.iso d"));
  struct stat image;
  ASSERT_EQ(::stat(dir.Path("disk.iso").c_str(), &image), 0);
  const std::string size = std::to_string(image.st_size);
  ExpectSummary(dir, "disk.iso",
                {"PHOTOS_2020", "2020-11-01-12-00-00-00", "iso9660", size + " bytes", size, "null",
                 "disk.iso"});
}

// A folder on an ext4 image mounted through a loop device: the label and UUID mkfs gave it,
// read from the loop device it is mounted from, and its space as statvfs says.
TEST(DiskFacts, ALoopMountedExt4FolderGivesItsDevicesLabelAndUuid) {
  if (!HasTool("mkfs.ext4")) GTEST_SKIP() << "e2fsprogs is not installed";
  TTempDir dir;
  ASSERT_TRUE(Shell(dir,
                    "truncate -s 8M disk.img && mkfs.ext4 -q -L 'Archive 7' -U "
                    "0d9c5b7e-1111-4222-8333-444455556666 disk.img && mkdir mnt"));
  TMounted mount(dir.Path("mnt"));
  mount.Mounted = Shell(dir, "mount -o loop disk.img mnt");
  if (!mount.Mounted) {
    GTEST_SKIP() << "the image cannot be mounted here (root and a loop device are needed)";
  }
  ASSERT_TRUE(Shell(dir, std::string("cd mnt && rmdir lost+found && ") + kOneFile));
  ExpectSummary(dir, "mnt",
                {"Archive 7", "0d9c5b7e-1111-4222-8333-444455556666", "ext4", "", "", "", "mnt"},
                dir.Path("mnt"));
}

// A folder on tmpfs has no label nor UUID: those are empty, and the scan is whole.
TEST(DiskFacts, AFolderOnTmpfsHasNoLabelNorUuid) {
  TTempDir dir;
  ASSERT_TRUE(Shell(dir, "mkdir mnt"));
  TMounted mount(dir.Path("mnt"));
  mount.Mounted = ::mount("tmpfs", mount.Folder.c_str(), "tmpfs", 0, "size=1m") == 0;
  if (!mount.Mounted) GTEST_SKIP() << "tmpfs cannot be mounted here (root is needed)";
  ASSERT_TRUE(Shell(dir, std::string("cd mnt && ") + kOneFile));
  ExpectSummary(dir, "mnt", {"", "", "tmpfs", "", "", "", "mnt"}, dir.Path("mnt"));
}

// A catalogue whose extension was written before the disk's facts (none in its header) gets no
// disk lines: summary says what it said.
TEST(DiskFacts, AnExtensionWithoutTheFactsShowsNone) {
  TTempDir dir;
  ASSERT_TRUE(Shell(dir, std::string("mkdir d && cd d && ") + kOneFile));
  const TRunResult scan = RunFixed(dir, {"scan", "-q", "d", "disk.dat"});
  ASSERT_EQ(scan.Status, 0) << scan.Err;
  // The header as the version before wrote it: the facts' field taken out, the length and the
  // check made anew.
  std::string vxt = ReadRawFileBytes(dir.Path("disk.dat.vxt"));
  const std::size_t length =
      static_cast<unsigned char>(vxt[12]) | static_cast<unsigned char>(vxt[13]) << 8;
  const std::size_t field = 72 + 1 + static_cast<unsigned char>(vxt[72]) + 4 + 1;  // root "d"
  ASSERT_EQ(vxt[field], '\x02');
  const std::size_t newLength = field + 4;
  vxt.erase(field, length - 4 - field);
  vxt[12] = static_cast<char>(newLength & 0xFF);
  vxt[13] = static_cast<char>(newLength >> 8);
  const std::uint32_t crc = Crc32(0, vxt.data(), field);
  for (std::size_t i = 0; i < 4; ++i) vxt[field + i] = static_cast<char>(crc >> 8 * i & 0xFF);
  dir.Write("disk.dat.vxt", vxt);
  const TRunResult summary = RunFixed(dir, {"summary", "disk.dat"});
  EXPECT_EQ(summary.Status, 0) << summary.Err;
  EXPECT_EQ(summary.Out,
            "disk.dat: 1 record, 2 bytes, 04.03.2020 to 04.03.2020, 1 distinct name, 0 files kept "
            "in the extension only, 0 bytes\n  txt: 1 record, 2 bytes\n");
}

}  // namespace
