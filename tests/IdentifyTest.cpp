// identify on the real binary: disks made here (folders, an ISO image, an ext4 image mounted
// through a loop device) and catalogues scanned of them, each run's output and exit status
// compared byte for byte.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "CommandRuns.h"
#include "Harness.h"

namespace {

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

// Writes the files of `names` below `folder`, each its own name as its bytes, dated 1.2.2011.
void MakeFiles(const TTempDir& dir, const std::string& folder,
               const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    const std::size_t slash = path.rfind('/');
    ASSERT_TRUE(Shell(dir, "mkdir -p '" + path.substr(0, slash) + "'"));
    dir.Write(path, name);
    SetModified(dir.Path(path), 1, 2, 2011);
  }
}

void Scan(const TTempDir& dir, const std::vector<std::string>& words) {
  std::vector<std::string> arguments = {"scan", "-rq"};
  arguments.insert(arguments.end(), words.begin(), words.end());
  const TRunResult run = RunCommand(dir, arguments);
  ASSERT_EQ(run.Status, 0) << Joined(arguments) << run.Err;
}

// The disks of the content cases, and their catalogues:
//   disk      A.TXT, B.TXT, docs/C.TXT, docs/D.TXT, docs/E.TXT (E added after the scans)
//   disk.dat  disk's first four, with an extension; bare.dat the same, records alone
//   copy.dat  a copy of disk.dat, extension and all
//   other.dat of "other": B.TXT as on disk, and Z.TXT
//   broken.dat of "other", its extension damaged
//   alone     X.TXT and Y.TXT, on no catalogue
void MakeContentCase(const TTempDir& dir) {
  MakeFiles(dir, "disk", {"A.TXT", "B.TXT", "docs/C.TXT", "docs/D.TXT"});
  MakeFiles(dir, "other", {"B.TXT", "Z.TXT"});
  MakeFiles(dir, "alone", {"X.TXT", "Y.TXT"});
  Scan(dir, {"disk", "disk.dat"});
  Scan(dir, {"--no-extension", "disk", "bare.dat"});
  Scan(dir, {"other", "other.dat"});
  Scan(dir, {"other", "broken.dat"});
  dir.Write("copy.dat", dir.Read("disk.dat"));
  dir.Write("copy.dat.vxt", dir.Read("disk.dat.vxt"));
  std::string vxt = dir.Read("broken.dat.vxt");
  vxt[0] = 'X';
  dir.Write("broken.dat.vxt", vxt);
  MakeFiles(dir, "disk", {"docs/E.TXT"});
}

struct TIdentifyCase {
  const char* Name;
  std::vector<std::string> Words;
  int Status;
  const char* Out;
  const char* Err;
};

const char* const kDiskLine = "disk.dat: 80 % of the disk's 5 files, 100 % of the catalogue's 4\n";

const TIdentifyCase kContentCases[] = {
    {"by content, by path and size", {"disk", "other.dat", "disk.dat"}, 0, kDiskLine, ""},
    {"by content, by name, size and date",
     {"disk", "bare.dat", "other.dat"},
     0,
     "bare.dat: 80 % of the disk's 5 files, 100 % of the catalogue's 4\n",
     ""},
    {"json",
     {"--format=json", "disk", "other.dat", "disk.dat"},
     0,
     "{\"catalogue\":\"disk.dat\",\"by\":\"content\",\"disk_files\":5,\"disk_found\":4,"
     "\"catalogue_files\":4,\"catalogue_found\":4}\n"
     "{\"found\":true,\"catalogue\":\"disk.dat\"}\n",
     ""},
    {"a disk on none",
     {"alone", "disk.dat", "other.dat"},
     1,
     "no catalogue matches the disk\n",
     ""},
    {"a weak match",
     {"disk", "other.dat"},
     1,
     "other.dat: 20 % of the disk's 5 files, 50 % of the catalogue's 2\n"
     "no catalogue matches the disk well enough\n",
     ""},
    {"two catalogues of one content",
     {"disk", "disk.dat", "other.dat", "copy.dat"},
     1,
     "disk.dat: 80 % of the disk's 5 files, 100 % of the catalogue's 4\n"
     "copy.dat: 80 % of the disk's 5 files, 100 % of the catalogue's 4\n"
     "several catalogues match the disk alike: none is clearly its own\n",
     ""},
    {"a tie in json",
     {"--format=json", "disk", "disk.dat", "copy.dat"},
     1,
     "{\"catalogue\":\"disk.dat\",\"by\":\"content\",\"disk_files\":5,\"disk_found\":4,"
     "\"catalogue_files\":4,\"catalogue_found\":4}\n"
     "{\"catalogue\":\"copy.dat\",\"by\":\"content\",\"disk_files\":5,\"disk_found\":4,"
     "\"catalogue_files\":4,\"catalogue_found\":4}\n"
     "{\"found\":false,\"catalogue\":null,\"reason\":\"tie\"}\n",
     ""},
    // Said, and the others still tried: the answer is given, the status says the failure.
    {"a damaged and a missing catalogue among them",
     {"disk", "broken.dat", "gone.dat", "disk.dat"},
     2,
     kDiskLine,
     "vestilon: broken.dat.vxt: not an extension of a catalogue\n"
     "vestilon: gone.dat: No such file or directory\n"},
    {"a disk that is not there",
     {"nowhere", "disk.dat"},
     2,
     "",
     "vestilon: nowhere: No such file or directory\n"},
};

TEST(Identify, NamesTheCatalogueByContent) {
  TTempDir dir;
  MakeContentCase(dir);
  for (const TIdentifyCase& row : kContentCases) {
    SCOPED_TRACE(row.Name);
    ExpectCommand(dir, "identify", row.Words, row.Status, row.Out, row.Err);
  }
}

// With no catalogue named, the collection's are weighed, each named by its path.
TEST(Identify, WeighsTheCollectionWhenNoCatalogueIsNamed) {
  TTempDir dir;
  MakeContentCase(dir);
  ASSERT_TRUE(Shell(dir,
                    "mkdir -p data/vestilon && cp disk.dat disk.dat.vxt other.dat "
                    "other.dat.vxt data/vestilon/"));
  TRunOptions options;
  options.Arguments = {"identify", "disk"};
  options.Environment = {"XDG_DATA_HOME=" + dir.Path("data"), "VESTILON_PATH="};
  const TRunResult run = RunVestilon(dir.Root, "", options);
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, dir.Path("data/vestilon/") + kDiskLine);
}

// scan --update FOLDER with no catalogue named updates the catalogue of the collection that
// identify names for the disk, whatever its name, not that of the folder's base name.
TEST(Identify, ScanUpdateFindsTheCatalogueOfItsDisk) {
  TTempDir dir;
  MakeContentCase(dir);
  ASSERT_TRUE(Shell(dir,
                    "mkdir -p data/vestilon && cp disk.dat data/vestilon/photos.dat && cp "
                    "disk.dat.vxt data/vestilon/photos.dat.vxt && cp other.dat "
                    "other.dat.vxt data/vestilon/"));
  TRunOptions options;
  options.Arguments = {"scan", "--update", "-r", "disk"};
  options.Environment = {"XDG_DATA_HOME=" + dir.Path("data"), "VESTILON_PATH="};
  const TRunResult run = RunVestilon(dir.Root, "", options);
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Err, "vestilon: scan: into " + dir.Path("data/vestilon/photos.dat") +
                         "\nvestilon: scan: 1 added, 0 removed, 0 changed\n"
                         "vestilon: scan: 5 recorded, 0 skipped\n");
  EXPECT_EQ(
      TTempDir::ListOf(dir.Path("data/vestilon")),
      (std::vector<std::string>{"other.dat", "other.dat.vxt", "photos.dat", "photos.dat.vxt"}));
  EXPECT_EQ(dir.Read("data/vestilon/photos.dat").size(), 5u * 20);
}

// Three catalogues: the disk's, other.dat of the same files elsewhere, and one of a folder of
// the same files; `disk` the image or the folder mounted from it. The UUID decides where the
// content would tie.
void ExpectByUuid(const TTempDir& dir, const std::string& disk, const std::string& uuid) {
  ExpectCommand(dir, "identify", {disk, "folder.dat", "other.dat", "disk.dat"}, 0,
                "disk.dat: the same UUID " + uuid + "\n", "");
  ExpectCommand(dir, "identify", {"--format=json", disk, "folder.dat", "disk.dat"}, 0,
                "{\"catalogue\":\"disk.dat\",\"by\":\"uuid\",\"uuid\":\"" + uuid +
                    "\"}\n{\"found\":true,\"catalogue\":\"disk.dat\"}\n",
                "");
}

TEST(Identify, NamesAnIsoImagesCatalogueByItsUuid) {
  if (!HasTool("xorriso")) GTEST_SKIP() << "xorriso is not installed";
  TTempDir dir;
  MakeFiles(dir, "d", {"A.TXT", "B.TXT"});
  ASSERT_TRUE(Shell(dir,
                    "xorriso -as mkisofs -quiet -R -V PHOTOS --modification-date=2020110112000000 "
                    "-o disk.iso d && xorriso -as mkisofs -quiet -R -V PHOTOS "
                    "--modification-date=2021110112000000 -o other.iso d"));
  Scan(dir, {"disk.iso", "disk.dat"});
  Scan(dir, {"other.iso", "other.dat"});
  Scan(dir, {"d", "folder.dat"});
  ExpectByUuid(dir, "disk.iso", "2020-11-01-12-00-00-00");
}

TEST(Identify, NamesAnExt4DisksCatalogueByItsUuid) {
  if (!HasTool("mkfs.ext4")) GTEST_SKIP() << "e2fsprogs is not installed";
  TTempDir dir;
  const std::string uuid = "0d9c5b7e-1111-4222-8333-444455556666";
  ASSERT_TRUE(Shell(dir, "truncate -s 8M disk.img && mkfs.ext4 -q -L Archive -U " + uuid +
                             " disk.img && mkdir mnt"));
  TMounted mount(dir.Path("mnt"));
  mount.Mounted = Shell(dir, "mount -o loop disk.img mnt");
  if (!mount.Mounted) {
    GTEST_SKIP() << "the image cannot be mounted here (root and a loop device are needed)";
  }
  ASSERT_TRUE(Shell(dir, "rmdir mnt/lost+found"));
  MakeFiles(dir, "mnt", {"A.TXT", "B.TXT"});
  MakeFiles(dir, "d", {"A.TXT", "B.TXT"});
  Scan(dir, {"mnt", "disk.dat"});
  Scan(dir, {"d", "folder.dat"});
  dir.Write("other.dat", dir.Read("folder.dat"));
  dir.Write("other.dat.vxt", dir.Read("folder.dat.vxt"));
  ExpectByUuid(dir, "mnt", uuid);
  // The image file itself, probed, has the UUID the mounted folder has.
  ExpectCommand(dir, "identify", {"disk.img", "folder.dat", "disk.dat"}, 0,
                "disk.dat: the same UUID " + uuid + "\n", "");
}

// A folder on tmpfs has neither label nor UUID: its content alone names its catalogue.
TEST(Identify, NamesATmpfsFoldersCatalogueByContent) {
  TTempDir dir;
  ASSERT_TRUE(Shell(dir, "mkdir mnt"));
  TMounted mount(dir.Path("mnt"));
  mount.Mounted = ::mount("tmpfs", mount.Folder.c_str(), "tmpfs", 0, "size=1m") == 0;
  if (!mount.Mounted) GTEST_SKIP() << "tmpfs cannot be mounted here (root is needed)";
  MakeFiles(dir, "mnt", {"A.TXT", "B.TXT", "C.TXT"});
  MakeFiles(dir, "other", {"A.TXT", "Z.TXT"});
  Scan(dir, {"mnt", "disk.dat"});
  Scan(dir, {"other", "other.dat"});
  ExpectCommand(dir, "identify", {"mnt", "other.dat", "disk.dat"}, 0,
                "disk.dat: 100 % of the disk's 3 files, 100 % of the catalogue's 3\n", "");
}

}  // namespace
