#include "UCompareCommands.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "UCatalogue.h"
#include "UCatalogueFiles.h"
#include "UCharset.h"
#include "UCompare.h"
#include "UDiskOperand.h"
#include "UExtension.h"
#include "UFileSystem.h"
#include "UMessages.h"
#include "UPattern.h"
#include "URecordFormats.h"
#include "URecordRules.h"

namespace {

// Whether the catalogues of the operands have extensions beside them: only where some has are
// their files read with their entries; catalogues without are compared exactly as their records
// alone, as fast. One that cannot be looked at is said (Unseen): the files are read as where
// there are extensions, and the command fails at its end.
enum class TBeside { None, Some, Unseen };
TBeside ExtensionsBeside(const TContext& context, const std::vector<std::string_view>& names) {
  TBeside beside = TBeside::None;
  for (const std::string_view name : names) {
    const TPath path = ExtensionPath(ArgumentPath(name));
    try {
      if (FileKindOf(path) != TFileKind::Missing && beside == TBeside::None) {
        beside = TBeside::Some;
      }
    } catch (const EInOutError& error) {
      SayFailure(context, path.Os, Reason(error));
      beside = TBeside::Unseen;
    }
  }
  return beside;
}

// A file of a catalogue, held in memory where the catalogues have extensions.
struct TKeptFile {
  TComparedFile File;
  std::uint32_t Catalogue = 0;             // its place among the operands
  std::uint64_t Number = 0;                // its record's, from 1; 0 in the extension only
  unsigned char Stored[kRecordSize] = {};  // its record as stored, when it has one
  bool HasEntry = false;
  TExtensionEntry Entry;  // its entry, as the extension keeps it
  std::string Charset;    // of the entry's names not in UTF-8
  std::string KeyName;    // the whole name in Windows-1251, case folded, where it converts
};

// An entry's whole name in UTF-8, from the charset the extension names for it.
std::string Utf8WholeName(const TExtensionEntry& entry, const std::string& charset) {
  const std::string_view name = ExtensionName(entry.Path);
  if (entry.Utf8Name || charset == "UTF-8") return std::string(name);
  return Utf8FromCodePage(charset.c_str(), name);
}

TKeptFile KeptFileOf(const TCatalogueFile& file, const std::string& charset,
                     std::uint32_t catalogue) {
  TKeptFile kept;
  kept.Catalogue = catalogue;
  kept.Number = file.Number;
  if (file.Stored != nullptr) {
    kept.File.HasRecord = true;
    DecodeEntry(file.Stored, kept.File.Record);
    std::memcpy(kept.Stored, file.Stored, kRecordSize);
  }
  kept.Charset = charset;
  if (file.Entry != nullptr) {
    const TExtensionEntry& entry = *file.Entry;
    kept.HasEntry = true;
    kept.Entry = entry;
    kept.File.HasPath = true;
    kept.File.Path = entry.Path;
    kept.File.Size = entry.Size;
    kept.File.Seconds = entry.Seconds;
    kept.File.Nanoseconds = entry.HasNanoseconds ? entry.Nanoseconds : 0;
    std::string cp1251;
    if (Cp1251FromUtf8(Utf8WholeName(entry, charset), cp1251) == TConversion::Exact) {
      FoldCase(cp1251.data(), cp1251.size());
      kept.KeyName = cp1251;
    } else {
      kept.KeyName = Utf8WholeName(entry, charset);  // another name than any record's
    }
  }
  return kept;
}

// Reads every file of the catalogues from names[first] on into `files`, in their order; false
// after a failure, said. `catalogues` is false when a catalogue itself could not be read, true
// when only an extension failed, whose catalogue's records are read all the same.
bool ReadKeptFiles(const TContext& context, const TArguments& arguments, std::size_t first,
                   std::vector<TKeptFile>& files, bool& catalogues) {
  catalogues = true;
  return ReadEachCatalogue(
      context, arguments.Operands, first,
      [&](std::size_t i, TCatalogue& handle, TExtensionBeside& beside) {
        const std::string charset = beside.Present ? beside.Reader.Header.Charset : "";
        VisitFiles(handle, beside, [&](const TCatalogueFile& file) {
          files.push_back(KeptFileOf(file, charset, static_cast<std::uint32_t>(i - first)));
        });
      },
      [&](std::size_t, bool done) {
        catalogues &= done;
        return true;
      });
}

// The day of a modification time as a scan records it, local; false for one a record cannot
// hold.
bool DayOf(std::int64_t seconds, TFileDate& date) {
  return LocalDay(seconds, date) && IsRecordYear(date.Year);
}

// Writes a kept file as the listings write it, with its record, its entry or both.
void WriteKeptFile(TRecordWriter& writer, const TShownName& catalogue, const TKeptFile& file) {
  writer.NamesCharset = file.Charset;
  WriteFile(writer, catalogue, file.Number, file.File.HasRecord ? file.Stored : nullptr,
            file.HasEntry ? &file.Entry : nullptr);
}

// Hands every record of every catalogue, decoded, with its catalogue's place among the
// operands and its number, to `visit`; false after a failure, said.
template <typename Visit>
bool VisitEveryRecord(const TContext& context, const TArguments& arguments, Visit visit) {
  TFileEntry entry;
  return ReadEachCatalogue(
      context, arguments.Operands, 0,
      [&](std::size_t i, TCatalogue& handle, TExtensionBeside&) {
        VisitStoredRecords(handle, [&](std::uint64_t number, const unsigned char* record) {
          DecodeEntry(record, entry);
          visit(static_cast<std::uint32_t>(i), number, record, entry);
        });
      },
      [](std::size_t, bool) { return true; });
}

// A record's key with its hash, which every table it is looked up in places it by.
struct THashedKey {
  TDupKeyBytes Key;
  std::uint64_t Hash;
};

THashedKey HashedKeyOf(const TFileEntry& entry, TDupKey key) {
  THashedKey hashed{DupKeyOf(entry, key), 0};
  hashed.Hash = KeyHash(hashed.Key);
  return hashed;
}

struct TPlacement {
  THashedKey Key;
  TDupMember Member;
};

// The groups of records whose key may occur more than once, in three readings: the keys are
// counted by their hashes, the records of those that may repeat counted by their keys, then put
// in place. Only they are kept in memory. A group of one (a key that shares its hash with
// another) is left for the writer to pass over.
bool CollectGroups(const TContext& context, const TArguments& arguments, TDupKey key,
                   const TCopiesQuestion& question, TDupGroups& groups) {
  TKeyCounts counts;
  TLagged<THashedKey> keys;
  // Where a key of one record can answer, every key is kept, and the first reading is not needed.
  const bool every = SinglesAnswer(question);
  const auto count = [&](const THashedKey& hashed) { CountHash(counts, hashed.Hash); };
  const auto countMember = [&](const THashedKey& hashed) {
    if (every || MayRepeat(counts, hashed.Hash)) CountMember(groups, hashed.Key, hashed.Hash);
  };
  bool ok = every || VisitEveryRecord(context, arguments,
                                      [&](std::uint32_t, std::uint64_t, const unsigned char*,
                                          const TFileEntry& entry) {
                                        const THashedKey hashed = HashedKeyOf(entry, key);
                                        PrefetchHash(counts, hashed.Hash);
                                        Arrive(keys, hashed, count);
                                      });
  Drain(keys, count);
  ok = ok && VisitEveryRecord(
                 context, arguments,
                 [&](std::uint32_t, std::uint64_t, const unsigned char*, const TFileEntry& entry) {
                   const THashedKey hashed = HashedKeyOf(entry, key);
                   PrefetchHash(counts, hashed.Hash);
                   PrefetchGroup(groups, hashed.Hash);
                   Arrive(keys, hashed, countMember);
                 });
  Drain(keys, countMember);
  if (!ok) return false;
  TKeyCounts().Slots.swap(counts.Slots);  // its room is needed for the records
  MakeRoom(groups);
  TLagged<TPlacement> placements;
  const auto place = [&](const TPlacement& placement) {
    PlaceMember(groups, placement.Key.Key, placement.Key.Hash, placement.Member);
  };
  ok = VisitEveryRecord(context, arguments,
                        [&](std::uint32_t catalogue, std::uint64_t number,
                            const unsigned char* record, const TFileEntry& entry) {
                          TPlacement placement{HashedKeyOf(entry, key), {}};
                          std::memcpy(placement.Member.Bytes, record, kRecordSize);
                          placement.Member.Catalogue = catalogue;
                          placement.Member.Number = number;
                          PrefetchGroup(groups, placement.Key.Hash);
                          Arrive(placements, placement, place);
                        });
  Drain(placements, place);
  return ok;
}

// Reads the records of the catalogue `name` into the pairing, and begins its first reading.
void ReadFresh(const TPath& name, TPairing& pairing) {
  TCatalogue handle;
  OpenCatalogueToRead(handle, name);
  pairing.Fresh.reserve(handle.Count);  // grown by doubling, they would need room twice
  VisitStoredRecords(
      handle, [&](std::uint64_t, const unsigned char* record) { AddFreshRecord(pairing, record); });
  CloseCatalogue(handle);
  BeginEqualReading(pairing);
}

// Takes a disk's records, as scan made them, into the pairing, and begins its first reading.
void TakeFresh(const std::vector<TFileEntry>& records, TPairing& pairing) {
  pairing.Fresh.reserve(records.size());
  unsigned char bytes[kRecordSize];
  for (const TFileEntry& entry : records) {
    EncodeEntry(entry, bytes);
    AddFreshRecord(pairing, bytes);
  }
  BeginEqualReading(pairing);
}

// The first reading of the old catalogue, which pairs its records with the new records equal to
// them; then the second reading begins, at its first record again.
void PairEqualRecords(TCatalogue& old, TPairing& pairing) {
  pairing.PairedEqual.reserve(old.Count);
  const auto pair = [&](const TFileEntry& entry) { PairEqual(pairing, entry); };
  TLagged<TFileEntry> lagged;
  VisitEntries(old, [&](std::uint64_t, const TFileEntry& entry) {
    PrefetchEqual(pairing, entry);
    Arrive(lagged, entry, pair);
  });
  Drain(lagged, pair);
  SeekEntry(old, 0);
  BeginNameReading(pairing);
}

// How a question of copies writes what answers it: the question, whether each key's files are
// a group (dups: numbered, apart in text) or a plain listing (missing), and whether only the
// number of files written of each catalogue is (-c).
struct TCopiesOutput {
  TCopiesQuestion Question;
  bool Grouped = true;
  bool Count = false;
  std::vector<std::uint64_t> Written;  // files, by catalogue
};

// Whether the `files` files of a key, disk(i) the i-th's, answer the question.
template <typename Disk>
bool GroupAnswers(const TCopiesOutput& output, std::size_t files, Disk disk) {
  if (!output.Question.ByDisks && !output.Question.FirstAlone) return files >= 2;  // dups' own
  std::uint64_t disks = 0;
  std::uint32_t first = 0;
  CountDisks(files, disk, disks, first);
  return Answers(output.Question, files, disks, first);
}

// Before the files of a group that answers: in text the groups stand apart, a blank line
// between them, and CSV and JSON number them.
void BeginGroup(TRecordWriter& writer, const TCopiesOutput& output, std::uint64_t& groups) {
  if (output.Count || !output.Grouped) return;
  if (groups > 0 && writer.Format == TFormat::Text) PutText(writer.Out, "\n");
  writer.LeadValue = std::to_string(groups + 1);
  ++groups;
}

// With -c, the number of files written of each catalogue, as find -c writes it: named where
// there are several catalogues; missing writes its first disk's alone.
void WriteCounts(TRecordWriter& writer, const TArguments& arguments, const TCopiesOutput& output) {
  if (!output.Count) return;
  const std::size_t catalogues = output.Grouped ? output.Written.size() : 1;
  for (std::size_t i = 0; i < catalogues; ++i) {
    if (catalogues > 1) PutSpeltText(writer.Out, ShownName(arguments.Operands[i]).Given + ":");
    PutText(writer.Out, std::to_string(output.Written[i]) + "\n");
  }
}

// Writes the groups that answer the question, each record with its number; returns how many
// records.
std::uint64_t WriteGroups(TRecordWriter& writer, const TArguments& arguments,
                          const TDupGroups& groups, TCopiesOutput& output) {
  if (!output.Count) BeginRecords(writer);
  std::vector<TShownName> shown;
  for (const std::string_view name : arguments.Operands) shown.push_back(ShownName(name));
  output.Written.assign(shown.size(), 0);
  const auto answers = [&](std::size_t begin, std::size_t end) {
    return GroupAnswers(output, end - begin,
                        [&](std::size_t i) { return groups.Members[begin + i].Catalogue; });
  };
  std::uint64_t largest = 0;  // of the records written
  for (std::size_t group = 0; group < groups.Groups.size() && !output.Count; ++group) {
    const std::size_t begin = groups.Groups[group].Begin, end = GroupEnd(groups, group);
    if (!answers(begin, end)) continue;
    for (std::size_t i = begin; i < end; ++i) largest = std::max(largest, groups.Members[i].Number);
  }
  writer.NumberWidth = ListedNumberWidth(largest);
  std::uint64_t written = 0, numbered = 0;
  TFileEntry entry;
  for (std::size_t group = 0; group < groups.Groups.size(); ++group) {
    const std::size_t begin = groups.Groups[group].Begin, end = GroupEnd(groups, group);
    if (!answers(begin, end)) continue;
    BeginGroup(writer, output, numbered);
    for (std::size_t i = begin; i < end; ++i) {
      const TDupMember& member = groups.Members[i];
      ++written;
      ++output.Written[member.Catalogue];
      if (output.Count) continue;
      DecodeEntry(member.Bytes, entry);
      WriteRecord(writer, shown[member.Catalogue], member.Number, entry);
    }
  }
  WriteCounts(writer, arguments, output);
  return written;
}

// A file's key as dups compares them, where the catalogues have extensions: the whole name of a
// file with an entry, its exact size, and the date of its record or, without one, of its time.
std::string DupKeyOfFile(const TKeptFile& file, TDupKey key) {
  std::string bytes;
  if (file.File.HasPath) {
    bytes = file.KeyName;
  } else {
    char room[kDottedRoom];
    bytes = DottedName(file.File.Record, room);
    if (file.File.Record.Ext.Length == 0) bytes.pop_back();  // "MAKEFILE" as its whole name
    FoldCase(bytes.data(), bytes.size());
  }
  bytes += '\0';
  if (key != TDupKey::Name) {
    const std::uint64_t size = file.File.HasPath ? file.File.Size : file.File.Record.Size;
    for (int shift = 0; shift < 64; shift += 8) bytes += static_cast<char>(size >> shift);
  }
  if (key == TDupKey::NameSizeDate) {
    TFileDate date = file.File.Record.Created;
    if (!file.File.HasRecord && !DayOf(file.File.Seconds, date)) date = {};
    bytes += static_cast<char>(date.Day);
    bytes += static_cast<char>(date.Month);
    bytes += static_cast<char>(date.Year & 0xFF);
    bytes += static_cast<char>(date.Year >> 8);
  }
  return bytes;
}

// dups where some catalogue has an extension: every file, in memory, grouped by DupKeyOfFile
// in the order of each group's first file. Returns the records written, through `written`.
// False after a failure to read, said: then only what was read is written, when every
// catalogue was.
bool DupsOfFiles(const TContext& context, const TArguments& arguments, TDupKey key,
                 TRecordWriter& writer, TCopiesOutput& output, std::uint64_t& written) {
  std::vector<TKeptFile> files;
  bool catalogues = true;
  const bool read = ReadKeptFiles(context, arguments, 0, files, catalogues);
  written = 0;
  if (!catalogues) return false;
  std::unordered_map<std::string, std::size_t> groupOf;
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto [at, fresh] = groupOf.emplace(DupKeyOfFile(files[i], key), groups.size());
    if (fresh) groups.emplace_back();
    groups[at->second].push_back(i);
  }
  std::vector<TShownName> shown;
  for (const std::string_view name : arguments.Operands) shown.push_back(ShownName(name));
  output.Written.assign(shown.size(), 0);
  const auto answers = [&](const std::vector<std::size_t>& group) {
    return GroupAnswers(output, group.size(),
                        [&](std::size_t i) { return files[group[i]].Catalogue; });
  };
  std::uint64_t largest = 0;
  for (const auto& group : groups) {
    if (output.Count || !answers(group)) continue;
    for (const std::size_t i : group) largest = std::max(largest, files[i].Number);
  }
  writer.NumberWidth = ListedNumberWidth(largest);
  ChooseExtensionColumns(writer, arguments.Operands, 0);
  if (!output.Count) BeginRecords(writer);
  std::uint64_t numbered = 0;
  for (const auto& group : groups) {
    if (!answers(group)) continue;
    BeginGroup(writer, output, numbered);
    for (const std::size_t i : group) {
      ++written;
      ++output.Written[files[i].Catalogue];
      if (!output.Count) WriteKeptFile(writer, shown[files[i].Catalogue], files[i]);
    }
  }
  WriteCounts(writer, arguments, output);
  return read;
}

// diff where a catalogue has an extension: both read into memory, every file, paired by
// DiffFiles. NEW's files are `disk`'s where a disk was read for it. The exit status as diff's.
int DiffOfFiles(const TContext& context, const TArguments& arguments, TRecordWriter& writer,
                const std::vector<TKeptFile>* disk) {
  std::vector<TKeptFile> files;
  bool catalogues = true;
  TArguments old = arguments;
  if (disk != nullptr) old.Operands.resize(1);
  const bool read = ReadKeptFiles(context, old, 0, files, catalogues);
  if (!catalogues) return 2;
  if (disk != nullptr) files.insert(files.end(), disk->begin(), disk->end());
  std::vector<TComparedFile> sides[2];
  std::vector<const TKeptFile*> kept[2];
  std::uint64_t records[2] = {0, 0};
  for (const TKeptFile& file : files) {
    sides[file.Catalogue].push_back(file.File);
    kept[file.Catalogue].push_back(&file);
    records[file.Catalogue] = std::max(records[file.Catalogue], file.Number);
  }
  writer.NumberWidth = ListedNumberWidth(std::max(records[0], records[1]));
  ChooseExtensionColumns(writer, old.Operands, 0);
  // A disk read with its entries stands for a catalogue with an extension.
  if (disk != nullptr && writer.Format == TFormat::Csv) writer.ExtensionColumns = true;
  BeginRecords(writer);
  const TShownName shown[2] = {ShownName(arguments.Operands[0]), ShownName(arguments.Operands[1])};
  const std::vector<TChange> changes = DiffFiles(sides[0], sides[1]);
  const auto write = [&](char kind, int side, std::size_t index) {
    writer.LeadValue = std::string(1, kind);
    writer.TextPrefix = writer.LeadValue + " ";
    WriteKeptFile(writer, shown[side], *kept[side][index]);
  };
  if (!Reported(context, Translated("standard output"),
                [&] {
                  for (const TChange& change : changes) {
                    if (change.Kind != '+') write(change.Kind, 0, change.Old);
                    if (change.Kind != '-') write(change.Kind, 1, change.New);
                  }
                }) ||
      !Flushed(context, writer.Out) || !read) {
    return 2;
  }
  return changes.empty() ? 0 : 1;
}

// The writer of a question of copies: dups' with its group column, missing's as find's.
TRecordWriter CopiesWriter(const TArguments& arguments, const TCopiesOutput& output) {
  TRecordWriter writer = RecordWriter(arguments, true);
  if (output.Grouped) {
    writer.Lead = "group";
    writer.LeadIsNumber = true;
  }
  return writer;
}

// A question of copies where some catalogue has an extension, out of the line of the records'
// own: `unseen` when an extension could not be looked at, which was said. The records written
// through `written`; false after an error, said.
__attribute__((noinline)) bool CopiesOfFiles(const TContext& context, const TArguments& arguments,
                                             TDupKey key, TCopiesOutput& output, bool unseen,
                                             std::uint64_t& written) {
  TRecordWriter writer = CopiesWriter(arguments, output);
  written = 0;
  bool read = false;
  return Reported(context, Translated("standard output"),
                  [&] { read = DupsOfFiles(context, arguments, key, writer, output, written); }) &&
         Flushed(context, writer.Out) && read && !unseen;
}

// A question of copies over the records alone, or through CopiesOfFiles where some catalogue
// has an extension: the records written through `written`; false after an error, said.
bool AskCopies(const TContext& context, const TArguments& arguments, TDupKey key,
               TCopiesOutput& output, std::uint64_t& written) {
  written = 0;
  if (const TBeside beside = ExtensionsBeside(context, arguments.Operands);
      beside != TBeside::None) {
    return CopiesOfFiles(context, arguments, key, output, beside == TBeside::Unseen, written);
  }
  TDupGroups groups;
  bool collected = false;
  // The room for the records can run out, which is said as for a file.
  if (!Reported(
          context, arguments.Operands[0],
          [&] { collected = CollectGroups(context, arguments, key, output.Question, groups); }) ||
      !collected) {
    return false;
  }
  TRecordWriter writer = CopiesWriter(arguments, output);
  // A write fails when standard output does (a full disk): said as any failed call.
  return Reported(context, Translated("standard output"),
                  [&] { written = WriteGroups(writer, arguments, groups, output); }) &&
         Flushed(context, writer.Out);
}

// The device and inode of the catalogue `name`; false when it cannot be told, for its reading
// to say why.
bool CatalogueIdOf(std::string_view name, std::pair<dev_t, ino_t>& id) {
  try {
    return FileIdOf(ArgumentPath(name), id.first, id.second);
  } catch (const EInOutError&) {
    return false;
  }
}

// The operands with each catalogue named once, as the first time it is named: a disk named
// twice is one disk. A name that cannot be looked at is kept. With `firstTwice` a catalogue
// named again as the first is kept once more, after the others: missing's first disk among the
// others holds all its own files.
std::vector<std::string_view> DistinctCatalogues(const std::vector<std::string_view>& names,
                                                 bool firstTwice) {
  std::vector<std::string_view> distinct;
  std::vector<std::pair<dev_t, ino_t>> seen;
  bool firstKnown = false, firstAgain = false;
  for (const std::string_view name : names) {
    std::pair<dev_t, ino_t> id;
    const bool known = CatalogueIdOf(name, id);
    if (known && std::find(seen.begin(), seen.end(), id) != seen.end()) {
      firstAgain |= firstKnown && id == seen.front();
      continue;
    }
    if (known) seen.push_back(id);
    firstKnown |= known && distinct.empty();
    distinct.push_back(name);
  }
  if (firstTwice && firstAgain) distinct.push_back(names.front());
  return distinct;
}

// Reads the key of --by into `key`; false after saying the usage error.
bool ReadDupKey(const TContext& context, const TArguments& arguments, TDupKey& key) {
  key = TDupKey::NameSize;
  if (arguments.By == nullptr || TryParseDupKey(arguments.By, key)) return true;
  SayUsageError(context.Program, Message("unknown key '%s'", {arguments.By}), context.HelpName);
  return false;
}

// Reads the number of disks of --fewer or --more, when given, into `count`; false after saying
// the usage error.
bool ReadDiskCount(const TContext& context, const char* option, const char* text,
                   std::uint64_t& count) {
  if (text == nullptr || TryParseDiskCount(text, count)) return true;
  SayUsageError(context.Program, Message("invalid number of disks '%s' for --%s", {text, option}),
                context.HelpName);
  return false;
}

// dups' question from --unique, --fewer and --more, which bound the disks of a key together;
// false after saying a usage error.
bool ReadCopiesQuestion(const TContext& context, const TArguments& arguments,
                        TCopiesQuestion& question) {
  question = {};
  question.ByDisks = arguments.Unique || arguments.Fewer != nullptr || arguments.More != nullptr;
  if (!ReadDiskCount(context, "fewer", arguments.Fewer, question.Fewer) ||
      !ReadDiskCount(context, "more", arguments.More, question.More)) {
    return false;
  }
  if (arguments.Unique) question.Fewer = std::min<std::uint64_t>(question.Fewer, 2);
  return true;
}

// diff where a catalogue has an extension, out of the line of the records' own, as CopiesOfFiles.
__attribute__((noinline)) int RunDiffOfFiles(const TContext& context, const TArguments& arguments,
                                             bool unseen,
                                             const std::vector<TKeptFile>* disk = nullptr) {
  TRecordWriter writer = RecordWriter(arguments, false);
  writer.Lead = "change";
  const int status = DiffOfFiles(context, arguments, writer, disk);
  return unseen ? 2 : status;
}

int DiffOfRecords(const TContext& context, const TArguments& arguments,
                  const std::vector<TFileEntry>* disk);

// A disk's file as a kept file of NEW, its record numbered after the `records` before it.
TKeptFile KeptFileOfDisk(const TRescanFile& scanned, const std::string& charset,
                         std::uint64_t& records) {
  TCatalogueFile file;
  unsigned char bytes[kRecordSize];
  if (scanned.HasRecord) {
    EncodeEntry(scanned.Record, bytes);
    file.Number = ++records;
    file.Stored = bytes;
  }
  if (scanned.HasEntry) file.Entry = &scanned.Entry;
  return KeptFileOf(file, charset, 1);
}

// diff OLD DISK: the disk read as scan would make a catalogue of it, with an extension where OLD
// has one (or one that could not be looked at), without where it has none, so that like is
// compared with like; then compared as diff compares two catalogues. Nothing is written. What
// could not be read of the disk was named, and makes the status 2 once the changes are written.
int RunDiffWithDisk(const TContext& context, const TArguments& arguments) {
  const std::string_view names[2] = {arguments.Operands[0], arguments.Operands[1]};
  const TPath catalogue = ArgumentPath(names[0]);
  // A catalogue that cannot be read fails before the disk is read for nothing.
  if (!Reported(context, names[0], [&] {
        TCatalogue handle;
        OpenCatalogueToRead(handle, catalogue);
        CloseCatalogue(handle);
      })) {
    return 2;
  }
  const TBeside beside = ExtensionsBeside(context, {names[0]});
  TScan scan;
  scan.Program = context.Program;
  scan.OneFileSystem = arguments.OneFileSystem;
  scan.BirthDates = arguments.BirthDates;
  scan.Archives = arguments.Archives;
  TScanExtension extension;
  std::vector<TRescanFile> scanned;
  if (!Reported(context, names[1], [&] {
        ReadDisk(scan, ArgumentPath(names[1]), catalogue, beside != TBeside::None, extension,
                 scanned);
      })) {
    return 2;
  }
  int status = 0;
  if (beside == TBeside::None) {
    status = DiffOfRecords(context, arguments, &scan.Entries);
  } else {
    std::vector<TKeptFile> disk;
    disk.reserve(scanned.size());
    const std::string charset = FileNameCharset();
    std::uint64_t records = 0;
    for (const TRescanFile& file : scanned) disk.push_back(KeptFileOfDisk(file, charset, records));
    std::vector<TRescanFile>().swap(scanned);  // copied into `disk`
    status = RunDiffOfFiles(context, arguments, beside == TBeside::Unseen, &disk);
  }
  return scan.Unread != 0 ? 2 : status;
}

}  // namespace

int RunDups(const TContext& context, const TArguments& arguments) {
  TDupKey key = TDupKey::NameSize;
  TCopiesOutput output;
  if (!ReadDupKey(context, arguments, key) ||
      !ReadCopiesQuestion(context, arguments, output.Question)) {
    return 2;
  }
  output.Count = arguments.Count;
  TArguments asked = arguments;
  // By disks, each disk once; dups' own question keeps a catalogue named twice, whose every
  // record is then a duplicate, as it always was.
  if (output.Question.ByDisks) asked.Operands = DistinctCatalogues(arguments.Operands, false);
  std::uint64_t written = 0;
  if (!AskCopies(context, asked, key, output, written)) return 2;
  return written == 0 ? 1 : 0;
}

int RunMissing(const TContext& context, const TArguments& arguments) {
  if (arguments.From == nullptr) {
    return SayUsageError(context.Program, Translated("missing --from: the disks to look on"),
                         context.HelpName);
  }
  TDupKey key = TDupKey::NameSize;
  if (!ReadDupKey(context, arguments, key)) return 2;
  TCopiesOutput output;
  output.Question.FirstAlone = true;
  output.Grouped = false;
  output.Count = arguments.Count;
  std::vector<std::string_view> names = arguments.Operands;
  names.insert(names.begin() + 1, arguments.From);
  TArguments asked = arguments;
  asked.Operands = DistinctCatalogues(names, true);
  std::uint64_t written = 0;
  if (!AskCopies(context, asked, key, output, written)) return 2;
  return written == 0 ? 0 : 1;
}

namespace {

// diff of the records alone: NEW's are `disk`'s where a disk was read for it.
int DiffOfRecords(const TContext& context, const TArguments& arguments,
                  const std::vector<TFileEntry>* disk) {
  const std::string_view names[2] = {arguments.Operands[0], arguments.Operands[1]};
  // The new records are held; the old are read against them one block at a time, twice: the
  // first reading pairs the records that are equal, the second the rest by name, and writes.
  TCatalogue old;
  TPairing pairing;
  if (!Reported(context, names[0], [&] { OpenCatalogueToRead(old, ArgumentPath(names[0])); }) ||
      !Reported(context, names[1],
                [&] {
                  if (disk != nullptr) {
                    TakeFresh(*disk, pairing);
                  } else {
                    ReadFresh(ArgumentPath(names[1]), pairing);
                  }
                }) ||
      !Reported(context, names[0], [&] { PairEqualRecords(old, pairing); })) {
    return 2;
  }
  TRecordWriter writer = RecordWriter(arguments, false);
  writer.Lead = "change";
  writer.NumberWidth = ListedNumberWidth(std::max<std::uint64_t>(old.Count, pairing.Fresh.size()));
  BeginRecords(writer);
  const TShownName shown[2] = {ShownName(names[0]), ShownName(names[1])};
  bool changed = false;
  const auto write = [&](char kind, int side, std::uint64_t number, const TFileEntry& entry) {
    writer.LeadValue = std::string(1, kind);
    writer.TextPrefix = writer.LeadValue + " ";
    WriteRecord(writer, shown[side], number, entry);
    changed = true;
  };
  struct TOldRecord {
    std::uint64_t Number;
    TFileEntry Entry;
  };
  const auto pair = [&](const TOldRecord& record) {
    std::size_t now = 0;
    if (!PairByName(pairing, record.Entry, now)) {
      write('-', 0, record.Number, record.Entry);
    } else if (const TFileEntry other = FreshAt(pairing, now);
               !IsSameRecord(record.Entry, other)) {  // equal if the catalogue changed meanwhile
      write('~', 0, record.Number, record.Entry);
      write('~', 1, now + 1, other);
    }
  };
  TLagged<TOldRecord> lagged;
  const bool ok = Reported(context, names[0], [&] {
    TOldRecord record{0, {}};
    // Past a failed write there is nowhere left to write the rest to. Each block is written
    // whole before the next is read, so that a failed read finds every change before it said.
    VisitRecordBlocks(old, [&](const TRecordBlock& block) {
      for (std::size_t i = 0; i < block.Count; ++i) {
        ++record.Number;  // from 1, where the pairing's are from 0
        if (WasPairedEqual(pairing, record.Number - 1)) continue;
        DecodeEntry(RecordAt(block, i), record.Entry);
        PrefetchName(pairing, record.Entry);
        Arrive(lagged, record, pair);
      }
      Drain(lagged, pair);
      return !writer.Out.WriteFailed;
    });
    CloseCatalogue(old);
  });
  if (!ok) {
    Flushed(context, writer.Out);  // the changes found before the failure, as find writes them
    return 2;
  }
  // A write fails when standard output does (a full disk): said as any failed call.
  if (!Reported(context, Translated("standard output"),
                [&] {
                  for (std::size_t i = 0; i < pairing.Taken.size(); ++i) {
                    if (!pairing.Taken[i]) write('+', 1, i + 1, FreshAt(pairing, i));
                  }
                }) ||
      !Flushed(context, writer.Out)) {
    return 2;
  }
  return changed ? 1 : 0;
}

}  // namespace

int RunDiff(const TContext& context, const TArguments& arguments) {
  TOperandKind kind = TOperandKind::Catalogue;
  if (!Reported(context, arguments.Operands[1],
                [&] { kind = KindOfOperand(ArgumentPath(arguments.Operands[1])); })) {
    return 2;
  }
  switch (kind) {
    case TOperandKind::Disk:
      return RunDiffWithDisk(context, arguments);
    case TOperandKind::Neither:
      SayFailure(context, arguments.Operands[1],
                 Translated("neither a catalogue nor a disk image or an archive"));
      return 2;
    case TOperandKind::Catalogue:
      break;
  }
  if (const TBeside beside = ExtensionsBeside(context, arguments.Operands);
      beside != TBeside::None) {
    return RunDiffOfFiles(context, arguments, beside == TBeside::Unseen);
  }
  return DiffOfRecords(context, arguments, nullptr);
}
