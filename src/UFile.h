// The dialogue's catalogue file operations: appending records typed by the user and listing
// them, text import and export, editing and deleting by record number, and the report of names
// with many extensions. Every operation opens the files it needs and closes them before it
// returns; the catalogue itself is UCatalogue's.
//
// Failures are raised where they happen, never returned: a file call that fails raises
// EInOutError with the mapped message ("File not found", "File access denied", "Disk full", ...),
// and so does the console when a read finds the input ended ("Read beyond end of file") or a
// number does not convert ("Invalid numeric input"). Only a card's size raises EConvertError.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "UCatalogue.h"
#include "UFileSystem.h"
#include "UNameIndex.h"
#include "UTextStream.h"
#include "UTypes.h"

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
// The extension of a catalogue replaced is removed, its failure raised or said, `how`.
bool LoadFromText(const TPath& textName, const TPath& catalogueName, bool replaceExisting,
                  TStepFailure how);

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
// The report lists the names with more distinct extensions than this.
constexpr std::int32_t kReportLimit = 2;
// Lists each name that occurs with more than `limit` distinct extensions, then waits for Enter;
// the end of the input there raises "Read beyond end of file".
void ReportNamesWithManyExts(const TPath& name, std::int32_t limit);
// The lines of that report of the open catalogue, each ending with `lineEnd`, into `out`,
// without the wait; the catalogue is closed.
void WriteReport(TCatalogue& handle, std::int32_t limit, TTextOut& out, std::string_view lineEnd);
