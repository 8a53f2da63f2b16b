// Disk images and archives read without mounting, through libarchive: ISO 9660 (with Joliet and
// Rock Ridge), zip, tar (plain or compressed with gzip, bzip2, xz, lzma or zstd), 7z and cpio.
// Only the decompressors built into the library are used, never an outside program. An image is
// read to its real end: every member's data, the format's end marker and the compressed
// stream's own check, so that a damaged or cut image is never taken for a whole one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "UFileSystem.h"

struct archive;
struct archive_entry;
struct TZipDirectory;

struct TArchive {
  TArchive();  // out of line, as the destructor, where a zip's directory is a complete type
  TArchive(const TArchive&) = delete;
  TArchive& operator=(const TArchive&) = delete;
  ~TArchive();
  archive* Handle = nullptr;
  TPath File;
  // The first header, read at the opening to tell an archive from a file of zeros.
  archive_entry* First = nullptr;
  int FirstStatus = 0;
  bool HasFirst = false;
  std::int64_t EndOfMember = 0;  // where the format stood after the last member's data
  std::uint64_t Members = 0;     // the headers read, each a member given to the caller
  // A zip's central directory, read at its first member for the system each member was made
  // on; none where it could not be read, which the end of the zip then says.
  std::unique_ptr<TZipDirectory> ZipDirectory;
  bool ZipDirectoryTried = false;
};

// How an archive keeps its members' names.
enum class TMemberNames {
  Bytes,    // as the system that made it spelt them (tar, cpio, Rock Ridge, a Unix zip's)
  Unicode,  // in Unicode (Joliet, 7z, pax, a zip's flagged names), given here in UTF-8
  DosZip,   // made on DOS or Windows, unflagged: UTF-8 where it passes, else a DOS code page
};

// A member of an image or archive: its path inside, and its size and times where it keeps them.
struct TArchiveMember {
  std::string Path;
  TMemberNames Names = TMemberNames::Bytes;
  bool Regular = false;  // a file with data, or a hard link to one; no folder or symbolic link
  bool Folder = false;
  std::string HardLink;  // the path (spelt as Path is) of the member this one is a hard link to
  unsigned Links = 0;    // the file's number of links; 0 where the archive keeps none
  std::uint64_t Size = 0;
  bool HasModified = false;
  std::int64_t Modified = 0;
  std::uint32_t ModifiedNanoseconds = 0;  // of Modified, where the archive keeps them (pax, 7z)
  std::int64_t Birth = 0;                 // 0 where the archive keeps none
};

// Opens the file as an image or archive; false, with `error` 0, when it is neither (a file of
// zeros is an empty tar only when named .tar and no longer than one tar record), or with the
// errno when it could not be read.
bool OpenArchive(TArchive& archive, const TPath& file, int& error);
// The next member: false after the last, with `error` empty when the image was whole, or with
// `error` the reason when the rest cannot be read or the image ends short of its real end.
// True with `error` set when part of the image was lost here (a damaged header skipped, a
// member's data that fails its check): the caller says it, and the member is a file only when
// `member.Regular`.
bool NextMember(TArchive& archive, TArchiveMember& member, std::string& error);
