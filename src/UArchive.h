// Disk images and archives read without mounting, through libarchive: ISO 9660 (with Joliet and
// Rock Ridge), zip, tar (plain or compressed with gzip, bzip2, xz, lzma or zstd), 7z and cpio.
// Only the decompressors built into the library are used, never an outside program.
#pragma once

#include <cstdint>
#include <string>

#include "UFileSystem.h"

struct archive;

struct TArchive {
  TArchive() = default;
  TArchive(const TArchive&) = delete;
  TArchive& operator=(const TArchive&) = delete;
  ~TArchive();
  archive* Handle = nullptr;
};

// How an archive keeps its members' names.
enum class TMemberNames {
  Bytes,    // as the system that made it spelt them (tar, cpio, Rock Ridge)
  Unicode,  // in Unicode (Joliet, 7z, pax), given here in UTF-8
  Zip,      // in UTF-8 when flagged, else as bytes of a DOS code page
};

// A member of an image or archive: its path inside, and its size and times where it keeps them.
struct TArchiveMember {
  std::string Path;
  TMemberNames Names = TMemberNames::Bytes;
  bool Regular = false;  // a file with data, no folder or link
  std::uint64_t Size = 0;
  bool HasModified = false;
  std::int64_t Modified = 0;
  std::int64_t Birth = 0;  // 0 where the archive keeps none
};

// Opens the file as an image or archive; false, with `error` 0, when it is neither, or with the
// errno when it could not be read.
bool OpenArchive(TArchive& archive, const TPath& file, int& error);
// The next member: false after the last, with `error` empty, or with `error` the reason when
// the rest cannot be read (a damaged image).
bool NextMember(TArchive& archive, TArchiveMember& member, std::string& error);
