#include "UScan.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "UCharset.h"
#include "UConsole.h"
#include "UErrors.h"
#include "UMessages.h"
#include "URec.h"

namespace {

// Names a file or folder passed over, with the reason.
void SaySkipped(const TScan& scan, std::string_view path, const std::string& reason) {
  SayError(scan.Program, std::string(path) + ": " + reason);
}

void Skip(TScan& scan, const std::string& path, const char* reason) {
  ++scan.Skipped;
  SaySkipped(scan, path, Translated(reason));
}

// Once the scan has run for a second, its count on the terminal, redrawn in place.
void ShowProgress(TScan& scan) {
  if (!scan.ShowsProgress || ++scan.Seen % 1024 != 0) return;
  if (std::chrono::steady_clock::now() - scan.Started < std::chrono::seconds(1)) return;
  SayOnStandardError("\r" + Message("scan: %s files", {std::to_string(scan.Seen)}));
  scan.ProgressShown = true;
}

// The record of a regular file, or the reason it has none.
const char* RecordOfFile(std::string_view fileName, const struct statx& status, TFileEntry& entry) {
  std::string name;
  if (ConvertFromConsole(fileName, name) != TConversion::Exact) {
    return Marked("a character Windows-1251 lacks");
  }
  const std::size_t dot = name.find('.');
  if (!IsValidEntryName(name) || name.find('.', dot + 1) != std::string::npos ||
      name.size() - dot - 1 > 3) {
    return Marked("name not 8.3");
  }
  if (status.stx_size > 65535) return Marked("size over 65535");
  // The day the file was made where the file system keeps it, else the day of its last change.
  const bool has_birth = (status.stx_mask & STATX_BTIME) != 0;
  const std::time_t seconds = has_birth ? status.stx_btime.tv_sec : status.stx_mtime.tv_sec;
  std::tm day{};
  if (::localtime_r(&seconds, &day) == nullptr || day.tm_year + 1900 < 1001 ||
      day.tm_year + 1900 > 4034) {
    return Marked("date outside the years the record holds");
  }
  SplitEntryName(name, entry.Name, entry.Ext);
  entry.Created.Day = static_cast<std::uint8_t>(day.tm_mday);
  entry.Created.Month = static_cast<std::uint8_t>(day.tm_mon + 1);
  entry.Created.Year = static_cast<std::uint16_t>(day.tm_year + 1900);
  entry.Size = static_cast<std::uint16_t>(status.stx_size);
  return nullptr;
}

// Records the regular file the walk is at, or names the reason it has none.
void ScanFile(TScan& scan, const FTSENT* item, const struct statx& status) {
  if (makedev(status.stx_dev_major, status.stx_dev_minor) == scan.CatalogueDevice &&
      status.stx_ino == scan.CatalogueInode) {
    return;
  }
  TFileEntry entry;
  if (const char* reason = RecordOfFile(item->fts_name, status, entry)) {
    Skip(scan, item->fts_path, reason);
  } else {
    scan.Entries.push_back(entry);
  }
}

// Takes one entry of the walk below the folder: a folder is entered only with --recursive;
// what cannot be read is named with its reason and passed over.
void ScanEntry(TScan& scan, TTreeWalk& walk, FTSENT* item) {
  switch (item->fts_info) {
    case FTS_D:
      if (!scan.Recursive) SkipTree(walk, item);
      return;
    case FTS_DC:
      Skip(scan, item->fts_path, Marked("a folder met again below itself"));
      return;
    case FTS_DNR:
    case FTS_ERR:
    case FTS_NS:
      ++scan.Skipped;
      SaySkipped(scan, item->fts_path, std::strerror(item->fts_errno));
      return;
    case FTS_F:
    case FTS_NSOK:  // not stated by the walk: its own statx below tells what it is
      break;
    default:  // links, devices, a folder left: no file's size to record
      return;
  }
  struct statx status {};
  if (const int err = TryStatEntry(item, status)) {
    ++scan.Skipped;
    SaySkipped(scan, item->fts_path, std::strerror(err));
    return;
  }
  ShowProgress(scan);
  if (S_ISREG(status.stx_mode)) ScanFile(scan, item, status);
}

}  // namespace

void ScanFolder(TScan& scan, const TPath& folder) {
  TTreeWalk walk;
  OpenTree(walk, folder);
  for (FTSENT* item; (item = ReadTree(walk)) != nullptr;) {
    if (item->fts_level > FTS_ROOTLEVEL) {
      ScanEntry(scan, walk, item);
    } else if (item->fts_info == FTS_DNR || item->fts_info == FTS_ERR || item->fts_info == FTS_NS) {
      errno = item->fts_errno;
      RaiseOsErrorFor(folder.Os);
    } else if (item->fts_info != FTS_D && item->fts_info != FTS_DP) {
      errno = ENOTDIR;
      RaiseOsErrorFor(folder.Os);
    }
  }
  CloseTree(walk);
}
