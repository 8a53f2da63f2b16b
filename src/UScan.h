// scan's walk of a folder: the records of its regular files whose names are 8.3 in
// Windows-1251 and whose sizes fit, and each file or folder passed over named with its reason.
// The walk goes through the file-system layer's checked calls.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "UFileSystem.h"
#include "UTypes.h"

struct TScan {
  std::string_view Program;  // the program's name in what is said
  bool Recursive = false;
  dev_t CatalogueDevice = 0;  // the catalogue, which may lie in the folder, is not recorded
  ino_t CatalogueInode = 0;
  std::vector<TFileEntry> Entries;
  std::uint64_t Skipped = 0;
  std::uint64_t Seen = 0;
  bool ShowsProgress = false;  // standard error is a terminal
  std::chrono::steady_clock::time_point Started;
  bool ProgressShown = false;
};

// Walks the folder, appending to scan.Entries a record for each file that has one; a file or a
// folder below that cannot be read is named and passed over. Raises when the folder itself
// cannot be walked, or is no folder.
void ScanFolder(TScan& scan, const TPath& folder);
