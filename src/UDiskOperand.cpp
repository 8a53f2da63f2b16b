/*
 * Tells a disk operand from a catalogue, then walks the disk into memory. KindOfOperand goes by
 * the file's type and opens only a regular file, whose content KindOfFile judges. ReadDisk changes
 * the caller's TScan, runs ScanFolder on it and pairs the resulting entries with the extension's.
 */
#include "UDiskOperand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "UCatalogue.h"
#include "UErrors.h"
#include "UExtension.h"

namespace {

// Leaves the file `path` out of the walk, where it exists.
void NotRecorded(TScan& scan, const TPath& path) {
  dev_t device;
  ino_t inode;
  // Held by device and inode, so the path's spelling does not matter.
  if (FileIdOf(path, device, inode)) scan.NotRecorded.emplace_back(device, inode);
}

TOperandKind KindOfFile(const TPath& name) {
  TFdGuard file(OpenSeekableFile(name, O_RDONLY | O_CLOEXEC));
  const TFileContent content = ContentOfFile(file.Fd);
  CloseFile(file);
  switch (content) {
    case TFileContent::Image:
      return TOperandKind::Disk;
    case TFileContent::Neither:
      return TOperandKind::Neither;
    case TFileContent::Catalogue:
      break;
  }
  return TOperandKind::Catalogue;
}

}  // namespace

TOperandKind KindOfOperand(const TPath& name) {
  switch (FileKindOf(name)) {
    case TFileKind::Directory:
      return TOperandKind::Disk;
    case TFileKind::Regular:
      return KindOfFile(name);
    case TFileKind::Other: {
      struct stat status;
      // stat follows links: a link to a block device is a disk too, while a character device stays
      // a catalogue.
      if (::stat(name.Os.c_str(), &status) != 0) RaiseOsErrorFor(name.Os);
      return S_ISBLK(status.st_mode) ? TOperandKind::Disk : TOperandKind::Catalogue;
    }
    case TFileKind::Missing:  // said by the catalogue's opening, after OLD's
    case TFileKind::Fifo:
      break;
  }
  return TOperandKind::Catalogue;
}

void ReadDisk(TScan& scan, const TPath& disk, const TPath& catalogue, bool withExtension,
              TScanExtension& extension, std::vector<TRescanFile>& files) {
  // A catalogue of a disk is of all of it.
  scan.Recursive = true;
  scan.Target = nullptr;
  NotRecorded(scan, catalogue);
  NotRecorded(scan, ExtensionPath(catalogue));
  if (withExtension) {
    extension.Held = true;
    extension.Entries.clear();
    // The pointer stays in `scan` after the return, so `extension` must outlive its use there.
    scan.Extension = &extension;
  }
  ScanFolder(scan, disk);
  files = ScannedFiles(scan.Entries, extension.Entries);
  // Swapping with an empty vector releases the memory, which clear() would keep.
  std::vector<TExtensionEntry>().swap(extension.Entries);  // their copies are in `files`
}
