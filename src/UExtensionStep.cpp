#include "UExtensionStep.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "UCharset.h"
#include "UMessages.h"
#include "UTypes.h"

namespace {

constexpr std::size_t kCursorRecords = 52428;  // 1 MiB of records read at once

// The old catalogue's records, read forward a block at a time for the checks of the entries
// copied in step, whose records come in increasing order.
struct TRecordCursor {
  int Fd = -1;
  std::uint64_t Count = 0;
  std::vector<unsigned char> Block;
  std::uint64_t First = 0;  // the block's first record, from 0
  std::uint64_t Held = 0;   // records in the block
};

[[noreturn]] void RaiseCatalogueShort(int fd) {
  throw FileError(EInOutError(kErrReadBeyondEnd), DescriptorName(fd));
}

// The 20 bytes of record `record` (from 1); nullptr when the catalogue has no such record.
const unsigned char* CursorRecord(TRecordCursor& cursor, std::uint64_t record) {
  if (record == 0 || record > cursor.Count) return nullptr;
  const std::uint64_t index = record - 1;
  if (index < cursor.First || index >= cursor.First + cursor.Held) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(kCursorRecords, cursor.Count - index));
    cursor.Block.resize(wanted * kRecordSize);
    if (ReadFileAt(cursor.Fd, cursor.Block.data(), cursor.Block.size(), index * kRecordSize) !=
        cursor.Block.size()) {
      RaiseCatalogueShort(cursor.Fd);
    }
    cursor.First = index;
    cursor.Held = wanted;
  }
  return &cursor.Block[(index - cursor.First) * kRecordSize];
}

// Runs a part of the extension's work. Its failure is kept, and the new extension under way
// abandoned, so that the catalogue's change goes on and the old extension stays as it is: the
// one place where an error is caught before the command's report, as it must not undo the
// catalogue's change. It is said against the extension, the file left behind, also where the
// call that failed read the catalogue.
template <typename Work>
void Kept(TExtensionStep& step, Work work) {
  if (step.Failed) return;
  try {
    work();
  } catch (const EInOutError& error) {
    step.Failed = true;
    step.Failure = error;
    step.Failure.File = step.Path.Os;
    step.Writer.reset();  // its scratch file goes with it
  }
}

// Starts the new extension anew, with the mode and owner of `like`.
void BeginWriter(TExtensionStep& step, int like, const TExtensionHeader& header) {
  step.Writer.reset();
  step.Writer = std::make_unique<TExtensionWriter>();
  BeginExtension(*step.Writer, step.Path, like, header);
}

// True when the extension is bound to the first bytes of the catalogue's records.
bool IsBoundToRecords(const TExtensionHeader& header, int fd, std::uint64_t count) {
  return header.BoundLength % kRecordSize == 0 && header.BoundLength / kRecordSize <= count &&
         IsBoundToFile(header, fd);
}

// True when the file kept in the extension only at place `alone` among those goes; counts it.
bool DropsAlone(const TRecordMap& map, std::uint64_t& alone) {
  return std::binary_search(map.DroppedAlone.begin(), map.DroppedAlone.end(), alone++);
}

// Copies the entries, checking each record's against the catalogue as they go; false at the
// first entry whose record is not among the `bound` records or does not match.
bool CopyInStep(TExtensionStep& step, TExtensionReader& reader, TRecordCursor& cursor,
                const TRecordMap& map, std::uint64_t bound) {
  std::uint64_t alone = 0;
  for (TExtensionEntry entry; ReadExtensionEntry(reader, entry);) {
    if (entry.HasRecord) {
      const unsigned char* record =
          entry.Record <= bound ? CursorRecord(cursor, entry.Record) : nullptr;
      if (record == nullptr || RecordCheck(record) != entry.RecordCheck) return false;
      entry.Record = MappedRecord(map, entry.Record);
      if (entry.Record == 0) continue;
    } else if (DropsAlone(map, alone)) {
      continue;
    }
    AddExtensionEntry(*step.Writer, entry);
  }
  return true;
}

// Copies the entries of an extension out of step: attached again by their records' 20 bytes,
// those placed and kept by `map` take their records' new numbers, those not placed go, and
// those of files without a record stay after the entry they followed, unless `map` drops them. The records' numbers
// must increase in the file, and attaching again may change their order: the entries are put
// in the order of their records, each file without a record after the one before it.
void CopyReattached(TExtensionStep& step, int catalogue, std::uint64_t count, int old,
                    const TRecordMap& map) {
  std::vector<unsigned char> records(static_cast<std::size_t>(count * kRecordSize));
  if (ReadFileAt(catalogue, records.data(), records.size(), 0) != records.size()) {
    RaiseCatalogueShort(catalogue);
  }
  TExtensionReader reader;
  OpenExtension(reader, old, step.Path.Os);
  std::vector<TExtensionEntry> entries;
  for (TExtensionEntry entry; ReadExtensionEntry(reader, entry);) entries.push_back(entry);
  TAttachment attachment;
  AttachEntries(false, records.data(), count, entries, attachment);
  std::vector<std::pair<std::uint64_t, std::size_t>> order;  // new record, entry
  std::uint64_t last = 0, alone = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].HasRecord) {
      const std::uint64_t placed = attachment.RecordOf[i];
      entries[i].Record = placed == 0 ? 0 : MappedRecord(map, placed);
      if (entries[i].Record == 0) continue;
      last = entries[i].Record;
    } else if (DropsAlone(map, alone)) {
      continue;
    }
    order.emplace_back(last, i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [record, i] : order) AddExtensionEntry(*step.Writer, entries[i]);
}

// The root of the scan `added`, as the extension `into` keeps it: in its charset where that
// is UTF-8 and the scan's another, else as named.
std::string AddedRoot(const TExtensionHeader& into, const TExtensionHeader& added) {
  const bool recoded = added.Charset != into.Charset && into.Charset == "UTF-8";
  return recoded ? Utf8FromFileName(added.Root) : added.Root;
}

// Starts the new extension from the old one, open as `old`; with the root of `added`, the scan
// whose entries follow, among its roots.
// Where `user` is given, the user's facts become those.
void CopyOldExtension(TExtensionStep& step, int catalogue, std::uint64_t count, int old,
                      const TRecordMap& map, const TExtensionHeader* added,
                      const TUserFacts* user = nullptr) {
  TExtensionReader reader;
  OpenExtension(reader, old, step.Path.Os);
  // The header's length is fixed once the writer begins: every root and fact is in it by then.
  TExtensionHeader header = reader.Header;
  if (added != nullptr) RootNumber(header, AddedRoot(header, *added));
  if (user != nullptr) header.User = *user;
  BeginWriter(step, old, header);
  if (IsBoundToRecords(reader.Header, catalogue, count)) {
    TRecordCursor cursor;
    cursor.Fd = catalogue;
    cursor.Count = count;
    if (CopyInStep(step, reader, cursor, map, reader.Header.BoundLength / kRecordSize)) return;
    // Bound to these bytes, yet an entry's record does not match: attached again after all.
    BeginWriter(step, old, header);
  }
  CopyReattached(step, catalogue, count, old, map);
}

}  // namespace

std::uint64_t MappedRecord(const TRecordMap& map, std::uint64_t record) {
  const auto at = std::lower_bound(map.Dropped.begin(), map.Dropped.end(), record);
  if (at != map.Dropped.end() && *at == record) return 0;
  return map.Closes ? record - static_cast<std::uint64_t>(at - map.Dropped.begin()) : record;
}

void BeginExtensionStep(TExtensionStep& step, const TPath& catalogue, int fd, std::uint64_t count,
                        const TRecordMap& map, const TExtensionHeader* fresh) {
  step.Path = ExtensionPath(catalogue);
  Kept(step, [&] {
    TFdGuard old(TryOpenFile(step.Path, O_RDONLY));
    if (old.Fd < 0) {
      if (errno != ENOENT) RaiseOsErrorFor(step.Path.Os);
      if (fresh != nullptr) BeginWriter(step, -1, *fresh);
      return;
    }
    CopyOldExtension(step, fd, count, old.Fd, map, fresh);
    CloseFile(old);
  });
}

void BeginLabelStep(TExtensionStep& step, const TPath& catalogue, int fd, std::uint64_t count,
                    const TExtensionHeader& fresh) {
  step.Path = ExtensionPath(catalogue);
  Kept(step, [&] {
    TFdGuard old(TryOpenFile(step.Path, O_RDONLY));
    if (old.Fd < 0) {
      if (errno != ENOENT) RaiseOsErrorFor(step.Path.Os);
      BeginWriter(step, -1, fresh);
      return;
    }
    CopyOldExtension(step, fd, count, old.Fd, TRecordMap{}, nullptr, &fresh.User);
    CloseFile(old);
  });
}

void BeginNewExtensionStep(TExtensionStep& step, const TPath& catalogue,
                           const TExtensionHeader& header) {
  step.Path = ExtensionPath(catalogue);
  Kept(step, [&] { BeginWriter(step, -1, header); });
}

void AddStepEntries(TExtensionStep& step, TExtensionReader& added, std::uint64_t first) {
  Kept(step, [&] {
    if (!step.Writer) return;
    const bool recoded = added.Header.Charset != step.Writer->Header.Charset;
    // Begun with it among its roots (BeginExtensionStep's `fresh`): found, never added.
    const std::uint32_t root =
        RootNumber(step.Writer->Header, AddedRoot(step.Writer->Header, added.Header));
    for (TExtensionEntry entry; ReadExtensionEntry(added, entry);) {
      if (entry.HasRecord) entry.Record += first;
      entry.Root = root;
      if (recoded && !entry.Utf8Name) {
        entry.Path = Utf8FromFileName(entry.Path);
        entry.Utf8Name = true;
      }
      AddExtensionEntry(*step.Writer, entry);
    }
  });
}

void AddRecordEntries(TExtensionStep& step, const std::vector<TExtensionEntry>& entries, int fd,
                      std::uint64_t count) {
  Kept(step, [&] {
    if (!step.Writer) return;
    TRecordCursor cursor;
    cursor.Fd = fd;
    cursor.Count = count;
    for (TExtensionEntry entry : entries) {
      if (entry.HasRecord) {
        // The check of the record as stored, which may hold bytes past its names' lengths.
        const unsigned char* record = CursorRecord(cursor, entry.Record);
        if (record == nullptr) RaiseCatalogueShort(fd);
        entry.RecordCheck = RecordCheck(record);
      }
      AddExtensionEntry(*step.Writer, entry);
    }
  });
}

bool IsStepWriting(const TExtensionStep& step) { return step.Writer != nullptr; }

void CommitExtensionStep(TExtensionStep& step, int fd, std::uint64_t length) {
  Kept(step, [&] {
    if (!step.Writer) return;
    TExtensionHeader& header = step.Writer->Header;
    if (!HashFilePrefix(fd, length, header.BoundHash)) RaiseCatalogueShort(fd);
    header.BoundLength = length;
    CommitExtension(*step.Writer);
  });
}

void EndExtensionStep(const TExtensionStep& step, TStepFailure how) {
  if (!step.Failed) return;
  if (how == TStepFailure::Raise) throw step.Failure;
  const EInOutError& error = step.Failure;
  SayError(error.File + ": " + (error.Errno != 0 ? std::strerror(error.Errno) : error.what()));
}

void RemoveExtension(TExtensionStep& step, const TPath& catalogue) {
  step.Path = ExtensionPath(catalogue);
  Kept(step, [&] {
    if (RemoveFileIfThere(step.Path)) SyncDirectoryOf(step.Path);
  });
}
