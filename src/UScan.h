// scan's walk of a folder: the records of its regular files whose names are 8.3 in
// Windows-1251 and whose sizes fit, the files passed over counted by reason, and what could not
// be read named on standard error; where the catalogue gets an extension, an entry there for
// every regular file met, with its record or without. The walk goes through the file-system
// layer's checked calls.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "UCatalogue.h"
#include "UDiskFacts.h"
#include "UExtension.h"
#include "UFileSystem.h"
#include "UTypes.h"

// Why a file has no record; each is counted in the scan's last line.
enum TSkipReason : std::size_t {
  kSkipCharset,   // a character Windows-1251 lacks
  kSkipName,      // no 8.3 name
  kSkipSize,      // over 65535 bytes
  kSkipDate,      // a date the record cannot hold
  kSkipNoDate,    // an archive's member kept with no date
  kSkipLoop,      // a folder met again below itself
  kSkipCodePage,  // a zip's name that CP437 and CP866 both read as Windows-1251, differently
  kSkipReasons
};

enum class TVerbosity { Quiet, Normal, Verbose };

// The extension of a new catalogue, written as the scan meets the files, in the catalogue's
// order: each file's path within the folder or image scanned, its exact size and time, and its
// record where it has one. The records' bytes are hashed as they are made, for the binding.
// A rescan's extension is held in memory instead (Held), each entry naming its record in
// Entries, until the records are renumbered by the update.
struct TScanExtension {
  TExtensionWriter Writer;
  THasher Records;
  // The entry of the file being scanned, kept from file to file so that its path's room is.
  TExtensionEntry File;
  bool Committed = false;  // in place beside its catalogue
  bool Failed = false;     // the old extension of a rescan could not be read, which was said
  bool Held = false;
  std::vector<TExtensionEntry> Entries;  // when Held
};

struct TScan {
  std::string_view Program;  // the program's name in what is said
  bool Recursive = false;
  bool OneFileSystem = false;  // folders on other file systems are not entered
  bool BirthDates = false;     // dated by birth where the file system keeps one
  bool Archives = false;       // the members of images and archives in the folder recorded too
  TVerbosity Verbosity = TVerbosity::Normal;
  // The facts of the disk scanned, kept in the extension's header; read before the walk.
  TDiskFacts Disk;
  // Files not recorded: the catalogue and its new file, which may lie in the folder.
  std::vector<std::pair<dev_t, ino_t>> NotRecorded;
  // Where the records go: into a new catalogue as they are found, so that memory does not grow
  // with the files; else into Entries, for an append or an update.
  TNewCatalogue* Target = nullptr;
  std::vector<TFileEntry> Entries;
  // Where each file gets an entry too; nullptr when no extension is written.
  TScanExtension* Extension = nullptr;
  std::uint64_t Recorded = 0;
  std::uint64_t ExtensionOnly = 0;  // files with an entry and no record
  std::size_t PathStart = 0;        // of the paths within the folder, in the walk's paths
  std::uint64_t Skipped[kSkipReasons] = {};
  std::uint64_t Unread = 0;    // files and folders that could not be read, each named
  bool ShowsProgress = false;  // standard error is a terminal
  std::chrono::steady_clock::time_point Started;
  std::uint64_t Seen = 0;         // regular files met, counted while ShowsProgress
  std::size_t ProgressWidth = 0;  // of the progress line on the terminal, 0 when none is shown
};

// Walks the folder, appending to scan.Entries a record for each file that has one. A file or a
// folder below that cannot be read, or a folder whose listing fails partway (whose files listed
// before the failure are recorded), is named and counted, and the walk goes on. A disk image or
// an archive given for the folder is read as one, its members as files and folders. Raises when
// the folder itself cannot be walked, or is neither a folder nor an image or archive.
void ScanFolder(TScan& scan, const TPath& folder);

// Starts the extension of the new catalogue `catalogue` for the scan of `root` (as named), its
// names in the file names' charset; neither its new file nor the one it replaces is recorded.
void BeginScanExtension(TScan& scan, TScanExtension& extension, const TPath& catalogue,
                        std::string_view root);
// Starts holding the entries of a rescan of `catalogue` in memory; the extension beside it is
// not recorded.
void HoldScanExtension(TScan& scan, TScanExtension& extension, const TPath& catalogue);
// Binds the extension to the catalogue the scan made and puts it in place beside it, replacing
// any there.
void CommitScanExtension(TScan& scan);
// Ends the scan's extension without putting it in place, and opens it in `reader`: its entries
// go into an existing catalogue's extension, after those there (an append).
void ReadBackScanExtension(TScan& scan, TExtensionReader& reader);

// Says the message under the program's name, after clearing the progress line.
void SayScanMessage(TScan& scan, std::string_view message);
// Clears the progress line, if one is shown.
void EndProgress(TScan& scan);
// The scan's last line: records made, files passed over by reason, those kept in the
// extension only, and those not read.
std::string ScanSummary(const TScan& scan);

// What a rescan changed in the catalogue: the records added, removed, and changed (as they now
// are).
struct TScanChanges {
  std::vector<TFileEntry> Added, Removed, Changed;
};

// The records a rescan leaves: those of `fresh`, the new scan, as a multiset. The old records
// are paired with the new as DiffRecords pairs them, an equal record first, then the rest by
// name and extension in order: those paired keep their places and order, taking the new size
// and date; those unpaired go, unless `keepUnmatched` (the scan could not read everything, and
// a file not read is no file gone); the new records unpaired come at the end, in the scan's
// order.
// A file of a catalogue or of a rescan, with its record and its entry where it has them.
struct TRescanFile {
  bool HasRecord = false;
  TFileEntry Record;
  bool HasEntry = false;
  TExtensionEntry Entry;
};
// The files of a rescan in the walk's order: each held entry, and each record without one
// before the next entry.
std::vector<TRescanFile> ScannedFiles(const std::vector<TFileEntry>& records,
                                      const std::vector<TExtensionEntry>& entries);
// UpdatedRecords for files with entries: the old files are paired with the new as DiffFiles
// pairs them, by path where both have one. The records left are made as UpdatedRecords makes
// them; a file paired that now has no record loses its place (it is removed, its entry kept),
// and one that has a record now and had none comes at the end. Every new file gets an entry,
// each old file kept unmatched keeps its own. `entries` name their records (Record and
// RecordCheck set) in the records' order, and each file kept in the extension only comes after
// the entry of the file with a record the scan met before it (an old file the scan did not
// meet: after the one before it in the catalogue), so that the entries lie in the walk's order
// wherever the records' order allows.
void UpdatedFiles(const std::vector<TRescanFile>& old, const std::vector<TRescanFile>& fresh,
                  bool keepUnmatched, TScanChanges& changes, std::vector<TFileEntry>& records,
                  std::vector<TExtensionEntry>& entries);

std::vector<TFileEntry> UpdatedRecords(const std::vector<TFileEntry>& old,
                                       const std::vector<TFileEntry>& fresh, bool keepUnmatched,
                                       TScanChanges& changes);
