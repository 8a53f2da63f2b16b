#include "UScanCommand.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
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
// is begun here; the catalogue and its new file, which may lie in the folder, are not
// recorded. A folder or a FIFO, which can hold no records, raises what opening it as a
// catalogue raises, before the folder is read for nothing.
TScanTarget ChooseTarget(TScan& scan, const TArguments& arguments, const TPath& catalogue,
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
    return arguments.Append   ? TScanTarget::Append
           : arguments.Update ? TScanTarget::Update
                              : TScanTarget::Refused;
  }
  // Appended to, or made through a link to nothing, the records are kept until the end.
  if (arguments.Append) return TScanTarget::Append;
  if (!IsNameFree(catalogue)) return arguments.Update ? TScanTarget::Update : TScanTarget::Create;
  BeginNewCatalogue(target, catalogue);
  FileIdOfOpen(target.Replacement.Fd, device, inode);
  scan.NotRecorded.emplace_back(device, inode);
  scan.Target = &target;
  return TScanTarget::Stream;
}

// Puts the scan's records where ChooseTarget chose. False when a new catalogue's name was
// taken meanwhile.
bool StoreScan(const TContext& context, TScan& scan, TScanTarget target, const TPath& catalogue) {
  switch (target) {
    case TScanTarget::Stream:
      return FinishNewCatalogue(*scan.Target);
    case TScanTarget::Append:
      AppendToCatalogue(catalogue, scan.Entries);
      return true;
    case TScanTarget::Update:
      if (FileKindOf(catalogue) == TFileKind::Missing) break;  // none to update: made anew
      {
        TScanChanges changes;
        RewriteCatalogue(catalogue, [&](const std::vector<TFileEntry>& old) {
          return UpdatedRecords(old, scan.Entries, scan.Unread != 0, changes);
        });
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
  return CreateCatalogue(catalogue, scan.Entries);
}

}  // namespace

int RunScan(const TContext& context, const TArguments& arguments) {
  const std::string_view folder = arguments.Operands[0];
  const std::string_view catalogue = arguments.Operands[1];
  TScan scan = ScanOf(context, arguments);
  TNewCatalogue target;
  TScanTarget chosen = TScanTarget::Refused;
  if (!Reported(context, catalogue,
                [&] { chosen = ChooseTarget(scan, arguments, ArgumentPath(catalogue), target); })) {
    return 1;
  }
  if (chosen == TScanTarget::Refused) return RefuseRescan(context, catalogue);
  bool ok = Reported(context, folder, [&] { ScanFolder(scan, ArgumentPath(folder)); });
  EndProgress(scan);
  bool stored = true;
  ok = ok && Reported(context, catalogue,
                      [&] { stored = StoreScan(context, scan, chosen, ArgumentPath(catalogue)); });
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
