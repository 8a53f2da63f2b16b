// The extension beside a catalogue kept in step by a change of the catalogue, made under the
// catalogue's exclusive lock. Every change writes it so: the caller gives the entries, from the
// old extension, from a scan or both, most while the old catalogue is still in place; then one
// call binds the new extension to the changed catalogue's bytes and puts it in place, after
// the catalogue's change. A crash between the two leaves the old extension bound to the old
// bytes, detectably out of step, whose entries are attached again by their records' 20 bytes,
// never to a wrong record.
//
// An extension that cannot be read (damaged, foreign, newer) or written is left as it is: the
// catalogue's change still happens, and the failure, kept meanwhile, is raised or said after it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "UErrors.h"
#include "UExtension.h"
#include "UFileSystem.h"

// How a change carries the old catalogue's records into the new one.
struct TRecordMap {
  std::vector<std::uint64_t> Dropped;  // old record numbers from 1, ascending, each once
  // The records after a dropped one move up into its place (a deletion); false: they keep
  // their numbers, the dropped one staying only with no entry (an edit).
  bool Closes = true;
  // The files kept in the extension only that go, by their place among those files in the
  // extension, from 0, ascending, each once.
  std::vector<std::uint64_t> DroppedAlone;
};
// The number the old record `record` has in the changed catalogue; 0 where it is dropped.
std::uint64_t MappedRecord(const TRecordMap& map, std::uint64_t record);

// A new extension under way for one change.
struct TExtensionStep {
  TPath Path;                                // of the extension
  std::unique_ptr<TExtensionWriter> Writer;  // none: nothing to put in place
  bool Failed = false;
  EInOutError Failure{0};  // what went wrong with the extension, said against it
};

// Starts the new extension of the catalogue `catalogue`, open as `fd` and locked, whose first
// `count` records are its records: the old extension's entries whose records `map` keeps,
// renumbered, and those of files without a record, in their order. In step (bound to these
// bytes, every record check matching) they are copied entry by entry; out of step they are
// attached again first (AttachEntries) and only those placed are kept. With no extension beside
// the catalogue nothing is begun unless `fresh` is given: then a new, empty one with its charset
// and root. Beside an old extension of another root, `fresh`'s root, that of the scan whose
// entries AddStepEntries adds, is added to its roots.
void BeginExtensionStep(TExtensionStep& step, const TPath& catalogue, int fd, std::uint64_t count,
                        const TRecordMap& map, const TExtensionHeader* fresh = nullptr);
// Starts the new extension of the catalogue `catalogue`, open as `fd` and locked, of `count`
// records, that holds the user's facts of `fresh`: the old extension's entries and its header
// as they are, the facts aside; with no extension beside the catalogue, one of no entries with
// the charset and root of `fresh`.
void BeginLabelStep(TExtensionStep& step, const TPath& catalogue, int fd, std::uint64_t count,
                    const TExtensionHeader& fresh);
// Starts a new extension of the catalogue `catalogue` with the charset and root of `header`,
// holding none of the old extension's entries: the caller gives them all.
void BeginNewExtensionStep(TExtensionStep& step, const TPath& catalogue,
                           const TExtensionHeader& header);
// Adds the entries of `added` after those begun: its records, numbered from 1, become the
// records after the first `first`, and its paths are within its root, which the new extension
// has among its roots (begun with it as `fresh`). Names in another charset than the
// extension's are kept in UTF-8.
void AddStepEntries(TExtensionStep& step, TExtensionReader& added, std::uint64_t first);
// Adds `entries` after those begun, in their order, each with a record (numbers increasing)
// taking the check of that record as the catalogue open as `fd`, of `count` records, stores it.
void AddRecordEntries(TExtensionStep& step, const std::vector<TExtensionEntry>& entries, int fd,
                      std::uint64_t count);
// True when a new extension is under way, to be put in place after the catalogue's change.
bool IsStepWriting(const TExtensionStep& step);
// The one end of every extension of a changed catalogue: binds the new extension to the first
// `length` bytes of the changed catalogue, open as `fd` and locked (their length and SHA-256
// in its header), and puts it in place, once the catalogue's change is in place.
void CommitExtensionStep(TExtensionStep& step, int fd, std::uint64_t length);

// After the change: what went wrong with the extension, raised (a command says it against the
// extension and ends with status 1) or said on standard error (the dialogue goes on).
enum class TStepFailure { Raise, Say };
void EndExtensionStep(const TExtensionStep& step, TStepFailure how);

// Removes the extension beside the catalogue `catalogue`, if there is one, and makes that
// durable: the catalogue's records were made anew. A failure is kept in `step`.
void RemoveExtension(TExtensionStep& step, const TPath& catalogue);
