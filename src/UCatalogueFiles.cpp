#include "UCatalogueFiles.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "UFileSystem.h"
#include "UMessages.h"

TExtensionBeside::~TExtensionBeside() {
  // Read only: nothing of it can be lost, so a failed close has nothing to say.
  if (Reader.Fd >= 0) TryCloseFile(Reader.Fd);
}

namespace {

void NoteFailure(TExtensionBeside& beside, const EInOutError& error) {
  beside.Failed = true;
  beside.InStep = false;
  beside.Failure = error;
}

// The next entry; false after the last and after a failure, which is noted: the extension's
// failure ends its entries, never the reading of the records.
bool NextEntry(TExtensionBeside& beside, TExtensionEntry& entry) {
  if (beside.Failed) return false;
  try {
    return ReadExtensionEntry(beside.Reader, entry);
  } catch (const EInOutError& error) {
    NoteFailure(beside, error);
    return false;
  }
}

TCatalogueFile InExtensionOnly(const TExtensionEntry& entry) {
  TCatalogueFile file;
  file.Entry = &entry;
  return file;
}

// An entry that names a record no longer holding the bytes it was made for.
void Unplace(TExtensionBeside& beside) {
  ++beside.Unplaced;
  beside.InStep = false;
}

// Bound: the entries come in the records' order, so both files are read side by side. Each
// entry is still held against its record's check, which a change made since the binding was
// checked (by a second instance) would break.
void VisitInStep(TCatalogue& handle, TExtensionBeside& beside,
                 const std::function<void(const TCatalogueFile&)>& visit) {
  TExtensionEntry entry;
  bool have = NextEntry(beside, entry);
  TCatalogueFile file;
  VisitStoredRecords(handle, [&](std::uint64_t number, const unsigned char* bytes) {
    while (have && (!entry.HasRecord || entry.Record < number)) {
      if (entry.HasRecord) {
        Unplace(beside);
      } else {
        visit(InExtensionOnly(entry));
      }
      have = NextEntry(beside, entry);
    }
    file.Number = number;
    file.Stored = bytes;
    file.Entry = nullptr;
    const bool its = have && entry.Record == number;
    if (its && RecordCheck(bytes) == entry.RecordCheck) file.Entry = &entry;
    if (its && file.Entry == nullptr) Unplace(beside);
    visit(file);
    if (its) have = NextEntry(beside, entry);
  });
  for (; have; have = NextEntry(beside, entry)) {
    if (entry.HasRecord) {
      Unplace(beside);  // of a record the catalogue no longer has
    } else {
      visit(InExtensionOnly(entry));
    }
  }
}

std::uint64_t CountWithRecord(const std::vector<TExtensionEntry>& entries) {
  std::uint64_t count = 0;
  for (const TExtensionEntry& entry : entries) count += entry.HasRecord ? 1 : 0;
  return count;
}

// Not bound: the catalogue was changed by a program that does not know the extension. Both
// are held in memory and each entry goes to the record of its 20 bytes where that is certain.
void VisitOutOfStep(TCatalogue& handle, TExtensionBeside& beside,
                    const std::function<void(const TCatalogueFile&)>& visit) {
  std::vector<TExtensionEntry> entries;
  TExtensionEntry entry;
  while (NextEntry(beside, entry)) entries.push_back(entry);
  std::vector<unsigned char> records;
  VisitRecordBlocks(handle, [&](const TRecordBlock& block) {
    // Grown and copied, not insert()ed: an instance of vector's range insert shared with the
    // catalogue's writer makes link-time optimisation stop inlining it there (import +3 %).
    const std::size_t at = records.size(), size = block.Count * kRecordSize;
    records.resize(at + size);
    std::memcpy(records.data() + at, block.Bytes, size);
    return true;
  });
  const std::uint64_t count = records.size() / kRecordSize;
  TAttachment attachment;
  if (beside.Failed) {
    // Part of the entries: the counts that make a placement certain are not known.
    attachment.RecordOf.assign(entries.size(), 0);
    attachment.Unplaced = CountWithRecord(entries);
  } else {
    AttachEntries(false, records.data(), count, entries, attachment);
  }
  beside.Unplaced += attachment.Unplaced;
  // Not one of its entries finds a record among records it could have: the extension of
  // another catalogue, copied beside this one. Its files kept alone are not this disk's.
  const bool foreign = !beside.Failed && count != 0 && attachment.Unplaced != 0 &&
                       attachment.Unplaced == CountWithRecord(entries);
  if (foreign) {
    NoteFailure(beside, FileError(EInOutError(kErrBadExtension,
                                              Translated("not the extension of this catalogue")),
                                  beside.Reader.Shown));
  }
  std::vector<const TExtensionEntry*> entryOf(count, nullptr);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (attachment.RecordOf[i] != 0) entryOf[attachment.RecordOf[i] - 1] = &entries[i];
  }
  TCatalogueFile file;
  for (std::uint64_t i = 0; i < count; ++i) {
    file.Number = i + 1;
    file.Stored = records.data() + i * kRecordSize;
    file.Entry = entryOf[i];
    visit(file);
  }
  if (foreign) return;
  for (const TExtensionEntry& each : entries) {
    if (!each.HasRecord) visit(InExtensionOnly(each));
  }
}

}  // namespace

void OpenExtensionBeside(TCatalogue& handle, TExtensionBeside& beside) {
  const TPath path = ExtensionPath(handle.Name);
  // No extension is the common case, met once for each of thousands of catalogues: one failed
  // open, no exception. Never waiting: a FIFO of that name fails its first read instead.
  const int fd = TryOpenFile(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT) NoteFailure(beside, FileError(OsError(errno), path.Os));
    return;
  }
  beside.Reader.Fd = fd;
  try {
    OpenExtension(beside.Reader, beside.Reader.Fd, path.Os);
  } catch (const EInOutError& error) {
    NoteFailure(beside, error);
    return;
  }
  beside.Present = true;
  // Outside the extension's failures: what fails here is the catalogue's reading.
  beside.InStep = IsBoundToFile(beside.Reader.Header, handle.Fd);
}

bool HasExtensionBeside(const TPath& catalogue) {
  TExtensionReader reader;
  try {
    reader.Fd = OpenSeekableFile(ExtensionPath(catalogue), O_RDONLY | O_CLOEXEC);
  } catch (const EInOutError&) {
    return false;
  }
  bool read = true;
  try {
    OpenExtension(reader, reader.Fd, ExtensionPath(catalogue).Os);
  } catch (const EInOutError&) {
    read = false;
  }
  TryCloseFile(reader.Fd);  // read only: nothing of it can be lost
  return read;
}

void VisitFilesWithExtension(TCatalogue& handle, TExtensionBeside& beside,
                             const std::function<void(const TCatalogueFile&)>& visit) {
  if (beside.InStep) {
    VisitInStep(handle, beside, visit);
  } else {
    VisitOutOfStep(handle, beside, visit);
  }
}

void BeginDeletion(const TPath& name, TDeletion& deletion) {
  OpenCatalogueToChange(deletion.Source, name);
  LockForWriting(deletion.Source);
  OpenExtensionBeside(deletion.Source, deletion.Beside);
}

void EndDeletion(TDeletion& deletion, std::uint64_t& count, std::uint64_t& alone) {
  TExtensionBeside& beside = deletion.Beside;
  // Read only: nothing of it can be lost. Closed before anything is written, the old file
  // being replaced.
  TryCloseFile(beside.Reader.Fd);
  beside.Reader.Fd = -1;
  // Not read to its end: which files it keeps alone is not known, and none of them goes, so
  // that the extension stays old or new, never part of each.
  if (beside.Failed) deletion.DroppedAlone.clear();
  alone = deletion.DroppedAlone.size();
  count = deletion.Dropped.size() + alone;
  if (count == 0) {
    CloseCatalogue(deletion.Source);  // nothing written, nothing to sync; closing releases the lock
  } else {
    RewriteWithout(deletion.Source, deletion.Dropped, TStepFailure::Raise, deletion.DroppedAlone);
  }
  if (beside.Failed) throw beside.Failure;
}
