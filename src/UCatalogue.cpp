#include "UCatalogue.h"

#include <fcntl.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "UCompare.h"
#include "UErrors.h"
#include "UFileSystem.h"
#include "UMessages.h"
#include "UReplace.h"

namespace {

// A read asks for 80 KiB of records, and each read that goes on from the last twice as much, up
// to 1 MiB: the dialogue, which reads a record here and there, reads little, and a search
// through a hundred catalogues pays for few reads, each with the two calls of its shared lock.
// Writes wait in 80 KiB.
constexpr std::size_t kFirstReadRecords = 4096;
constexpr std::size_t kReadRecords = 52428;
constexpr std::size_t kWriteRecords = 4096;
constexpr std::size_t kCopyRecords = 52428;  // 1 MiB: the block in which deletion copies

std::uint64_t ByteOffset(std::uint64_t record) { return record * kRecordSize; }

// Takes the shared lock for a read; false when none is taken: the handle holds the exclusive
// one, or it only reads, on a file system that keeps no locks (where no writer can lock it).
bool LockToRead(const TCatalogue& handle) {
  if (handle.Locked) return false;
  if (handle.ReadOnly) return LockFileIfKept(handle.Fd);
  LockFile(handle.Fd, false);
  return true;
}

// Reads whole records at `offset` into `bytes`, under a shared lock unless the handle holds the
// exclusive one: a writer's record is never seen half written.
std::size_t ReadRecordsAt(const TCatalogue& handle, unsigned char* bytes, std::size_t size,
                          std::uint64_t offset) {
  const bool locked = LockToRead(handle);
  const std::size_t got = ReadFileAt(handle.Fd, bytes, size, offset);
  if (locked) UnlockFile(handle.Fd);
  return got - got % kRecordSize;
}

// The records among the first `whole` of the file: those before the all-zero records at its
// end. It reads back from the end: the last record alone first, as it is nearly always one,
// then in blocks that grow as the zeros go on.
std::uint64_t RecordsBeforeZeros(const TCatalogue& handle, std::uint64_t whole) {
  if (whole == 0) return 0;
  unsigned char last[kRecordSize];
  if (ReadRecordsAt(handle, last, kRecordSize, ByteOffset(whole - 1)) == kRecordSize &&
      !IsAllZeroRecord(last)) {
    return whole;
  }
  std::vector<unsigned char> block;
  std::size_t step = kFirstReadRecords;
  for (std::uint64_t end = whole; end > 0;) {
    const std::size_t records = static_cast<std::size_t>(std::min<std::uint64_t>(end, step));
    const std::uint64_t first = end - records;
    block.resize(records * kRecordSize);
    // Fewer come back only when the file was cut back meanwhile (an append undone): what is
    // gone is no record either.
    const std::size_t got =
        ReadRecordsAt(handle, block.data(), block.size(), ByteOffset(first)) / kRecordSize;
    for (std::size_t i = got; i > 0; --i) {
      if (!IsAllZeroRecord(&block[(i - 1) * kRecordSize])) return first + i;
    }
    end = first;
    step = std::min(step * 2, kReadRecords);
  }
  return 0;
}

// Takes the record count of the file as it is now, and the bytes after the records.
void TakeCount(TCatalogue& handle) {
  const std::uint64_t size = FileSize(handle.Fd);
  handle.Count = RecordsBeforeZeros(handle, size / kRecordSize);
  handle.Tail = size - ByteOffset(handle.Count);
}

// "Read beyond end of file" on the catalogue; apart, so that the loops that read records
// carry none of it.
[[noreturn]] __attribute__((noinline, cold)) void RaiseReadBeyondEnd(const TCatalogue& handle) {
  throw FileError(EInOutError(kErrReadBeyondEnd), handle.Name.Os);
}

// The bytes of the record at the current position, in the read buffer, which is refilled when
// it does not hold them; the position then advances.
const unsigned char* NextRecordBytes(TCatalogue& handle) {
  const std::uint64_t buffered = handle.ReadBuffer.size() / kRecordSize;
  if (handle.Position < handle.ReadStart || handle.Position >= handle.ReadStart + buffered) {
    FlushCatalogue(handle);  // the read must see what was written before it
    const bool goesOn = buffered > 0 && handle.Position == handle.ReadStart + buffered;
    handle.ReadAsked = goesOn ? std::min(handle.ReadAsked * 2, kReadRecords) : kFirstReadRecords;
    // Room for the largest read at once: the buffer then never moves, and only what is read
    // into it is ever touched.
    handle.ReadBuffer.reserve(kReadRecords * kRecordSize);
    handle.ReadBuffer.resize(handle.ReadAsked * kRecordSize);
    handle.ReadBuffer.resize(ReadRecordsAt(handle, handle.ReadBuffer.data(),
                                           handle.ReadBuffer.size(), ByteOffset(handle.Position)));
    handle.ReadStart = handle.Position;
    if (handle.ReadBuffer.empty()) RaiseReadBeyondEnd(handle);
  }
  return handle.ReadBuffer.data() + ByteOffset(handle.Position++ - handle.ReadStart);
}

void WriteRecordBytes(TCatalogue& handle, const unsigned char* bytes) {
  const std::uint64_t pending = handle.WriteBuffer.size() / kRecordSize;
  if (pending > 0 && handle.Position != handle.WriteStart + pending) FlushCatalogue(handle);
  if (handle.WriteBuffer.empty()) handle.WriteStart = handle.Position;
  handle.WriteBuffer.insert(handle.WriteBuffer.end(), bytes, bytes + kRecordSize);
  handle.ReadBuffer.clear();  // it may hold the old bytes of this record
  ++handle.Position;
  if (handle.Position > handle.Count) handle.Count = handle.Position;
  if (handle.WriteBuffer.size() >= kWriteRecords * kRecordSize) FlushCatalogue(handle);
}

// Signatures at the start of the files scan reads as images and archives: each begins with a
// byte above 8, which no catalogue's first byte (a name length) is.
constexpr std::string_view kImageStarts[] = {
    {"PK\x03\x04", 4},  // zip
    {"PK\x05\x06", 4},  // an empty zip
    {"\x1f\x8b", 2},    // gzip
    {"\x1f\x9d", 2},    // compress
    {"BZh", 3},         // bzip2
    {"\xfd"
     "7zXZ\x00",
     6},                        // xz
    {"\x28\xb5\x2f\xfd", 4},    // zstd
    {"7z\xbc\xaf\x27\x1c", 6},  // 7z
    {"070701", 6},              // cpio, new ASCII
    {"070702", 6},              // cpio, new ASCII with checksums
    {"070707", 6},              // cpio, old ASCII
    {"\xc7\x71", 2},            // cpio, old binary, little-endian
    {"\x71\xc7", 2},            // cpio, old binary, big-endian
};
// Signatures that lie where every catalogue holds a length byte of at most 3 or 8: the tar
// header's "ustar" at 257 has its "a" at a record's start (a name length of 97), and an ISO
// 9660 or UDF volume descriptor's identifier at 32769 its first letter at a record's tenth
// byte (an extension length above 3).
constexpr std::size_t kTarMagicOffset = 257;
constexpr std::size_t kVolumeIdOffset = 32769;
constexpr std::string_view kVolumeIds[] = {"CD001", "BEA01", "NSR02", "NSR03"};
static_assert(kTarMagicOffset % kRecordSize == 17 && kVolumeIdOffset % kRecordSize == 9,
              "the signatures lie where no catalogue can hold them");

bool HoldsAt(int fd, std::uint64_t offset, std::string_view signature) {
  char bytes[8];
  assert(signature.size() <= sizeof bytes);
  return ReadFileAt(fd, bytes, signature.size(), offset) == signature.size() &&
         std::string_view(bytes, signature.size()) == signature;
}

// True when the file is a disk image or an archive: a file no catalogue can be. A file whose
// first record may begin a catalogue (a name length of at most 8, not all zero) is taken for
// one at once; only for another are the signatures further in read.
bool HoldsImage(int fd) {
  unsigned char first[kRecordSize] = {};
  const std::size_t got = ReadFileAt(fd, first, kRecordSize, 0);
  if (got == 0 || (first[kNameLengthOffset] <= 8 && !IsAllZeroRecord(first))) return false;
  const std::string_view start(reinterpret_cast<const char*>(first), got);
  for (const std::string_view signature : kImageStarts) {
    if (start.substr(0, signature.size()) == signature) return true;
  }
  if (HoldsAt(fd, kTarMagicOffset, "ustar")) return true;
  for (const std::string_view id : kVolumeIds) {
    if (HoldsAt(fd, kVolumeIdOffset, id)) return true;
  }
  return false;
}

// Raises, against the catalogue's name, when its open file is a disk image or an archive.
void RefuseImage(const TCatalogue& handle) {
  if (!HoldsImage(handle.Fd)) return;
  throw FileError(
      EInOutError(kErrAccessDenied,
                  Translated("a disk image or an archive, not a catalogue: scan reads it")),
      handle.Name.Os);
}

// Closes the handle's file, making its writes durable first, and opens the file now under its
// name: another instance replaced the catalogue (a deletion, an import) since it was opened.
void Reopen(TCatalogue& handle) {
  const TPath name = handle.Name;
  CloseCatalogue(handle);
  OpenCatalogue(handle, name);
}

// Under the exclusive lock, before an append: cuts off what follows the records, all-zero records
// and a torn one, so that the records appended end the file.
void CutTail(TCatalogue& handle) {
  assert(handle.Locked);
  if (handle.Tail == 0) return;
  CutFile(handle.Fd, ByteOffset(handle.Count));
  handle.Tail = 0;
}

// An edit or deletion finds the record the user chose changed or gone since its card was
// shown: another instance edited it, or deleted a record before it. Nothing is written, and
// the program ends with "I/O error 116" (ESTALE, a stale handle: the nearest system error).
constexpr int kErrRecordChanged = ESTALE;

// Copies the records of `source` from `first` on, a block at a time, into `target` at record
// `at`, leaving out those of `dropped` (ascending, each once) from `next` on; `at` and `next`
// move past what was written and left out. One read and one write a block, however many are
// left out.
void CopyBlockWithout(const TCatalogue& source, int target, std::uint64_t first,
                      const std::vector<std::uint64_t>& dropped, std::size_t& next,
                      std::uint64_t& at, std::vector<unsigned char>& block) {
  const std::size_t records =
      static_cast<std::size_t>(std::min<std::uint64_t>(source.Count - first, kCopyRecords));
  const std::size_t bytes = records * kRecordSize;
  if (ReadRecordsAt(source, block.data(), bytes, ByteOffset(first)) != bytes) {
    RaiseReadBeyondEnd(source);
  }
  // Locals, which stay in registers: the compiler cannot tell that the copies leave `next` and
  // `dropped` alone, and would load them again at every record.
  const std::uint64_t* const drop = dropped.data();
  const std::size_t drops = dropped.size();
  unsigned char* const bytesOf = block.data();
  std::size_t now = next, kept = 0;
  for (std::size_t i = 0; i < records; ++i) {
    if (now < drops && drop[now] == first + i) {
      ++now;
      continue;
    }
    if (kept != i) {  // then kept < i: the record and its new place never overlap
      std::memcpy(bytesOf + kept * kRecordSize, bytesOf + i * kRecordSize, kRecordSize);
    }
    ++kept;
  }
  next = now;
  if (kept > 0) WriteFileAt(target, block.data(), kept * kRecordSize, ByteOffset(at));
  at += kept;
}

// Writes the records into the replacement's new file.
void WriteIntoReplacement(const TReplacement& replacement, const TPath& name,
                          const std::vector<TFileEntry>& entries) {
  TCatalogue target;
  AttachCatalogue(target, replacement.Fd, name);
  target.Borrowed = true;
  for (const TFileEntry& entry : entries) WriteEntry(target, entry);
  FlushCatalogue(target);
}

// Makes the catalogue `name`, which does not exist, with the records: a new file, in place
// only once it holds them all. False, with nothing changed, when a file of that name appeared
// meanwhile.
bool CreateWithEntries(const TPath& name, const std::vector<TFileEntry>& entries) {
  TNewCatalogue catalogue;
  BeginNewCatalogue(catalogue, name);
  for (const TFileEntry& entry : entries) AddToNewCatalogue(catalogue, entry);
  return FinishNewCatalogue(catalogue);
}

// Appends the records to the existing catalogue, all or none.
void AppendWhole(const TPath& name, const std::vector<TFileEntry>& entries) {
  TCatalogue handle;
  OpenCatalogueToChange(handle, name);
  AppendEntriesWhole(handle, entries.data(), entries.size());
  // The records are synced: a failed close is only said, as after a replacement. Raised, it
  // would say that nothing was added, and a retry would add them twice.
  CloseReplaced(handle);
}

// A second descriptor of the new file `fd`, holding its exclusive lock: taken before the file
// has its name, so that no other instance reads or changes it until the descriptor is closed
// (a lock is the open file's, kept once the replacement closes its own descriptor).
int LockedDuplicate(int fd) {
  TFdGuard lock(DuplicateFile(fd));
  LockFileIfKept(lock.Fd, true);
  const int locked = lock.Fd;
  lock.Fd = -1;
  return locked;
}

// Puts the replacement of a locked catalogue, `length` bytes, in place and then its extension
// kept in step, bound to them, under the new file's lock: no other instance changes the
// catalogue between the two, and a crash between them leaves the old extension, bound to the
// old bytes.
void CommitPaired(TReplacement& replacement, std::uint64_t length, TExtensionStep& step) {
  TFdGuard lock(IsStepWriting(step) ? LockedDuplicate(replacement.Fd) : -1);
  CommitReplacement(replacement, false);
  CommitExtensionStep(step, lock.Fd, length);
}

// Under the exclusive lock: appends the records whole and durable (AppendEntriesWhole).
void AppendLocked(TCatalogue& handle, const TFileEntry* entries, std::size_t count) {
  assert(handle.Locked);
  // A failure cuts the file back to its records, as this cut leaves it.
  CutTail(handle);
  if (count == 0) return;
  TAppendGuard guard;
  BeginAppend(guard, handle.Fd, ByteOffset(handle.Count), handle.Name.Os);
  SeekEntry(handle, handle.Count);
  for (std::size_t i = 0; i < count; ++i) WriteEntry(handle, entries[i]);
  FlushCatalogue(handle);
  KeepAppend(guard);
}

}  // namespace

void OpenCatalogueToChange(TCatalogue& handle, const TPath& name) {
  OpenCatalogue(handle, name);
  RefuseImage(handle);
}

// Attaches an open descriptor to a handle, at record 0.
void AttachCatalogue(TCatalogue& handle, int fd, const TPath& name) {
  handle.Fd = fd;
  handle.Name = name;
  handle.Position = 0;
  handle.Locked = false;
  handle.ReadBuffer.clear();
  handle.WriteBuffer.clear();
  TakeCount(handle);
}

// Makes the handle refer to the catalogue as it is now: the file under its name, with the
// record count it has now.
void FollowCatalogue(TCatalogue& handle) {
  if (!NameRefersTo(handle.Name, handle.Fd)) Reopen(handle);
  TakeCount(handle);
  handle.ReadBuffer.clear();
}

// Takes the exclusive lock on the catalogue as it is now. A lock taken on a file that another
// instance has meanwhile replaced protects nothing: the file under the name is opened and
// locked instead, until the two agree.
void LockForWriting(TCatalogue& handle) {
  for (;;) {
    LockFile(handle.Fd, true);
    if (NameRefersTo(handle.Name, handle.Fd)) break;
    Reopen(handle);
  }
  handle.Locked = true;
  TakeCount(handle);
  handle.ReadBuffer.clear();
}

void UnlockAfterWriting(TCatalogue& handle) {
  FlushCatalogue(handle);
  NoteUnsyncedWrite(handle.Fd);
  handle.Locked = false;
  UnlockFile(handle.Fd);
}

// The 20 bytes of record `record` as the catalogue holds them now; the record must be there.
void ReadRecordNow(TCatalogue& handle, std::uint64_t record, unsigned char* bytes) {
  if (record >= handle.Count ||
      ReadRecordsAt(handle, bytes, kRecordSize, ByteOffset(record)) != kRecordSize) {
    throw EInOutError(kErrRecordChanged);
  }
}

// Under the exclusive lock: raises unless record `record` still holds the bytes `shown`.
void CheckRecordAsShown(TCatalogue& handle, std::uint64_t record, const unsigned char* shown) {
  unsigned char now[kRecordSize];
  ReadRecordNow(handle, record, now);
  if (!std::equal(now, now + kRecordSize, shown)) throw EInOutError(kErrRecordChanged);
}

// Closes the old file once its replacement is in place, which releases its lock: a writer
// waiting on it then finds the new file. A failure now is only said, as the change is made.
void CloseReplaced(TCatalogue& handle) {
  const int fd = handle.Fd;
  handle.Fd = -1;
  SayLateFailure(handle.Name.Os, TryCloseFile(fd));
}

namespace {

// Under the exclusive lock on `source`: the catalogue stays as it is, and its extension, less
// the files kept in it only at the places `droppedAlone`, is put in place, bound to its bytes.
void RewriteExtensionOnly(TCatalogue& source, const std::vector<std::uint64_t>& droppedAlone,
                          TStepFailure how) {
  TRecordMap map;
  map.DroppedAlone = droppedAlone;
  TExtensionStep step;
  BeginExtensionStep(step, source.Name, source.Fd, source.Count, map);
  CommitExtensionStep(step, source.Fd, ByteOffset(source.Count));
  // Only read: nothing of it can be lost, so a failed close, which releases the lock, has
  // nothing to say once the extension is in place.
  const int fd = source.Fd;
  source.Fd = -1;
  TryCloseFile(fd);
  EndExtensionStep(step, how);
}

}  // namespace

// Under the exclusive lock on `source`: puts the catalogue, less the records `dropped` (in
// ascending order, each once), in its place as one atomic replacement, then its extension.
void RewriteWithout(TCatalogue& source, const std::vector<std::uint64_t>& dropped, TStepFailure how,
                    const std::vector<std::uint64_t>& droppedAlone) {
  assert(source.Locked && std::is_sorted(dropped.begin(), dropped.end()));
  assert(dropped.empty() || dropped.back() < source.Count);
  if (dropped.empty() && !droppedAlone.empty()) {
    RewriteExtensionOnly(source, droppedAlone, how);
    return;
  }
  TReplacement replacement;
  BeginReplacement(replacement, source.Name, source.Fd);
  std::vector<unsigned char> block(kCopyRecords * kRecordSize);
  std::uint64_t at = 0;
  std::size_t next = 0;
  for (std::uint64_t first = 0; first < source.Count; first += kCopyRecords) {
    CopyBlockWithout(source, replacement.Fd, first, dropped, next, at, block);
  }
  TRecordMap map;
  for (const std::uint64_t record : dropped) map.Dropped.push_back(record + 1);
  map.DroppedAlone = droppedAlone;
  TExtensionStep step;
  BeginExtensionStep(step, source.Name, source.Fd, source.Count, map);
  CommitPaired(replacement, ByteOffset(at), step);
  CloseReplaced(source);
  EndExtensionStep(step, how);
}

void EditRecord(TCatalogue& handle, std::uint64_t record, const unsigned char* shown,
                const TFileEntry& entry) {
  assert(handle.Locked && record < handle.Count);
  unsigned char bytes[kRecordSize];
  EncodeEntry(entry, bytes);
  // The same bytes describe the same file: the extension stays in step as it is.
  TExtensionStep step;
  if (!std::equal(bytes, bytes + kRecordSize, shown)) {
    TRecordMap map;
    map.Dropped.push_back(record + 1);
    map.Closes = false;
    BeginExtensionStep(step, handle.Name, handle.Fd, handle.Count, map);
  }
  SeekEntry(handle, record);
  WriteRecordBytes(handle, bytes);
  FlushCatalogue(handle);
  // The record is on the disk before the extension that no longer names it: a power cut between
  // leaves the old extension, bound to the old bytes, never the new one beside the old record.
  if (IsStepWriting(step)) SyncFile(handle.Fd);
  CommitExtensionStep(step, handle.Fd, ByteOffset(handle.Count));
  UnlockAfterWriting(handle);
  EndExtensionStep(step, TStepFailure::Say);
}

bool ReplaceWithoutExtension(TCatalogue& old, TReplacement& replacement, bool mustBeNew,
                             TStepFailure how) {
  TExtensionStep step;
  {
    TFdGuard lock(LockedDuplicate(replacement.Fd));
    if (!CommitReplacement(replacement, mustBeNew)) return false;
    RemoveExtension(step, old.Name);
  }
  EndExtensionStep(step, how);
  return true;
}

TCatalogue::~TCatalogue() {
  // Only an error unwinds to here with the file open. The records it wrote are in the file and
  // are made durable now, before the error is reported; a failure of that is said, as the
  // error itself is on its way. The buffered records of a new file being built are abandoned
  // with it.
  if (Fd < 0 || Borrowed) return;
  SayLateFailure(Name.Os, TrySyncIfUnsynced(Fd));
  // Closed after its sync, the file loses nothing whatever the close says.
  TryCloseFile(Fd);
}

void OpenCatalogue(TCatalogue& handle, const TPath& name) {
  handle.ReadOnly = false;
  AttachCatalogue(handle, OpenSeekableFile(name, O_RDWR), name);
}

void OpenCatalogueToRead(TCatalogue& handle, const TPath& name) {
  handle.Fd = OpenSeekableFile(name, O_RDONLY);
  handle.Name = name;
  handle.ReadOnly = true;
  RefuseImage(handle);
  AttachCatalogue(handle, handle.Fd, name);
}

void CloseCatalogue(TCatalogue& handle) {
  FlushCatalogue(handle);
  const int fd = handle.Fd;
  handle.Fd = -1;
  SyncIfUnsynced(fd);
  CloseFile(fd);
}

void FlushCatalogue(TCatalogue& handle) {
  if (handle.WriteBuffer.empty()) return;
  // The buffer is emptied first, so that failed records are never written twice. It gets its
  // room back once the write is done.
  std::vector<unsigned char> pending;
  pending.swap(handle.WriteBuffer);
  WriteFileAt(handle.Fd, pending.data(), pending.size(), ByteOffset(handle.WriteStart));
  pending.clear();
  handle.WriteBuffer.swap(pending);
}

bool CreateEmptyFile(const TPath& name) {
  int fd = TryOpenFile(name, O_WRONLY | O_CREAT | O_EXCL);
  if (fd < 0 && errno == EEXIST) {
    switch (FileKindOf(name)) {
      case TFileKind::Directory:
        throw FileError(EInOutError(kErrAccessDenied), name.Os);  // as writing to a directory is
      case TFileKind::Missing:
        // A link to nothing: the file is created where it points. Without O_TRUNC, a file that
        // appears there meanwhile loses nothing.
        fd = OpenFile(name, O_WRONLY | O_CREAT);
        break;
      default:
        return false;
    }
  }
  if (fd < 0) RaiseOsErrorFor(name.Os);
  TFdGuard guard(fd);
  SyncFile(fd);
  CloseFile(guard);
  SyncDirectoryOf(name);
  return true;
}

bool AtEndOfCatalogue(const TCatalogue& handle) { return handle.Position >= handle.Count; }

void SeekEntry(TCatalogue& handle, std::uint64_t record) { handle.Position = record; }

void ReadEntry(TCatalogue& handle, TFileEntry& entry) {
  DecodeEntry(NextRecordBytes(handle), entry);
}

void WriteEntry(TCatalogue& handle, const TFileEntry& entry) {
  unsigned char bytes[kRecordSize];
  EncodeEntry(entry, bytes);
  WriteRecordBytes(handle, bytes);
}

void AppendEntries(TCatalogue& handle, const TFileEntry* entries, std::size_t count) {
  if (count == 0) return;  // a scan that found nothing: no lock to take, no sync owed
  // The end is where it is at the moment of writing: another instance may have appended.
  LockForWriting(handle);
  CutTail(handle);
  SeekEntry(handle, handle.Count);
  for (std::size_t i = 0; i < count; ++i) WriteEntry(handle, entries[i]);
  UnlockAfterWriting(handle);
}

void AppendEntriesWhole(TCatalogue& handle, const TFileEntry* entries, std::size_t count) {
  if (count == 0) return;
  LockForWriting(handle);
  AppendLocked(handle, entries, count);
  handle.Locked = false;
  UnlockFile(handle.Fd);
}

bool AppendInStep(const TPath& name, const std::vector<TFileEntry>& entries,
                  TExtensionReader& added, const TExtensionHeader& fresh, TExtensionStep& step) {
  if (FileKindOf(name) == TFileKind::Missing) return false;
  TCatalogue handle;
  OpenCatalogueToChange(handle, name);
  LockForWriting(handle);
  CutTail(handle);
  const std::uint64_t first = handle.Count;
  BeginExtensionStep(step, name, handle.Fd, first, TRecordMap{}, &fresh);
  AddStepEntries(step, added, first);
  AppendLocked(handle, entries.data(), entries.size());
  CommitExtensionStep(step, handle.Fd, ByteOffset(first + entries.size()));
  handle.Locked = false;
  UnlockFile(handle.Fd);
  CloseReplaced(handle);  // the records are synced: a failed close is only said
  return true;
}

void AppendToCatalogue(const TPath& name, const std::vector<TFileEntry>& entries) {
  if (!CreateCatalogue(name, entries)) AppendWhole(name, entries);
}

void BeginNewCatalogue(TNewCatalogue& catalogue, const TPath& name) {
  BeginReplacement(catalogue.Replacement, name, -1);
  AttachCatalogue(catalogue.File, catalogue.Replacement.Fd, name);
  catalogue.File.Borrowed = true;
}

void AddToNewCatalogue(TNewCatalogue& catalogue, const TFileEntry& entry) {
  WriteEntry(catalogue.File, entry);
}

bool FinishNewCatalogue(TNewCatalogue& catalogue) {
  FlushCatalogue(catalogue.File);
  return CommitReplacement(catalogue.Replacement, true);
}

bool FinishNewCatalogue(TNewCatalogue& catalogue, const std::function<void()>& then) {
  FlushCatalogue(catalogue.File);
  TFdGuard lock(LockedDuplicate(catalogue.Replacement.Fd));
  if (!CommitReplacement(catalogue.Replacement, true)) return false;
  then();
  return true;  // the guard's close releases the lock; the files are synced and in place
}

bool CreateCatalogue(const TPath& name, const std::vector<TFileEntry>& entries) {
  if (FileKindOf(name) != TFileKind::Missing) return false;
  if (CreateWithEntries(name, entries)) return true;
  // Not made: the name was taken meanwhile, or is a link to nothing, where the catalogue is made
  // as the dialogue makes it.
  if (FileKindOf(name) != TFileKind::Missing || !CreateEmptyFile(name)) return false;
  AppendWhole(name, entries);
  return true;
}

void RewriteCatalogue(
    const TPath& name,
    const std::function<std::vector<TFileEntry>(const std::vector<TFileEntry>&)>& rewrite) {
  // One rewrite for both forms: the records' writing is inlined in one place.
  RewriteCatalogue(
      name, [&](const std::vector<TFileEntry>& entries, TCatalogue&) { return rewrite(entries); },
      nullptr);
}

void RewriteCatalogue(const TPath& name,
                      const std::function<std::vector<TFileEntry>(const std::vector<TFileEntry>&,
                                                                  TCatalogue&)>& rewrite,
                      const std::function<void(int)>& then) {
  TCatalogue source;
  OpenCatalogueToChange(source, name);
  LockForWriting(source);
  std::vector<TFileEntry> entries;
  entries.reserve(source.Count);
  VisitEntries(source, [&](std::uint64_t, const TFileEntry& entry) { entries.push_back(entry); });
  std::vector<TFileEntry> rewritten = rewrite(entries, source);
  if (std::equal(rewritten.begin(), rewritten.end(), entries.begin(), entries.end(),
                 IsSameRecord)) {
    if (then) then(source.Fd);
    CloseCatalogue(source);  // nothing to change: the file stays as it is, not even replaced
    return;
  }
  entries.swap(rewritten);
  TReplacement replacement;
  BeginReplacement(replacement, source.Name, source.Fd);
  WriteIntoReplacement(replacement, name, entries);
  // An instance that follows the name waits for `then` as for the rewrite.
  TFdGuard lock(then ? LockedDuplicate(replacement.Fd) : -1);
  CommitReplacement(replacement, false);
  if (then) then(lock.Fd);
  CloseReplaced(source);
}

bool DeleteRecords(const TPath& name, std::vector<std::uint64_t> numbers, std::uint64_t& count) {
  TCatalogue source;
  OpenCatalogueToChange(source, name);
  LockForWriting(source);
  count = source.Count;
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  if (numbers.empty() || numbers.front() == 0 || numbers.back() > source.Count) {
    CloseCatalogue(source);  // nothing written, nothing to sync; closing releases the lock
    return false;
  }
  for (std::uint64_t& number : numbers) --number;
  count = numbers.size();
  RewriteWithout(source, numbers, TStepFailure::Raise);
  return true;
}

bool NextRecordBlock(TCatalogue& handle, TRecordBlock& block) {
  if (handle.Position >= handle.Count) return false;
  block.First = handle.Position + 1;
  block.Bytes = NextRecordBytes(handle);  // the buffer now holds it and those after it
  const std::uint64_t buffered = handle.ReadBuffer.size() / kRecordSize;
  block.Count = static_cast<std::size_t>(std::min(handle.ReadStart + buffered, handle.Count) -
                                         (handle.Position - 1));
  handle.Position += block.Count - 1;
  return true;
}
