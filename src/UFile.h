// Catalogue file operations: opening and creating catalogues, appending and listing, text
// import and export, editing and deleting by record number, and the report of names with many
// extensions. Every operation opens the files it needs and closes them before it returns.
//
// Failures are raised where they happen, never returned: a file call that fails raises
// EInOutError with the mapped message ("File not found", "File access denied", "Disk full", ...),
// and so does the console when a read finds the input ended ("Read beyond end of file") or a
// number does not convert ("Invalid numeric input"). Only a card's size raises EConvertError.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "UFileSystem.h"
#include "UNameIndex.h"
#include "UReplace.h"
#include "UTextStream.h"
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
  std::uint64_t Tail = 0;                 // the bytes after them when Count was taken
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
// the commands' changes (AppendToCatalogue, RewriteCatalogue, DeleteRecords, DeleteRecordsWhere)
// refuse one before they write.
void OpenCatalogueToRead(TCatalogue& handle, const TPath& name);
// Writes what is buffered, syncs what was written, and closes the file; a failed write, sync or
// close raises EInOutError.
void CloseCatalogue(TCatalogue& handle);
// Writes what is buffered; a failed write raises EInOutError ("Disk full" when it is).
void FlushCatalogue(TCatalogue& handle);
// Creates the empty file `name` and makes it durable; false, with nothing changed, when a file
// of that name exists (it may have appeared since the name was checked). Raises EInOutError
// when it cannot create it.
bool CreateEmptyFile(const TPath& name);

bool AtEndOfCatalogue(const TCatalogue& handle);
// Sets the current position to `record`, counted from 0.
void SeekEntry(TCatalogue& handle, std::uint64_t record);
// Reads the record at the current position; "Read beyond end of file" when there is none.
void ReadEntry(TCatalogue& handle, TFileEntry& entry);
// Writes at the current position, over a record or extending the file. The write may wait in
// the buffer: its failure is raised by this call or by a later flush.
void WriteEntry(TCatalogue& handle, const TFileEntry& entry);

// Writes the records at the end of the catalogue as it is at that moment, under its lock; what
// followed its last record (all-zero records, a torn one) is cut off first.
void AppendEntries(TCatalogue& handle, const TFileEntry* entries, std::size_t count);
// AppendEntries all or none: after a failure or a signal that ends the program the catalogue
// is cut back to the whole records it had, synced, and that is said on standard error. The
// records are synced before it returns.
void AppendEntriesWhole(TCatalogue& handle, const TFileEntry* entries, std::size_t count);
// Appends the records to the catalogue `name`, all or none. A catalogue that does not exist is
// made with them, in place only once it holds them all; an existing one (also one that appears
// meanwhile) takes them as AppendEntriesWhole.
void AppendToCatalogue(const TPath& name, const std::vector<TFileEntry>& entries);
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

// Makes the catalogue `name` with the records, in place only once it holds them all; false, with
// nothing changed, when a file of that name exists (also one that appears meanwhile).
bool CreateCatalogue(const TPath& name, const std::vector<TFileEntry>& entries);
// Puts the records `rewrite` makes of the catalogue's records in the catalogue's place, in one
// atomic replacement, under the catalogue's lock from the reading of its records on. When they
// are the records it read, in their order, the catalogue is left as it is.
void RewriteCatalogue(
    const TPath& name,
    const std::function<std::vector<TFileEntry>(const std::vector<TFileEntry>&)>& rewrite);
// Asks for a record, then writes it at the end of the catalogue as it is at that moment.
void AppendNewEntry(TCatalogue& handle);
// Appends records typed by the user to the end of the catalogue, at least one. Each record is in
// the file once typed, so the records before a failure stay.
void AddEntries(const TPath& name);
// Writes the numbered listing of the catalogue to the console; raises what opening, reading or
// the console raises.
void PrintCatalogue(const TPath& name);

// True when the text file and the catalogue are one existing file, also through a link: it
// would be emptied as the one before it is read as the other, so both import and export refuse.
bool IsCatalogueItself(const TPath& catalogueName, const TPath& textName);

// Writes every record as a card into the text file `textName`; an empty path writes the cards
// to the console. A regular text file is built anew and put in place whole, replacing an
// existing one only with `replaceExisting`: false, with nothing changed, when the file exists
// without it. A FIFO or a device is written directly. A text file that is the catalogue itself
// is refused with "File access denied" before anything is written.
bool SaveToText(const TPath& catalogueName, const TPath& textName, bool replaceExisting);
// SaveToText of an open catalogue, which it closes.
bool SaveCardsToText(TCatalogue& handle, const TPath& textName, bool replaceExisting);
// Writes every record of the open catalogue as a card to `out`, as SaveToText writes a file,
// then closes the catalogue.
void SaveCardsToStream(TCatalogue& handle, TTextOut& out);
// Builds the catalogue anew with one record per card of the text file (standard input when
// `textName` is empty) and puts it in place whole, replacing an existing one only with
// `replaceExisting`: false, with nothing changed, when the catalogue exists without it. When a
// card's size does not convert, the records of the cards before it are put in place, then
// EConvertError is raised with the text's name and the line. Any other failure, a text that
// cannot be read whole (a folder, a failed read) above all, leaves the old catalogue as it was.
bool LoadFromText(const TPath& textName, const TPath& catalogueName, bool replaceExisting);

// Asks for a record number until it lies between 1 and the record count; the catalogue must
// hold at least one record.
std::uint32_t AskRecordNumber(const TCatalogue& handle);
// Edits records chosen by number, one after another, writing each back in place; an edit
// written before a failure stays. A record that changed or moved while its card was shown is
// not written over: "I/O error 116".
void EditEntries(const TPath& name);
// Deletes one record chosen by number after showing it and asking. The remaining records go to
// a new scratch file, which then replaces the catalogue in one rename. After a failure the
// catalogue is the old one or the new one, whole, and the scratch file is removed. A record
// that changed or moved while its card was shown is not deleted: "I/O error 116".
void DeleteEntry(const TPath& name);
// Deletes the records of the given numbers (counted from 1) in one atomic replacement, under
// the catalogue's lock from the check of the numbers on; `count` is set to the number deleted,
// each number once however often it is given. False, with nothing written and `count` set to
// the number of records, when a number is 0 or beyond the last record.
bool DeleteRecords(const TPath& name, std::vector<std::uint64_t> numbers, std::uint64_t& count);
// The next records of the open catalogue as they are stored, as many as one read brings:
// `count` records of 20 bytes from `records`, valid until the next call. False at the end.
bool NextStoredRecords(TCatalogue& handle, const unsigned char*& records, std::size_t& count);

// Hands each record of the catalogue `name` as it is stored, with its number from 1, to
// `visit`; `tail` is set to the bytes after the last record: tail / 20 records all zero, then
// tail % 20 bytes of a torn one. Inline in its caller: a search reads millions.
template <typename Visit>
void VisitStoredRecords(const TPath& name, Visit visit, std::uint64_t& tail) {
  TCatalogue handle;
  OpenCatalogueToRead(handle, name);
  tail = handle.Tail;
  std::uint64_t number = 0;
  const unsigned char* records = nullptr;
  std::size_t count = 0;
  while (NextStoredRecords(handle, records, count)) {
    for (std::size_t i = 0; i < count; ++i) visit(++number, records + i * kRecordSize);
  }
  CloseCatalogue(handle);
}
// Deletes every record `doomed` picks in one atomic replacement, under the catalogue's lock from
// the reading of the records on; `count` is set to the number deleted. Nothing is written when
// it picks none.
void DeleteRecordsWhere(const TPath& name, const std::function<bool(const TFileEntry&)>& doomed,
                        std::uint64_t& count);

// The report of names with many extensions.
// The distinct extensions of one name, in the order first met. The first few are kept in the
// element itself, so that placing a record touches one place in memory rather than two.
struct TExts {
  static constexpr std::size_t kInline = 4;
  TFileExt First[kInline];
  std::uint32_t Count = 0;
  std::uint32_t RestRoom = 0;        // how many Rest has room for
  std::unique_ptr<TFileExt[]> Rest;  // those after the first kInline
};
static_assert(sizeof(TFileExt) == 4, "an extension takes 4 bytes in the element");
const TFileExt& ExtAt(const TExts& exts, std::size_t i);
struct TElem {
  TFileBase Name;
  TExts Exts;
};
// The distinct names, in the order first met. They are kept in blocks that never move, so the
// list grows without copying what it holds and never needs room for it twice.
struct TList {
  static constexpr std::size_t kBlockShift = 12;  // 4096 elements a block
  std::vector<std::unique_ptr<TElem[]>> Blocks;
  std::size_t Size = 0;
};
TElem& ElemAt(TList& list, std::size_t pos);
const TElem& ElemAt(const TList& list, std::size_t pos);
// Appends an element for `name`, with no extension yet; returns its position.
std::size_t AppendElem(TList& list, const TFileBase& name);
// True, with `pos` set to its position in the list, when entry.Name is already listed.
bool FindElem(const TFileEntry& entry, const TNameIndex& index, std::size_t& pos);
// Appends `ext` unless an equal extension is already there.
void AddExt(const TFileExt& ext, TExts& exts);
// Writes "name ( .ext1 .ext2 )" and CR LF to the console.
void WriteElem(const TElem& elem);
// Writes "name ( .ext1 .ext2 )" and `lineEnd` to `out`.
void WriteElem(TTextOut& out, const TElem& elem, std::string_view lineEnd);
// Lists each name that occurs with more than `limit` distinct extensions, then waits for Enter;
// the end of the input there raises "Read beyond end of file".
void ReportNamesWithManyExts(const TPath& name, std::int32_t limit);
// The lines of that report of the open catalogue, each ending with `lineEnd`, into `out`,
// without the wait; the catalogue is closed.
void WriteReport(TCatalogue& handle, std::int32_t limit, TTextOut& out, std::string_view lineEnd);
