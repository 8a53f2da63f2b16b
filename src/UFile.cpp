#include "UFile.h"

#include <fcntl.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "UCharset.h"
#include "UConsole.h"
#include "UErrors.h"
#include "UFileSystem.h"
#include "UHelpProcs.h"
#include "URec.h"
#include "UReplace.h"

namespace {

constexpr auto kAskContinue = Cp1251("Продолжить ввод?");
constexpr auto kAskRecordNumber = Cp1251("Введите номер записи: ");
constexpr auto kAskEditAnother = Cp1251("Редактировать еще одну запись?");
constexpr auto kAskDelete = Cp1251("Вы действительно хотите удалить эту запись?");
constexpr auto kCatalogueEmpty = Cp1251("Каталог пуст.\r\n");

// False, after saying so, when the catalogue has no record to choose.
bool HasRecords(const TCatalogue& handle) {
  if (handle.Count > 0) return true;
  WriteConsole(kCatalogueEmpty);
  return false;
}

// Reads cards from `text` into `target` until the text ends, or a card's size does not convert
// (false, with `stop` describing it). A failed read of the text raises.
bool CopyCards(TTextIn& text, TCatalogue& target, EConvertError& stop) {
  // The working record starts zeroed and is reused: a field a card fails to set keeps the
  // value of the card before.
  TFileEntry entry;
  std::string bad_size;
  while (!AtEndOfText(text)) {
    if (!TryReadEntryCard(text, entry, bad_size)) {
      stop = EConvertError(bad_size);
      stop.File = DescriptorName(text.Fd);
      stop.Line = text.Lines;
      return false;
    }
    WriteEntry(target, entry);
  }
  return true;
}

// Opens the text file of an import, standard input when `textName` is empty. A directory is
// refused at once, before anything is written, as no text.
void OpenImportText(TFdGuard& file, TTextIn& text, const TPath& textName) {
  if (!textName.IsEmpty()) file.Fd = OpenFile(textName, O_RDONLY);
  text.Fd = textName.IsEmpty() ? 0 : file.Fd;
  if (FileKindOfOpen(text.Fd) == TFileKind::Directory) {
    throw FileError(OsError(EISDIR), DescriptorName(text.Fd));
  }
}

// Closes the text file of an import; standard input stays open.
void CloseImportText(TFdGuard& file) {
  if (file.Fd >= 0) CloseFile(file);
}

// An import into a file that is no regular file (a device such as /dev/full): written directly.
// A FIFO or a directory is refused before the text is opened.
void LoadDirectly(const TPath& textName, const TPath& catalogueName) {
  TCatalogue target;
  OpenCatalogue(target, catalogueName);
  TFdGuard text_file;
  TTextIn text;
  OpenImportText(text_file, text, textName);
  EConvertError stop("");
  const bool converted = CopyCards(text, target, stop);
  CloseCatalogue(target);
  CloseImportText(text_file);
  // The card's error was kept until the cards before it were in place.
  if (!converted) throw stop;  // NOLINT(misc-throw-by-value-catch-by-reference)
}

// True when a file of that kind takes the name: a directory does not, as for the dialogue's
// existence check; writing to it is refused later.
bool TakesTheName(TFileKind kind) {
  return kind != TFileKind::Missing && kind != TFileKind::Directory;
}

// Writes the cards of the catalogue to `out`.
void WriteCards(TCatalogue& handle, TTextOut& out) {
  VisitEntries(handle, [&](std::uint64_t, const TFileEntry& entry) { WriteEntryCard(out, entry); });
  FlushText(out);
}

}  // namespace

void AppendNewEntry(TCatalogue& handle) {
  TFileEntry entry;
  InputEntry(entry);
  AppendEntries(handle, &entry, 1);
}

void AddEntries(const TPath& name) {
  TCatalogue handle;
  OpenCatalogue(handle, name);
  do {
    AppendNewEntry(handle);
  } while (AskYesNo(kAskContinue));
  CloseCatalogue(handle);
}

void PrintCatalogue(const TPath& name) {
  TCatalogue handle;
  OpenCatalogue(handle, name);
  VisitEntries(handle, [&](std::uint64_t number, const TFileEntry& entry) {
    WriteNumberedEntryLine(ConsoleOut(), number, entry);
  });
  CloseCatalogue(handle);
}

void SaveCardsToStream(TCatalogue& handle, TTextOut& out) {
  WriteCards(handle, out);
  CloseCatalogue(handle);
}

bool IsCatalogueItself(const TPath& catalogueName, const TPath& textName) {
  return IsSameFile(catalogueName, textName);
}

bool SaveToText(const TPath& catalogueName, const TPath& textName, bool replaceExisting) {
  TCatalogue handle;
  OpenCatalogue(handle, catalogueName);
  return SaveCardsToText(handle, textName, replaceExisting);
}

bool SaveCardsToText(TCatalogue& handle, const TPath& textName, bool replaceExisting) {
  const TPath catalogueName = handle.Name;
  if (textName.IsEmpty()) {
    WriteCards(handle, ConsoleOut());
    CloseCatalogue(handle);
    return true;
  }
  // Writing the text file would destroy the catalogue before it is read.
  if (IsCatalogueItself(catalogueName, textName)) {
    throw FileError(EInOutError(kErrAccessDenied), textName.Os);
  }
  const TFileKind kind = FileKindOf(textName);
  if (!replaceExisting && TakesTheName(kind)) return false;
  if (kind != TFileKind::Regular && kind != TFileKind::Missing) {
    // A FIFO or a device is written directly, as it streams; a directory is refused here.
    TFdGuard text_file(OpenFile(textName, O_WRONLY | O_CREAT | O_TRUNC));
    TTextOut out{text_file.Fd, false, {}, 0, {}};
    WriteCards(handle, out);
    CloseCatalogue(handle);
    CloseFile(text_file);
    return true;
  }
  // The old text file must be writable, as when it was written over in place; the new one
  // takes its mode and owner.
  TFdGuard old_text(kind == TFileKind::Regular ? OpenFile(textName, O_WRONLY) : -1);
  TReplacement replacement;
  BeginReplacement(replacement, textName, old_text.Fd);
  if (old_text.Fd >= 0) CloseFile(old_text);
  TTextOut out{replacement.Fd, false, {}, 0, {}};
  WriteCards(handle, out);
  CloseCatalogue(handle);
  return CommitReplacement(replacement, kind == TFileKind::Missing && !replaceExisting);
}

bool LoadFromText(const TPath& textName, const TPath& catalogueName, bool replaceExisting,
                  TStepFailure how) {
  const TFileKind kind = FileKindOf(catalogueName);
  if (!replaceExisting && TakesTheName(kind)) return false;
  if (kind != TFileKind::Regular && kind != TFileKind::Missing) {
    LoadDirectly(textName, catalogueName);
    return true;
  }
  // The old catalogue is opened first, so that one the user may not write is refused before
  // anything is read; it is locked only for the rename.
  TCatalogue old;
  if (kind == TFileKind::Regular) OpenCatalogue(old, catalogueName);
  TFdGuard text_file;
  TTextIn text;
  OpenImportText(text_file, text, textName);
  TReplacement replacement;
  BeginReplacement(replacement, catalogueName, old.Fd);
  TCatalogue target;
  AttachCatalogue(target, replacement.Fd, catalogueName);
  target.Borrowed = true;
  // A failed read of the text raises here, and the old catalogue stays as it was: the text was
  // never seen whole.
  EConvertError stop("");
  const bool converted = CopyCards(text, target, stop);
  FlushCatalogue(target);
  CloseImportText(text_file);
  // When a card does not convert, the records of the cards before it are put in place, then
  // the reason is reported. A name that appeared meanwhile is replaced only when asked to.
  const bool mustBeNew = kind == TFileKind::Missing && !replaceExisting;
  if (kind == TFileKind::Regular) {
    LockForWriting(old);
    // The records are new: the old catalogue's extension describes none of them.
    ReplaceWithoutExtension(old, replacement, mustBeNew, how);
    CloseReplaced(old);
  } else if (!CommitReplacement(replacement, mustBeNew)) {
    return false;
  }
  // The card's error was kept until the cards before it were in place.
  if (!converted) throw stop;  // NOLINT(misc-throw-by-value-catch-by-reference)
  return true;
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

void EditEntries(const TPath& name) {
  TCatalogue handle;
  OpenCatalogue(handle, name);
  do {
    // Each choice is made on the catalogue as it is now.
    FollowCatalogue(handle);
    if (!HasRecords(handle)) break;
    const std::uint32_t number = AskRecordNumber(handle);
    unsigned char shown[kRecordSize];
    ReadRecordNow(handle, number - 1, shown);
    TFileEntry entry;
    DecodeEntry(shown, entry);
    EditEntry(entry);
    LockForWriting(handle);
    CheckRecordAsShown(handle, number - 1, shown);
    EditRecord(handle, number - 1, shown, entry);
  } while (AskYesNo(kAskEditAnother));
  CloseCatalogue(handle);
}

void DeleteEntry(const TPath& name) {
  TCatalogue source;
  OpenCatalogue(source, name);
  if (!HasRecords(source)) {
    CloseCatalogue(source);
    return;
  }
  const std::uint32_t number = AskRecordNumber(source);
  unsigned char shown[kRecordSize];
  ReadRecordNow(source, number - 1, shown);
  TFileEntry entry;
  DecodeEntry(shown, entry);
  WriteEntryCard(ConsoleOut(), entry);
  if (!AskYesNo(kAskDelete)) {
    CloseCatalogue(source);
    return;
  }
  LockForWriting(source);
  CheckRecordAsShown(source, number - 1, shown);
  RewriteWithout(source, {number - 1}, TStepFailure::Say);
}

bool FindElem(const TFileEntry& entry, const TNameIndex& index, std::size_t& pos) {
  return FindName(entry.Name, index, pos);
}

TElem& ElemAt(TList& list, std::size_t pos) {
  assert(pos < list.Size);
  return list.Blocks[pos >> TList::kBlockShift][pos & ((1u << TList::kBlockShift) - 1)];
}

const TElem& ElemAt(const TList& list, std::size_t pos) {
  assert(pos < list.Size);
  return list.Blocks[pos >> TList::kBlockShift][pos & ((1u << TList::kBlockShift) - 1)];
}

std::size_t AppendElem(TList& list, const TFileBase& name) {
  if ((list.Size >> TList::kBlockShift) == list.Blocks.size()) {
    list.Blocks.push_back(std::make_unique<TElem[]>(std::size_t{1} << TList::kBlockShift));
  }
  const std::size_t pos = list.Size++;
  ElemAt(list, pos).Name = name;
  return pos;
}

namespace {

// Equal extensions have equal bytes, all four of them: the characters past the length are
// always zero (Assign and the record's decoding clear them), so one comparison of a word
// serves where the report makes one per record and extension.
bool IsSameExt(const TFileExt& a, const TFileExt& b) {
  std::uint32_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

}  // namespace

const TFileExt& ExtAt(const TExts& exts, std::size_t i) {
  assert(i < exts.Count);
  return i < TExts::kInline ? exts.First[i] : exts.Rest[i - TExts::kInline];
}

void AddExt(const TFileExt& ext, TExts& exts) {
  for (std::size_t i = 0; i < exts.Count; ++i) {
    if (IsSameExt(ExtAt(exts, i), ext)) return;
  }
  if (exts.Count < TExts::kInline) {
    exts.First[exts.Count] = ext;
  } else {
    const std::size_t rest = exts.Count - TExts::kInline;
    if (rest == exts.RestRoom) {
      const std::uint32_t room = exts.RestRoom == 0 ? 4 : exts.RestRoom * 2;
      auto bigger = std::make_unique<TFileExt[]>(room);
      std::copy_n(exts.Rest.get(), rest, bigger.get());
      exts.Rest = std::move(bigger);
      exts.RestRoom = room;
    }
    exts.Rest[rest] = ext;
  }
  ++exts.Count;
}

void WriteElem(const TElem& elem) { WriteElem(ConsoleOut(), elem, "\r\n"); }

void WriteElem(TTextOut& out, const TElem& elem, std::string_view lineEnd) {
  std::string line(View(elem.Name));
  line += " ( ";
  for (std::size_t i = 0; i < elem.Exts.Count; ++i) {
    line += '.';
    line.append(View(ExtAt(elem.Exts, i)));
    line += ' ';
  }
  line += ')';
  line += lineEnd;
  PutText(out, line);
}

void ReportNamesWithManyExts(const TPath& name, std::int32_t limit) {
  TCatalogue handle;
  OpenCatalogue(handle, name);
  WriteReport(handle, limit, ConsoleOut(), "\r\n");
  ReadConsoleLine();  // the pause: the user reads the report, then presses Enter
}

void WriteReport(TCatalogue& handle, std::int32_t limit, TTextOut& out, std::string_view lineEnd) {
  TList list;
  TNameIndex index;
  // Records are placed a batch at a time: the slots of a whole batch are fetched into the cache
  // together, then its elements, so that a large catalogue waits for memory once per batch
  // rather than twice per record.
  constexpr std::size_t kBatch = 16;
  TFileEntry batch[kBatch];
  std::size_t positions[kBatch];
  std::size_t count = 0;
  const auto place = [&] {
    for (std::size_t i = 0; i < count; ++i) {
      if (!FindElem(batch[i], index, positions[i])) {
        positions[i] = AppendElem(list, batch[i].Name);
        AddName(batch[i].Name, positions[i], index);
      }
      __builtin_prefetch(&ElemAt(list, positions[i]));
    }
    for (std::size_t i = 0; i < count; ++i) AddExt(batch[i].Ext, ElemAt(list, positions[i]).Exts);
    count = 0;
  };
  VisitStoredRecords(handle, [&](std::uint64_t, const unsigned char* record) {
    DecodeEntry(record, batch[count]);
    PrefetchName(batch[count].Name, index);
    if (++count == kBatch) place();
  });
  place();
  for (std::size_t pos = 0; pos < list.Size; ++pos) {
    const TElem& elem = ElemAt(list, pos);
    if (static_cast<std::int64_t>(elem.Exts.Count) > limit) WriteElem(out, elem, lineEnd);
  }
  CloseCatalogue(handle);
}
