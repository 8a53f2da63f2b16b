// The catalogue file: an open catalogue with its buffered reads and writes under the locks that
// let several instances share one file, the reading of its records in turn, and the changes the
// commands make to a whole catalogue, each all or none. A catalogue is 20-byte records and no
// header; the file operations of the dialogue (UFile) and the commands work through this module.
//
// Failures are raised where they happen, never returned: a file call that fails raises
// EInOutError with the mapped message ("File not found", "File access denied", "Disk full", ...).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "UExtension.h"
#include "UExtensionStep.h"
#include "UFileSystem.h"
#include "UReplace.h"
#include "UTypes.h"

// An open catalogue: records are read and written whole at the current position, which then
// advances by one. Reads and writes go through buffers of many records; FlushCatalogue() puts
// buffered writes into the file.
//
// Several instances may work on one catalogue. Each read of a block of records takes a shared
// lock for that read; each change takes the exclusive lock for as long as it writes, never while
// the program waits for a person. A change checks that the name still refers to the file it
// locked, since deletion and import replace the file, and works on the new one if not.
struct TCatalogue {
  TCatalogue() = default;
  TCatalogue(const TCatalogue&) = delete;
  TCatalogue& operator=(const TCatalogue&) = delete;
  // Closes the file if an error unwinds past it open, syncing first what was written to it, as
  // every end of the program does; records still buffered are abandoned.
  ~TCatalogue();

  int Fd = -1;
  TPath Name;             // as opened, to find the file under it again
  bool Locked = false;    // the exclusive lock is held
  bool Borrowed = false;  // Fd belongs to another owner, which closes it
  bool ReadOnly = false;  // opened only to read: read unlocked where no lock is kept
  // The records: the file's whole records less the all-zero ones at its end, which are what a
  // power cut leaves of an append whose data never reached the disk, never a record written.
  std::uint64_t Count = 0;
  // The bytes after them when Count was taken: Tail / 20 records all zero, then Tail % 20
  // bytes of a torn one.
  std::uint64_t Tail = 0;
  std::uint64_t Position = 0;             // the current record, counted from 0
  std::vector<unsigned char> ReadBuffer;  // records from ReadStart on
  std::uint64_t ReadStart = 0;
  std::size_t ReadAsked = 0;               // records the last read asked for
  std::vector<unsigned char> WriteBuffer;  // records to be written from WriteStart on
  std::uint64_t WriteStart = 0;
};

// Opens the existing catalogue `name` for reading and writing, at record 0. Raises
// EInOutError when it cannot: "File not found", "File access denied" (read-only, a directory,
// or a FIFO, which has no records to seek).
void OpenCatalogue(TCatalogue& handle, const TPath& name);
// Opens the existing catalogue `name` for reading only (it may lie on a read-only disk). Where
// its file system keeps no locks it is read without them. A disk image or an archive (an ISO,
// a zip, a tar, ...: a file that no catalogue can be) is refused, saying that scan reads it, as
// the commands' changes (AppendToCatalogue, RewriteCatalogue, DeleteRecords, DeleteFilesWhere)
// refuse one before they write.
void OpenCatalogueToRead(TCatalogue& handle, const TPath& name);
// What a file holds, told by its first bytes: a disk image or an archive that scan reads (a
// signature where no catalogue can hold one, as OpenCatalogueToRead refuses), a catalogue (empty,
// or a first record a catalogue may begin with), or neither. Raises when it cannot be read.
enum class TFileContent { Catalogue, Image, Neither };
TFileContent ContentOfFile(int fd);
// Opens the existing catalogue `name` for a command that changes it: a disk image or an archive
// given in its place is refused before anything is written (the dialogue takes any file).
void OpenCatalogueToChange(TCatalogue& handle, const TPath& name);
// Writes what is buffered, syncs what was written, and closes the file; a failed write, sync or
// close raises EInOutError.
void CloseCatalogue(TCatalogue& handle);
// Writes what is buffered; a failed write raises EInOutError ("Disk full" when it is).
void FlushCatalogue(TCatalogue& handle);
// Creates the empty file `name` and makes it durable; false, with nothing changed, when a file
// of that name exists (it may have appeared since the name was checked). Raises EInOutError
// when it cannot create it.
bool CreateEmptyFile(const TPath& name);

// True when the current position is past the last record.
bool AtEndOfCatalogue(const TCatalogue& handle);
// Sets the current position to `record`, counted from 0.
void SeekEntry(TCatalogue& handle, std::uint64_t record);
// Reads the one record at the current position; "Read beyond end of file" when there is none.
// Records in turn are read with VisitRecordBlocks below.
void ReadEntry(TCatalogue& handle, TFileEntry& entry);
// Writes at the current position, over a record or extending the file. The write may wait in
// the buffer: its failure is raised by this call or by a later flush.
void WriteEntry(TCatalogue& handle, const TFileEntry& entry);

// The reading of a catalogue's records in turn, decoded or as stored: every command and the
// dialogue read through VisitRecordBlocks, directly or through the two visitors of single
// records after it. A block is what one buffered read brings, taken under the shared lock, so
// that a writer's record is never seen half written.
struct TRecordBlock {
  const unsigned char* Bytes = nullptr;  // Count records of 20 bytes, valid until the next read
  std::size_t Count = 0;
  std::uint64_t First = 0;  // the number of the first, counted from 1
};
inline const unsigned char* RecordAt(const TRecordBlock& block, std::size_t i) {
  return block.Bytes + i * kRecordSize;
}
// Reads the block of records at the current position, which moves past it; false at the end.
// "Read beyond end of file" when the file was cut back below its record count meanwhile.
bool NextRecordBlock(TCatalogue& handle, TRecordBlock& block);
// Hands each block of the open catalogue from the current position to its end to `visit`,
// which returns whether to go on: bool visit(const TRecordBlock&). Inline in its caller: a
// search reads millions of records.
template <typename Visit>
void VisitRecordBlocks(TCatalogue& handle, Visit visit) {
  TRecordBlock block;
  while (NextRecordBlock(handle, block) && visit(block)) {
  }
}
// Hands each record from the current position on, as stored, with its number from 1, to
// visit(number, bytes).
template <typename Visit>
void VisitStoredRecords(TCatalogue& handle, Visit visit) {
  VisitRecordBlocks(handle, [&](const TRecordBlock& block) {
    // Locals, which stay in registers: the compiler cannot tell that a call in `visit` leaves
    // the block alone, and would read its fields again at every record.
    const unsigned char* const records = block.Bytes;
    const std::size_t count = block.Count;
    std::uint64_t number = block.First - 1;
    for (std::size_t i = 0; i < count; ++i) visit(++number, records + i * kRecordSize);
    return true;
  });
}
// Hands each record from the current position on, decoded, with its number from 1, to
// visit(number, entry); the entry is valid for that call.
template <typename Visit>
void VisitEntries(TCatalogue& handle, Visit visit) {
  TFileEntry entry;
  VisitRecordBlocks(handle, [&](const TRecordBlock& block) {
    const unsigned char* const records = block.Bytes;  // in registers, as above
    const std::size_t count = block.Count;
    std::uint64_t number = block.First - 1;
    for (std::size_t i = 0; i < count; ++i) {
      DecodeEntry(records + i * kRecordSize, entry);
      visit(++number, entry);
    }
    return true;
  });
}

// Writes the records at the end of the catalogue as it is at that moment, under its lock; what
// followed its last record (all-zero records, a torn one) is cut off first.
void AppendEntries(TCatalogue& handle, const TFileEntry* entries, std::size_t count);
// AppendEntries all or none: after a failure or a signal that ends the program the catalogue
// is cut back to the whole records it had, synced, and that is said on standard error. The
// records are synced before it returns.
void AppendEntriesWhole(TCatalogue& handle, const TFileEntry* entries, std::size_t count);
// Appends the records to the catalogue `name`, all or none. A catalogue that does not exist is
// made with them, in place only once it holds them all; an existing one (also one that appears
// meanwhile) takes them as AppendEntriesWhole. Its extension needs no change: it is bound to the
// catalogue's first bytes, which an append leaves as they are.
void AppendToCatalogue(const TPath& name, const std::vector<TFileEntry>& entries);
// Appends the records to the existing catalogue `name` as AppendEntriesWhole, and puts the
// entries of `added` (their records numbered from 1 among `entries`) after those of its
// extension, which is then bound to the catalogue's new bytes, under the catalogue's lock, the
// records first. A catalogue without an extension gets one with the charset and root of
// `fresh`, its old records without entries. False, with nothing changed, when no catalogue has
// the name. What went wrong with the extension is kept in `step`.
bool AppendInStep(const TPath& name, const std::vector<TFileEntry>& entries,
                  TExtensionReader& added, const TExtensionHeader& fresh, TExtensionStep& step);
// A new catalogue built record by record as a long producer (a scan) finds them, in a new file
// beside its name, which takes the name only once it holds them all.
struct TNewCatalogue {
  TReplacement Replacement;
  TCatalogue File;  // the new file, borrowed from the replacement
};
// Starts the catalogue `name` anew.
void BeginNewCatalogue(TNewCatalogue& catalogue, const TPath& name);
// Adds a record at its end; the write may wait in a buffer, and raises as WriteEntry.
void AddToNewCatalogue(TNewCatalogue& catalogue, const TFileEntry& entry);
// Puts it in place while the name is free: false, with nothing changed, when a file of that name
// appeared meanwhile.
bool FinishNewCatalogue(TNewCatalogue& catalogue);
// FinishNewCatalogue, and then `then` (the file that goes with it put in place beside it) under
// the new catalogue's exclusive lock, taken before it has its name: no other instance reads or
// changes it before `then` is done. `then` runs only when the catalogue was put in place.
bool FinishNewCatalogue(TNewCatalogue& catalogue, const std::function<void()>& then);

// Makes the catalogue `name` with the records, in place only once it holds them all; false, with
// nothing changed, when a file of that name exists (also one that appears meanwhile).
bool CreateCatalogue(const TPath& name, const std::vector<TFileEntry>& entries);
// Puts the records `rewrite` makes of the catalogue's records in the catalogue's place, in one
// atomic replacement, under the catalogue's lock from the reading of its records on. When they
// are the records it read, in their order, the catalogue is left as it is.
void RewriteCatalogue(
    const TPath& name,
    const std::function<std::vector<TFileEntry>(const std::vector<TFileEntry>&)>& rewrite);
// RewriteCatalogue for a catalogue with a file that goes with it: `rewrite(entries, source)` is
// handed the open, locked catalogue too (at its end: SeekEntry to read it again), and
// `then(fd)` runs once the new records are in place, or the catalogue was left as it is, still
// under the catalogue's lock, with `fd` open on the catalogue as it now is: the file that goes
// with it is replaced after it, and no other instance changes the catalogue meanwhile. An empty
// `then` is RewriteCatalogue's own form.
void RewriteCatalogue(const TPath& name,
                      const std::function<std::vector<TFileEntry>(const std::vector<TFileEntry>&,
                                                                  TCatalogue&)>& rewrite,
                      const std::function<void(int)>& then);
// The deletions keep the catalogue's extension in step, under the catalogue's lock: it is
// rewritten after the catalogue, without the entries of the records deleted, the others
// renumbered, and bound to the new bytes. What goes wrong with the extension is raised once the
// catalogue's change is in place.
//
// Deletes the records of the given numbers (counted from 1) in one atomic replacement, under
// the catalogue's lock from the check of the numbers on; `count` is set to the number deleted,
// each number once however often it is given. False, with nothing written and `count` set to
// the number of records, when a number is 0 or beyond the last record.
bool DeleteRecords(const TPath& name, std::vector<std::uint64_t> numbers, std::uint64_t& count);

// The locked steps the dialogue's edits and deletions share with the changes above.
// Attaches the open descriptor `fd` of the catalogue `name` to a handle, at record 0, with the
// record count the file has now.
void AttachCatalogue(TCatalogue& handle, int fd, const TPath& name);
// Makes the handle refer to the catalogue as it is now: the file under its name (which another
// instance may have replaced), with the record count it has now.
void FollowCatalogue(TCatalogue& handle);
// Takes the exclusive lock on the catalogue as it is now: when another instance has replaced
// the file meanwhile, the file under the name is opened and locked instead. The record count is
// taken again under the lock.
void LockForWriting(TCatalogue& handle);
// Writes what is buffered, notes the file for the sync at the end, and releases the lock.
void UnlockAfterWriting(TCatalogue& handle);
// The 20 bytes of record `record` (from 0) as the catalogue holds them now; "I/O error 116"
// when it holds no such record any more.
void ReadRecordNow(TCatalogue& handle, std::uint64_t record, unsigned char* bytes);
// Under the exclusive lock: "I/O error 116" unless record `record` still holds the bytes
// `shown`, as when the user chose it (another instance edited it, or deleted one before it).
void CheckRecordAsShown(TCatalogue& handle, std::uint64_t record, const unsigned char* shown);
// Under the exclusive lock: puts the catalogue, less the records `dropped` (from 0, ascending,
// each once), in its place in one atomic replacement, and then its extension without their
// entries, and closes the handle. What goes wrong with the extension is raised or said, `how`.
// The files kept in the extension only at the places `droppedAlone` (among those files, from 0,
// ascending, each once) go from it too; with no record dropped the catalogue stays as it is.
void RewriteWithout(TCatalogue& source, const std::vector<std::uint64_t>& dropped, TStepFailure how,
                    const std::vector<std::uint64_t>& droppedAlone = {});
// Under the exclusive lock, which it releases: writes `entry` over record `record` (from 0),
// which holds the bytes `shown`. When they change, the record's entry in the extension no
// longer describes it and goes; what goes wrong with the extension is said.
void EditRecord(TCatalogue& handle, std::uint64_t record, const unsigned char* shown,
                const TFileEntry& entry);
// Under the exclusive lock on the catalogue `old`: puts the new catalogue `replacement` in its
// place, as CommitReplacement, and removes the old one's extension, whose records are gone;
// what goes wrong with that is raised or said, `how`, once the catalogue is in place.
bool ReplaceWithoutExtension(TCatalogue& old, TReplacement& replacement, bool mustBeNew,
                             TStepFailure how);
// Closes the old file once its replacement is in place, which releases its lock: a writer
// waiting on it then finds the new file. A failure now is only said, as the change is made.
void CloseReplaced(TCatalogue& handle);
