#include "UScanCommand.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "UCatalogue.h"
#include "UCatalogueFiles.h"
#include "UCharset.h"
#include "UCompare.h"
#include "UExtension.h"
#include "UFileSystem.h"
#include "UMessages.h"
#include "UPattern.h"
#include "UScan.h"

namespace {

TScan ScanOf(const TContext& context, const TArguments& arguments) {
  TScan scan;
  scan.Program = context.Program;
  scan.Recursive = arguments.Recursive;
  scan.OneFileSystem = arguments.OneFileSystem;
  scan.BirthDates = arguments.BirthDates;
  scan.Archives = arguments.Archives;
  scan.Verbosity = arguments.Quiet     ? TVerbosity::Quiet
                   : arguments.Verbose ? TVerbosity::Verbose
                                       : TVerbosity::Normal;
  scan.ShowsProgress = !arguments.Quiet && ::isatty(2) == 1;
  scan.Started = std::chrono::steady_clock::now();
  if (!arguments.NoExtension) ReadDiskFacts(std::string(arguments.Operands[0]), scan.Disk);
  return scan;
}

int RefuseRescan(const TContext& context, std::string_view catalogue) {
  SayFailure(context, catalogue,
             Translated("the catalogue exists; --append adds the files to it, --update brings it "
                        "up to date"));
  return 1;
}

// The changes of a rescan: counted, and with -v each record, as list names it.
void SayChanges(TScan& scan, const TScanChanges& changes) {
  if (scan.Verbosity == TVerbosity::Verbose) {
    const std::pair<const char*, const std::vector<TFileEntry>*> kinds[] = {
        {Marked("added: %s"), &changes.Added},
        {Marked("removed: %s"), &changes.Removed},
        {Marked("changed: %s"), &changes.Changed}};
    for (const auto& [text, entries] : kinds) {
      for (const TFileEntry& entry : *entries) {
        char room[kDottedRoom];
        SayScanMessage(scan, Message(text, {ToConsoleCharset(DottedName(entry, room))}));
      }
    }
  }
  if (scan.Verbosity == TVerbosity::Quiet) return;
  // One text a count, each agreed with its number.
  const std::size_t added = changes.Added.size(), removed = changes.Removed.size(),
                    changed = changes.Changed.size();
  SayScanMessage(
      scan, PluralMessage("scan: %s added", "scan: %s added", added, {std::to_string(added)}) +
                PluralMessage(", %s removed", ", %s removed", removed, {std::to_string(removed)}) +
                PluralMessage(", %s changed", ", %s changed", changed, {std::to_string(changed)}));
}

// Where a scan's records go, chosen once, before the folder is walked.
enum class TScanTarget {
  Refused,  // the catalogue exists, and neither --append nor --update was given
  Stream,   // a new catalogue, written as the records are found
  Create,   // a new catalogue made at the end: its name is a link to nothing
  Append,   // the end of the catalogue, which is made if it does not exist
  Update,   // the catalogue brought up to date, or made if there is none by then
};

// Chooses where the scan's records go. A new catalogue the scan writes as it finds the records
// is begun here, and so is its extension, unless --no-extension; the catalogue and their new
// files, which may lie in the folder, are not recorded. An existing catalogue appended to gets
// the entries of the files found after those of its extension, unless --no-extension; one
// brought up to date has its entries held until the records are renumbered, unless
// --no-extension, which leaves an extension beside it as it is. A folder or a
// FIFO, which can hold no records, raises what opening it as a catalogue raises, before the
// folder is read for nothing.
TScanTarget ChooseTarget(TScan& scan, const TArguments& arguments, const TPath& catalogue,
                         TNewCatalogue& target, TScanExtension& extension) {
  dev_t device;
  ino_t inode;
  if (FileIdOf(catalogue, device, inode)) {
    const TFileKind kind = FileKindOf(catalogue);
    if (kind == TFileKind::Directory || kind == TFileKind::Fifo) {
      TCatalogue handle;
      OpenCatalogue(handle, catalogue);
    }
    scan.NotRecorded.emplace_back(device, inode);
    if (arguments.Append && !arguments.NoExtension) {
      BeginScanExtension(scan, extension, catalogue, arguments.Operands[0]);
    } else if (arguments.Update && !arguments.NoExtension) {
      HoldScanExtension(scan, extension, catalogue);
    }
    return arguments.Append   ? TScanTarget::Append
           : arguments.Update ? TScanTarget::Update
                              : TScanTarget::Refused;
  }
  // Appended to, or made through a link to nothing, the records are kept until the end.
  if (arguments.Append) return TScanTarget::Append;
  const std::string_view folder = arguments.Operands[0];
  if (!IsNameFree(catalogue)) {
    if (arguments.Update) {
      if (!arguments.NoExtension) HoldScanExtension(scan, extension, catalogue);
      return TScanTarget::Update;
    }
    if (!arguments.NoExtension) BeginScanExtension(scan, extension, catalogue, folder);
    return TScanTarget::Create;
  }
  BeginNewCatalogue(target, catalogue);
  FileIdOfOpen(target.Replacement.Fd, device, inode);
  scan.NotRecorded.emplace_back(device, inode);
  scan.Target = &target;
  if (!arguments.NoExtension) BeginScanExtension(scan, extension, catalogue, folder);
  return TScanTarget::Stream;
}

// Puts the extension in place beside the catalogue just made. Its failure is said against it:
// the catalogue is made, and the scan ends with status 1.
void StoreExtension(const TContext& context, TScan& scan, const TPath& catalogue) {
  Reported(context, ExtensionPath(catalogue).Os, [&] { CommitScanExtension(scan); });
}

// The header of a rescan's extension: the names' charset now, the root scanned, as named, and
// the disk's facts now.
TExtensionHeader RescanHeader(const TScan& scan, std::string_view root) {
  TExtensionHeader header;
  header.Charset = FileNameCharset();
  header.Root = root.substr(0, kMaxHeaderLength / 2);
  header.HasDisk = true;
  header.Disk = scan.Disk;
  return header;
}

// Writes the held entries of a rescan as the extension of the catalogue open as `fd`, whose
// first `count` records they name, bound to those records' bytes as the file holds them, with
// the charset and roots of `header`. Its failure is said against it: the catalogue is in place,
// and the scan ends with status 1.
void StoreHeldExtension(const TContext& context, TScan& scan, const TPath& catalogue,
                        const TExtensionHeader& header, const std::vector<TExtensionEntry>& entries,
                        int fd, std::uint64_t count) {
  TExtensionStep step;
  BeginNewExtensionStep(step, catalogue, header);
  AddRecordEntries(step, entries, fd, count);
  CommitExtensionStep(step, fd, count * kRecordSize);
  scan.Extension->Committed =
      Reported(context, step.Path.Os, [&] { EndExtensionStep(step, TStepFailure::Raise); });
}

// An old file of the catalogue brought up to date, its path in UTF-8 where the extension's
// charset, that of `was`, is not the names' now, and its root among those of `now`.
TRescanFile OldFileOf(const TCatalogueFile& file, const TExtensionHeader& was,
                      TExtensionHeader& now) {
  const std::string& charset = was.Charset;
  TRescanFile old;
  if (file.Stored != nullptr) {
    old.HasRecord = true;
    DecodeEntry(file.Stored, old.Record);
  }
  if (file.Entry != nullptr) {
    old.HasEntry = true;
    old.Entry = *file.Entry;
    old.Entry.Root = RootNumber(now, RootOf(was, old.Entry.Root));
    if (!old.Entry.Utf8Name && charset != FileNameCharset()) {
      if (charset != "UTF-8") old.Entry.Path = Utf8FromCodePage(charset.c_str(), old.Entry.Path);
      old.Entry.Utf8Name = true;
    }
  }
  return old;
}

// Leaves among the roots of `header` only those of `entries`, numbered anew in their order.
void KeepUsedRoots(TExtensionHeader& header, std::vector<TExtensionEntry>& entries) {
  std::vector<std::uint32_t> renumbered(header.Roots.size() + 1, 0);
  for (const TExtensionEntry& entry : entries) renumbered[entry.Root] = 1;
  std::vector<std::string> used;
  for (std::size_t n = 1; n < renumbered.size(); ++n) {
    if (renumbered[n] == 0) continue;
    used.push_back(header.Roots[n - 1]);
    renumbered[n] = static_cast<std::uint32_t>(used.size());
  }
  renumbered[0] = 0;
  for (TExtensionEntry& entry : entries) entry.Root = renumbered[entry.Root];
  header.Roots = std::move(used);
}

// True when `now`, the entries an update would write, are those of the old files `old`, read
// from the extension in step beside the catalogue left as it was: the records' checks aside,
// which are then those of the same stored records. Both number their roots alike.
bool AreSameEntries(const std::vector<TRescanFile>& old, const std::vector<TExtensionEntry>& now) {
  std::size_t next = 0;
  for (const TRescanFile& file : old) {
    if (!file.HasEntry) continue;
    if (next == now.size()) return false;
    TExtensionEntry entry = file.Entry;
    entry.RecordCheck = now[next].RecordCheck;
    if (!(entry == now[next++])) return false;
  }
  return next == now.size();
}

// Brings the catalogue and its extension up to date under the catalogue's lock: its files, read
// with their entries, paired with the scan's by path where both have one; the catalogue put in
// place first, then its extension. A crash between leaves the old extension bound to the old
// bytes: out of step, never naming a wrong file. Where the update changes nothing, in the
// records or the entries, neither file is written: the extension in step stays as it is.
void UpdateWithExtension(const TContext& context, TScan& scan, const TPath& catalogue,
                         std::string_view root, TScanChanges& changes) {
  std::vector<TExtensionEntry> entries;
  std::uint64_t count = 0;
  bool unchanged = false;
  TExtensionHeader header = RescanHeader(scan, root);
  RewriteCatalogue(
      catalogue,
      [&](const std::vector<TFileEntry>& stored, TCatalogue& source) {
        SeekEntry(source, 0);
        TExtensionBeside beside;
        OpenExtensionBeside(source, beside);
        const TExtensionHeader& before = beside.Reader.Header;
        std::vector<TRescanFile> old;
        VisitFiles(source, beside, [&](const TCatalogueFile& file) {
          old.push_back(OldFileOf(file, before, header));
        });
        // A call that failed leaves the pair as it is: the old entries are not lost. A damaged
        // extension is said, and made anew from the scan beside the records read whole.
        if (beside.Failed && beside.Failure.Code != kErrBadExtension) throw beside.Failure;
        if (beside.Failed) {
          SayFailure(context, beside.Failure.File, Reason(beside.Failure));
          scan.Extension->Failed = true;
        }
        std::vector<TFileEntry> records;
        UpdatedFiles(old, ScannedFiles(scan.Entries, scan.Extension->Entries), scan.Unread != 0,
                     changes, records, entries);
        count = records.size();
        // Compared while the old and the new entries number their roots alike, in `header`.
        const bool same = beside.Present && !beside.Failed && beside.InStep &&
                          beside.Unplaced == 0 && before.BoundLength == count * kRecordSize &&
                          before.Charset == header.Charset &&
                          std::equal(records.begin(), records.end(), stored.begin(), stored.end(),
                                     IsSameRecord) &&
                          AreSameEntries(old, entries);
        KeepUsedRoots(header, entries);
        header.User = before.User;  // the user's, which only label changes
        unchanged = same && before.Root == header.Root && before.Roots == header.Roots;
        return records;
      },
      [&](int fd) {
        if (unchanged) {
          scan.Extension->Committed = true;  // in place as it is
        } else {
          StoreHeldExtension(context, scan, catalogue, header, entries, fd, count);
        }
      });
}

// Appends the scan's records to the existing catalogue and its files' entries to its extension,
// after the old ones. False when they are to be appended alone: the scan's entries could not be
// read back (said: the scan ends with status 1), or the catalogue is gone meanwhile (it is then
// made without an extension). The extension's failure is said against it: the records are
// appended, and the scan ends with status 1.
bool AppendScanInStep(const TContext& context, TScan& scan, const TPath& catalogue) {
  TExtensionReader added;
  if (!Reported(context, ExtensionPath(catalogue).Os,
                [&] { ReadBackScanExtension(scan, added); })) {
    return false;
  }
  TExtensionStep step;
  if (!AppendInStep(catalogue, scan.Entries, added, scan.Extension->Writer.Header, step)) {
    scan.Extension = nullptr;
    return false;
  }
  EndExtensionStep(step, TStepFailure::Say);
  scan.Extension->Committed = !step.Failed;
  return true;
}

// Puts the scan's records where ChooseTarget chose, and a new catalogue's extension beside it,
// after it: a crash between the two leaves no extension, or an older one bound to other bytes,
// never one that names a wrong record. False when a new catalogue's name was taken meanwhile.
bool StoreScan(const TContext& context, TScan& scan, TScanTarget target, const TPath& catalogue,
               std::string_view root) {
  switch (target) {
    case TScanTarget::Stream:
      if (scan.Extension == nullptr) return FinishNewCatalogue(*scan.Target);
      return FinishNewCatalogue(*scan.Target, [&] { StoreExtension(context, scan, catalogue); });
    case TScanTarget::Append:
      if (scan.Extension == nullptr || !AppendScanInStep(context, scan, catalogue)) {
        AppendToCatalogue(catalogue, scan.Entries);
      }
      return true;
    case TScanTarget::Update:
      if (FileKindOf(catalogue) == TFileKind::Missing) break;  // none to update: made anew
      {
        TScanChanges changes;
        if (scan.Extension != nullptr) {
          UpdateWithExtension(context, scan, catalogue, root, changes);
        } else {
          RewriteCatalogue(catalogue, [&](const std::vector<TFileEntry>& old) {
            return UpdatedRecords(old, scan.Entries, scan.Unread != 0, changes);
          });
        }
        SayChanges(scan, changes);
      }
      if (scan.Unread != 0) {
        SayFailure(context, catalogue.Os,
                   Translated("no record removed, as not everything could be read"));
      }
      return true;
    case TScanTarget::Create:
    case TScanTarget::Refused:  // never stored: refused before the walk
      break;
  }
  if (!CreateCatalogue(catalogue, scan.Entries)) return false;
  if (scan.Extension != nullptr && scan.Extension->Held) {
    TFdGuard made(OpenSeekableFile(catalogue, O_RDONLY | O_CLOEXEC));
    StoreHeldExtension(context, scan, catalogue, RescanHeader(scan, root), scan.Extension->Entries,
                       made.Fd, scan.Entries.size());
  } else if (scan.Extension != nullptr) {
    StoreExtension(context, scan, catalogue);
  }
  return true;
}

}  // namespace

int RunScan(const TContext& context, const TArguments& arguments) {
  const std::string_view folder = arguments.Operands[0];
  const std::string_view catalogue = arguments.Operands[1];
  TScan scan = ScanOf(context, arguments);
  TNewCatalogue target;
  TScanExtension extension;
  TScanTarget chosen = TScanTarget::Refused;
  if (!Reported(context, catalogue, [&] {
        chosen = ChooseTarget(scan, arguments, ArgumentPath(catalogue), target, extension);
      })) {
    return 1;
  }
  if (chosen == TScanTarget::Refused) return RefuseRescan(context, catalogue);
  bool ok = Reported(context, folder, [&] { ScanFolder(scan, ArgumentPath(folder)); });
  EndProgress(scan);
  bool stored = true;
  ok = ok && Reported(context, catalogue, [&] {
         stored = StoreScan(context, scan, chosen, ArgumentPath(catalogue), folder);
       });
  if (!stored) return RefuseRescan(context, catalogue);
  // A scan that failed before it met a file (its folder could not be opened) has nothing to
  // count: the error alone says what happened.
  const bool met = scan.Recorded != 0 || scan.Unread != 0 ||
                   std::any_of(std::begin(scan.Skipped), std::end(scan.Skipped),
                               [](std::uint64_t count) { return count != 0; });
  if (!ok) scan.Recorded = 0;
  if (scan.Verbosity != TVerbosity::Quiet && (ok || met)) {
    SayError(context.Program, ScanSummary(scan));
  }
  const bool extension_lost =
      scan.Extension != nullptr && (!scan.Extension->Committed || scan.Extension->Failed);
  return ok && scan.Unread == 0 && !extension_lost ? 0 : 1;
}
