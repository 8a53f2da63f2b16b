#include "UFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>

#include "UCharset.h"
#include "UConsole.h"
#include "UErrors.h"
#include "UFileSystem.h"
#include "UHelpProcs.h"
#include "URec.h"

namespace {

constexpr auto kAskContinue = Cp1251("Продолжить ввод?");
constexpr auto kAskRecordNumber = Cp1251("Введите номер записи: ");
constexpr auto kAskEditAnother = Cp1251("Редактировать еще одну запись?");
constexpr auto kAskDelete = Cp1251("Вы действительно хотите удалить эту запись?");
constexpr auto kCatalogueEmpty = Cp1251("Каталог пуст.\r\n");
constexpr std::string_view kScratchName = "temp.dat";
constexpr int kScratchAttempts = 10000;

constexpr std::size_t kBufferRecords = 4096;  // 80 KiB of records per read or write
constexpr std::size_t kCopyRecords = 52428;   // 1 MiB: the block in which deletion copies

std::uint64_t ByteOffset(std::uint64_t record) { return record * kRecordSize; }

void ReadRecordBytes(TCatalogue& handle, unsigned char* bytes) {
  const std::uint64_t buffered = handle.ReadBuffer.size() / kRecordSize;
  if (handle.Position < handle.ReadStart || handle.Position >= handle.ReadStart + buffered) {
    FlushCatalogue(handle);  // the read must see what was written before it
    handle.ReadBuffer.resize(kBufferRecords * kRecordSize);
    const std::size_t got = ReadFileAt(handle.Fd, handle.ReadBuffer.data(),
                                       handle.ReadBuffer.size(), ByteOffset(handle.Position));
    handle.ReadBuffer.resize(got - got % kRecordSize);
    handle.ReadStart = handle.Position;
    if (handle.ReadBuffer.empty()) throw EInOutError(kErrReadBeyondEnd);
  }
  const std::size_t at = ByteOffset(handle.Position - handle.ReadStart);
  std::copy_n(handle.ReadBuffer.data() + at, kRecordSize, bytes);
  ++handle.Position;
}

void WriteRecordBytes(TCatalogue& handle, const unsigned char* bytes) {
  const std::uint64_t pending = handle.WriteBuffer.size() / kRecordSize;
  if (pending > 0 && handle.Position != handle.WriteStart + pending) FlushCatalogue(handle);
  if (handle.WriteBuffer.empty()) handle.WriteStart = handle.Position;
  handle.WriteBuffer.insert(handle.WriteBuffer.end(), bytes, bytes + kRecordSize);
  handle.ReadBuffer.clear();  // it may hold the old bytes of this record
  ++handle.Position;
  if (handle.Position > handle.Count) handle.Count = handle.Position;
  if (handle.WriteBuffer.size() >= kBufferRecords * kRecordSize) FlushCatalogue(handle);
}

// Attaches an open descriptor to a handle, at record 0.
void AttachCatalogue(TCatalogue& handle, int fd) {
  handle.Fd = fd;
  handle.Count = FileSize(fd) / kRecordSize;
  handle.Position = 0;
  handle.ReadBuffer.clear();
  handle.WriteBuffer.clear();
}

// Creates a scratch file that did not exist before: "temp.dat", or "temp1.dat", "temp2.dat",
// ... when that name is taken. Being new, it is never the catalogue or a file of the user's.
// `scratch_name` is set only once the file is there, so that a guard never removes a file that
// was not created here.
int CreateScratchFile(std::string& scratch_name) {
  for (int attempt = 0; attempt < kScratchAttempts; ++attempt) {
    const std::string name =
        attempt == 0 ? std::string(kScratchName) : "temp" + std::to_string(attempt) + ".dat";
    const int fd = TryOpenFile(name, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      scratch_name = name;
      return fd;
    }
    if (errno != EEXIST) RaiseOsError();
  }
  RaiseOsError();  // EEXIST: every name of the form is taken
}

// Removes the scratch file unless the rename that puts it in the catalogue's place succeeded.
struct TScratchGuard {
  ~TScratchGuard() {
    if (!Name.empty()) RemoveFileQuietly(Name);
  }
  std::string Name;
};

// Appends the records [first, end) of `source` to `target` in blocks of bytes, as they stand.
void CopyRecords(const TCatalogue& source, TCatalogue& target, std::uint64_t first,
                 std::uint64_t end) {
  std::vector<unsigned char> block(kCopyRecords * kRecordSize);
  while (first < end) {
    const std::size_t records =
        static_cast<std::size_t>(std::min<std::uint64_t>(end - first, kCopyRecords));
    const std::size_t bytes = records * kRecordSize;
    if (ReadFileAt(source.Fd, block.data(), bytes, ByteOffset(first)) != bytes) {
      throw EInOutError(kErrReadBeyondEnd);
    }
    WriteFileAt(target.Fd, block.data(), bytes, ByteOffset(target.Count));
    target.Count += records;
    first += records;
  }
}

// Puts the catalogue, less record `dropped`, in the place of `name` without ever leaving the
// name without a whole catalogue: the new content is written and synced under a scratch name,
// and rename(2) swaps it in atomically.
void RewriteWithout(TCatalogue& source, std::string_view name, std::uint64_t dropped) {
  assert(dropped < source.Count);
  TScratchGuard scratch;
  TCatalogue target;
  AttachCatalogue(target, CreateScratchFile(scratch.Name));
  CopyFileMode(source.Fd, target.Fd);
  FlushCatalogue(source);  // the copy reads the file itself
  CopyRecords(source, target, 0, dropped);
  CopyRecords(source, target, dropped + 1, source.Count);
  SyncFile(target.Fd);
  CloseCatalogue(target);
  CloseCatalogue(source);
  RenameFile(scratch.Name, name);
  scratch.Name.clear();
  SyncCurrentDirectory();
}

// False, after saying so, when the catalogue has no record to choose.
bool HasRecords(const TCatalogue& handle) {
  if (handle.Count > 0) return true;
  WriteConsole(kCatalogueEmpty);
  return false;
}

}  // namespace

TCatalogue::~TCatalogue() {
  if (Fd < 0) return;
  // Only an error unwinds to here with the file open; the records written so far should stay,
  // and the error on its way is the one to report, so a failure here changes nothing.
  if (!WriteBuffer.empty()) {
    [[maybe_unused]] const ssize_t ignored =
        ::pwrite(Fd, WriteBuffer.data(), WriteBuffer.size(), ByteOffset(WriteStart));
  }
  ::close(Fd);
}

void OpenCatalogue(TCatalogue& handle, std::string_view name) {
  AttachCatalogue(handle, OpenFile(name, O_RDWR));
}

void CloseCatalogue(TCatalogue& handle) {
  FlushCatalogue(handle);
  const int fd = handle.Fd;
  handle.Fd = -1;
  CloseFile(fd);
}

void FlushCatalogue(TCatalogue& handle) {
  if (handle.WriteBuffer.empty()) return;
  // The buffer is emptied first: after a failed write the records are not written again when an
  // error unwinds past the handle. It gets its room back once the write is done.
  std::vector<unsigned char> pending;
  pending.swap(handle.WriteBuffer);
  WriteFileAt(handle.Fd, pending.data(), pending.size(), ByteOffset(handle.WriteStart));
  pending.clear();
  handle.WriteBuffer.swap(pending);
}

void CreateEmptyFile(std::string_view name) {
  CloseFile(OpenFile(name, O_WRONLY | O_CREAT | O_TRUNC));
}

bool AtEndOfCatalogue(const TCatalogue& handle) { return handle.Position >= handle.Count; }

void SeekEntry(TCatalogue& handle, std::uint64_t record) { handle.Position = record; }

void ReadEntry(TCatalogue& handle, TFileEntry& entry) {
  unsigned char bytes[kRecordSize];
  ReadRecordBytes(handle, bytes);
  DecodeEntry(bytes, entry);
}

void WriteEntry(TCatalogue& handle, const TFileEntry& entry) {
  unsigned char bytes[kRecordSize];
  EncodeEntry(entry, bytes);
  WriteRecordBytes(handle, bytes);
}

void AppendNewEntry(TCatalogue& handle) {
  TFileEntry entry;
  InputEntry(entry);
  WriteEntry(handle, entry);
  // The record is the user's as soon as it is typed: it must not wait in a buffer.
  FlushCatalogue(handle);
}

void AddEntries(std::string_view name) {
  TCatalogue handle;
  OpenCatalogue(handle, name);
  SeekEntry(handle, handle.Count);
  do {
    AppendNewEntry(handle);
  } while (AskYesNo(kAskContinue));
  CloseCatalogue(handle);
}

void PrintCatalogue(std::string_view name) {
  TCatalogue handle;
  OpenCatalogue(handle, name);
  TFileEntry entry;
  std::uint64_t number = 0;
  while (!AtEndOfCatalogue(handle)) {
    ReadEntry(handle, entry);
    WriteListingNumber(ConsoleOut(), ++number);
    WriteEntryLine(ConsoleOut(), entry);
  }
  CloseCatalogue(handle);
}

bool IsCatalogueItself(std::string_view catalogueName, std::string_view textName) {
  return IsSameFile(catalogueName, textName);
}

void SaveToText(std::string_view catalogueName, std::string_view textName) {
  TCatalogue handle;
  OpenCatalogue(handle, catalogueName);
  TFdGuard text_file;
  TTextOut file_out;
  TTextOut* out = &ConsoleOut();
  if (!textName.empty()) {
    if (IsCatalogueItself(catalogueName, textName)) throw EInOutError(kErrAccessDenied);
    text_file.Fd = file_out.Fd = OpenFile(textName, O_WRONLY | O_CREAT | O_TRUNC);
    out = &file_out;
  }
  TFileEntry entry;
  while (!AtEndOfCatalogue(handle)) {
    ReadEntry(handle, entry);
    WriteEntryCard(*out, entry);
  }
  CloseCatalogue(handle);
  FlushText(*out);
  if (text_file.Fd >= 0) CloseFile(text_file);
}

void LoadFromText(std::string_view textName, std::string_view catalogueName) {
  CreateEmptyFile(catalogueName);
  TCatalogue handle;
  OpenCatalogue(handle, catalogueName);
  TFdGuard text_file(OpenFile(textName, O_RDONLY));
  TTextIn text;
  text.Fd = text_file.Fd;
  // The working record starts zeroed and is reused: a field a card fails to set keeps the
  // value of the card before.
  TFileEntry entry;
  while (!AtEndOfText(text)) {
    ReadEntryCard(text, entry);
    WriteEntry(handle, entry);
  }
  CloseCatalogue(handle);
  CloseFile(text_file);
}

std::uint32_t AskRecordNumber(const TCatalogue& handle) {
  for (;;) {
    WriteConsole(kAskRecordNumber);
    const std::int32_t number = ReadConsoleInteger();
    if (number >= 1 && static_cast<std::uint64_t>(number) <= handle.Count) {
      return static_cast<std::uint32_t>(number);
    }
  }
}

void EditEntries(std::string_view name) {
  TCatalogue handle;
  OpenCatalogue(handle, name);
  if (HasRecords(handle)) {
    TFileEntry entry;
    do {
      const std::uint32_t number = AskRecordNumber(handle);
      SeekEntry(handle, number - 1);
      ReadEntry(handle, entry);
      EditEntry(entry);
      SeekEntry(handle, number - 1);
      WriteEntry(handle, entry);
      FlushCatalogue(handle);
    } while (AskYesNo(kAskEditAnother));
  }
  CloseCatalogue(handle);
}

void DeleteEntry(std::string_view name) {
  TCatalogue source;
  OpenCatalogue(source, name);
  if (!HasRecords(source)) {
    CloseCatalogue(source);
    return;
  }
  const std::uint32_t number = AskRecordNumber(source);
  TFileEntry entry;
  SeekEntry(source, number - 1);
  ReadEntry(source, entry);
  WriteEntryCard(ConsoleOut(), entry);
  if (AskYesNo(kAskDelete)) {
    RewriteWithout(source, name, number - 1);
  } else {
    CloseCatalogue(source);
  }
}

bool FindElem(const TFileEntry& entry, const TNameIndex& index, std::size_t& pos) {
  return FindName(entry.Name, index, pos);
}

const TFileExt& ExtAt(const TExts& exts, std::size_t i) {
  assert(i < exts.Count);
  return i < TExts::kInline ? exts.First[i] : exts.Rest[i - TExts::kInline];
}

void AddExt(const TFileExt& ext, TExts& exts) {
  for (std::size_t i = 0; i < exts.Count; ++i) {
    if (ExtAt(exts, i) == ext) return;
  }
  if (exts.Count < TExts::kInline) {
    exts.First[exts.Count] = ext;
  } else {
    exts.Rest.push_back(ext);
  }
  ++exts.Count;
}

void WriteElem(const TElem& elem) {
  std::string line(View(elem.Name));
  line += " ( ";
  for (std::size_t i = 0; i < elem.Exts.Count; ++i) {
    line += '.';
    line.append(View(ExtAt(elem.Exts, i)));
    line += ' ';
  }
  line += ")\r\n";
  WriteConsole(line);
}

void ReportNamesWithManyExts(std::string_view name, std::int32_t limit) {
  TCatalogue handle;
  OpenCatalogue(handle, name);
  TList list;
  TNameIndex index;
  // Records are placed a batch at a time: the slots of a whole batch are fetched into the cache
  // together, then its elements, so that a large catalogue waits for memory once per batch
  // rather than twice per record.
  constexpr std::size_t kBatch = 16;
  TFileEntry batch[kBatch];
  std::size_t positions[kBatch];
  while (!AtEndOfCatalogue(handle)) {
    std::size_t count = 0;
    for (; count < kBatch && !AtEndOfCatalogue(handle); ++count) {
      ReadEntry(handle, batch[count]);
      PrefetchName(batch[count].Name, index);
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (!FindElem(batch[i], index, positions[i])) {
        positions[i] = list.size();
        AddName(batch[i].Name, positions[i], index);
        list.push_back(TElem{batch[i].Name, {}});
      }
      __builtin_prefetch(&list[positions[i]]);
    }
    for (std::size_t i = 0; i < count; ++i) AddExt(batch[i].Ext, list[positions[i]].Exts);
  }
  for (const TElem& elem : list) {
    if (static_cast<std::int64_t>(elem.Exts.Count) > limit) WriteElem(elem);
  }
  ReadConsoleLine();  // the pause: the user reads the report, then presses Enter
  CloseCatalogue(handle);
}
