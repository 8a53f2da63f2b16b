#include "UScanCommand.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "UCatalogue.h"
#include "UCharset.h"
#include "UFileSystem.h"
#include "UMessages.h"
#include "UPattern.h"
#include "URec.h"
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
  SayScanMessage(
      scan, Message("scan: %s added, %s removed, %s changed",
                    {std::to_string(changes.Added.size()), std::to_string(changes.Removed.size()),
                     std::to_string(changes.Changed.size())}));
}

// Puts the scan's records in the catalogue: a new one, or as --append or --update asks. False
// when the catalogue exists and neither was given.
bool StoreScan(const TContext& context, TScan& scan, const TArguments& arguments,
               const TPath& catalogue) {
  if (scan.Target != nullptr) return FinishNewCatalogue(*scan.Target);
  if (arguments.Append) {
    AppendToCatalogue(catalogue, scan.Entries);
  } else if (arguments.Update && FileKindOf(catalogue) != TFileKind::Missing) {
    TScanChanges changes;
    RewriteCatalogue(catalogue, [&](const std::vector<TFileEntry>& old) {
      return UpdatedRecords(old, scan.Entries, scan.Unread != 0, changes);
    });
    SayChanges(scan, changes);
    if (scan.Unread != 0) {
      SayFailure(context, catalogue.Os,
                 Translated("no record removed, as not everything could be read"));
    }
  } else {
    return CreateCatalogue(catalogue, scan.Entries);
  }
  return true;
}

// Where a scan that makes a new catalogue writes its records as it finds them; the catalogue
// and its new file, which may lie in the folder, are not recorded. False when the catalogue
// exists and neither --append nor --update was given. A folder or a FIFO, which can hold no
// records, raises what opening it as a catalogue raises, before the folder is read for nothing.
bool MakeTarget(TScan& scan, const TArguments& arguments, const TPath& catalogue,
                TNewCatalogue& target) {
  dev_t device;
  ino_t inode;
  if (FileIdOf(catalogue, device, inode)) {
    const TFileKind kind = FileKindOf(catalogue);
    if (kind == TFileKind::Directory || kind == TFileKind::Fifo) {
      TCatalogue handle;
      OpenCatalogue(handle, catalogue);
    }
    scan.NotRecorded.emplace_back(device, inode);
    return arguments.Append || arguments.Update;
  }
  // Appended to, or made through a link to nothing, the records are kept until the end.
  if (arguments.Append || !IsNameFree(catalogue)) return true;
  BeginNewCatalogue(target, catalogue);
  FileIdOfOpen(target.Replacement.Fd, device, inode);
  scan.NotRecorded.emplace_back(device, inode);
  scan.Target = &target;
  return true;
}

}  // namespace

int RunScan(const TContext& context, const TArguments& arguments) {
  const std::string_view folder = arguments.Operands[0];
  const std::string_view catalogue = arguments.Operands[1];
  TScan scan = ScanOf(context, arguments);
  TNewCatalogue target;
  bool refused = false;
  if (!Reported(context, catalogue,
                [&] { refused = !MakeTarget(scan, arguments, ArgumentPath(catalogue), target); })) {
    return 1;
  }
  if (refused) return RefuseRescan(context, catalogue);
  bool ok = Reported(context, folder, [&] { ScanFolder(scan, ArgumentPath(folder)); });
  EndProgress(scan);
  bool stored = true;
  ok = ok && Reported(context, catalogue, [&] {
         stored = StoreScan(context, scan, arguments, ArgumentPath(catalogue));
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
  return ok && scan.Unread == 0 ? 0 : 1;
}
