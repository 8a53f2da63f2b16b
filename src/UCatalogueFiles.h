// The files of a catalogue: its records, each with its entry in the extension beside the
// catalogue where there is one, and the files kept in the extension only. Both files are read
// in one pass, in step, one block at a time; a catalogue without an extension is read exactly
// as its records alone. Deleting files chosen among them (delete --match) reads them so too.
//
// An extension that cannot be read (damaged, foreign, of a newer version, unreadable) never
// stops the reading of the records: its failure is kept for the caller to say, and the records
// go on without entries from where it failed.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "UCatalogue.h"
#include "UErrors.h"
#include "UExtension.h"

// One file of a catalogue.
struct TCatalogueFile {
  std::uint64_t Number = 0;                // its record's number from 1; 0: in the extension only
  const unsigned char* Stored = nullptr;   // the record's 20 bytes, when Number is not 0
  const TExtensionEntry* Entry = nullptr;  // its entry, when the extension has one
};

// The extension beside an open catalogue, as OpenExtensionBeside found it.
struct TExtensionBeside {
  TExtensionBeside() = default;
  TExtensionBeside(const TExtensionBeside&) = delete;
  TExtensionBeside& operator=(const TExtensionBeside&) = delete;
  ~TExtensionBeside();

  bool Present = false;  // there is one, and its header was read
  // Bound to the catalogue's bytes as they are: each entry keeps the record it names, as long
  // as that record still holds the bytes the entry was made for.
  bool InStep = false;
  std::uint64_t Unplaced = 0;  // entries of records that no record of the catalogue takes
  bool Failed = false;         // reading it failed: Failure says why, against the extension
  EInOutError Failure{0};
  TExtensionReader Reader;
};

// Looks for the extension beside the open catalogue and reads its header and binding. No file
// of that name leaves Present false; one that cannot be read sets Failed instead of raising.
void OpenExtensionBeside(TCatalogue& handle, TExtensionBeside& beside);

// True when the catalogue `catalogue` has an extension beside it whose header reads. Nothing is
// said of one that cannot be read: its reading says it.
bool HasExtensionBeside(const TPath& catalogue);

// Hands every file of the catalogue, from record 1 on, to visit(const TCatalogueFile&): the
// records in their order, each with its entry, and between them the files kept in the
// extension only where the scan met them. Out of step, each entry goes to the record of its 20
// bytes where that is certain (AttachEntries), never to another; the files in the extension
// only then come after the records. Raises as the catalogue's reading does.
template <typename Visit>
void VisitFiles(TCatalogue& handle, TExtensionBeside& beside, Visit visit);

// Deletes every file of the catalogue `name` that doomed(file, charset) picks, VisitFiles'
// files handed with the charset of the extension's names not in UTF-8: the records in one atomic
// replacement, then the files kept in the extension only from the extension in step (the
// catalogue left as it is when no record goes), under the catalogue's lock from the reading on.
// `count` is set to the number of files deleted, `alone` to those of them kept in the extension
// only; nothing is written when it picks none. An extension that cannot be read to its end
// loses none of its files kept alone, and is raised once the records picked are deleted.
// Inline in the caller, as a search's test is: over a catalogue without an extension it costs
// what reading the records and testing them cost.
template <typename Doomed>
void DeleteFilesWhere(const TPath& name, Doomed doomed, std::uint64_t& count, std::uint64_t& alone);

// What a deletion of chosen files holds from its reading to its writing.
struct TDeletion {
  TCatalogue Source;
  TExtensionBeside Beside;
  std::vector<std::uint64_t> Dropped;       // records, from 0
  std::vector<std::uint64_t> DroppedAlone;  // places among the files in the extension only
  std::uint64_t Alone = 0;                  // the files in the extension only met so far
};
// DeleteFilesWhere's opening: the catalogue locked for writing, its extension opened.
void BeginDeletion(const TPath& name, TDeletion& deletion);
// DeleteFilesWhere's end, once every file was visited: writes what goes and sets the counts.
void EndDeletion(TDeletion& deletion, std::uint64_t& count, std::uint64_t& alone);

// VisitFiles for a catalogue whose extension is Present and not Failed.
void VisitFilesWithExtension(TCatalogue& handle, TExtensionBeside& beside,
                             const std::function<void(const TCatalogueFile&)>& visit);

template <typename Visit>
void VisitFiles(TCatalogue& handle, TExtensionBeside& beside, Visit visit) {
  if (beside.Present && !beside.Failed) {
    VisitFilesWithExtension(handle, beside, visit);
    return;
  }
  // The records alone, inline in the caller: a search reads millions of them.
  TCatalogueFile file;
  VisitStoredRecords(handle, [&](std::uint64_t number, const unsigned char* bytes) {
    file.Number = number;
    file.Stored = bytes;
    visit(file);
  });
}

template <typename Doomed>
void DeleteFilesWhere(const TPath& name, Doomed doomed, std::uint64_t& count,
                      std::uint64_t& alone) {
  TDeletion deletion;
  BeginDeletion(name, deletion);
  const std::string_view charset = deletion.Beside.Reader.Header.Charset;
  if (!deletion.Beside.Present || deletion.Beside.Failed) {
    // VisitFiles' records alone, which are never a file kept in the extension only.
    TCatalogueFile file;
    VisitStoredRecords(deletion.Source, [&](std::uint64_t number, const unsigned char* bytes) {
      file.Number = number;
      file.Stored = bytes;
      if (doomed(file, charset)) deletion.Dropped.push_back(number - 1);
    });
  } else {
    VisitFilesWithExtension(deletion.Source, deletion.Beside, [&](const TCatalogueFile& file) {
      const bool doom = doomed(file, charset);
      if (file.Number == 0) {
        if (doom) deletion.DroppedAlone.push_back(deletion.Alone);
        ++deletion.Alone;
      } else if (doom) {
        deletion.Dropped.push_back(file.Number - 1);
      }
    });
  }
  EndDeletion(deletion, count, alone);
}
