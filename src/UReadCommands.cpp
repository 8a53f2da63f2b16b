#include "UReadCommands.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "UCatalogue.h"
#include "UCharset.h"
#include "UCompare.h"
#include "UDiskFacts.h"
#include "UFile.h"
#include "UFileSystem.h"
#include "ULabelCommand.h"
#include "UMessages.h"
#include "UPattern.h"
#include "URec.h"
#include "URecordFilter.h"
#include "URecordFormats.h"
#include "URecordRules.h"

namespace {

// Reads find's pattern and tests; false, with the usage error said, when one is wrong.
bool ReadFilter(const TContext& context, const TArguments& arguments, TRecordFilter& filter) {
  if (!ReadPattern(context, arguments.Operands[0], filter)) return false;
  if (arguments.Path != nullptr && !ReadPathPattern(context, arguments.Path, filter)) return false;
  if (arguments.Size != nullptr && !TryParseSizeTest(arguments.Size, filter.Size)) {
    SayUsageError(context.Program, Message("not a size: '%s'", {arguments.Size}), context.HelpName);
    return false;
  }
  const std::pair<const char*, bool*> days[] = {{arguments.Newer, &filter.HasNewer},
                                                {arguments.Older, &filter.HasOlder}};
  TFileDate* const targets[] = {&filter.Newer, &filter.Older};
  for (std::size_t i = 0; i < 2; ++i) {
    if (days[i].first == nullptr) continue;
    if (!TryParseDay(days[i].first, *targets[i])) {
      SayUsageError(context.Program, Message("not a day: '%s'", {days[i].first}), context.HelpName);
      return false;
    }
    *days[i].second = true;
  }
  return true;
}

constexpr const char* kAllZeroText = Marked("all zero, as a power cut can leave an append");

// What is said of each fault of a record, in the order of their bits.
const std::pair<unsigned, const char*> kFaultTexts[] = {
    {kFaultAllZero, kAllZeroText},
    {kFaultNameLength, Marked("a name length of %s, above 8")},
    {kFaultExtLength, Marked("an extension length of %s, above 3")},
    {kFaultNameByte, Marked("a byte no 8.3 name may hold")},
    {kFaultDate, Marked("%s is no day of the calendar")},
};

// The faults of the record, each on a line of its own.
void WriteFaults(TTextOut& out, std::string_view shown, std::uint64_t number,
                 const unsigned char* bytes, unsigned faults) {
  TFileEntry entry;
  DecodeEntry(bytes, entry);
  std::string where = ": ";
  where += MessageIn1251("record %s at byte %s",
                         {std::to_string(number), std::to_string((number - 1) * kRecordSize)});
  where += ": ";
  for (const auto& [fault, text] : kFaultTexts) {
    if ((faults & fault) == 0) continue;
    const std::string value = fault == kFaultNameLength  ? std::to_string(bytes[kNameLengthOffset])
                              : fault == kFaultExtLength ? std::to_string(bytes[kExtLengthOffset])
                                                         : DateToText(entry.Created);
    PutSpeltText(out, shown);
    PutText(out, where);
    PutText(out, MessageIn1251(text, {value}));
    PutText(out, "\n");
  }
}

// Names what follows the `count` records of the catalogue `shown`: all-zero records, which are
// left out of the records as a torn one is, and a torn last record; `clean` is cleared when
// there is one. False after a failed write, said.
bool WriteTail(const TContext& context, TTextOut& out, std::string_view shown, std::uint64_t count,
               std::uint64_t tail, bool& clean) {
  bool ok = true;
  const std::uint64_t zeros = tail / kRecordSize, torn = tail % kRecordSize;
  if (zeros != 0) {
    clean = false;
    const std::string first = std::to_string(count + 1), at = std::to_string(count * kRecordSize);
    ok &= Reported(context, Translated("standard output"), [&] {
      PutSpeltText(out, shown);
      PutText(out, ": " +
                       (zeros == 1 ? MessageIn1251("record %s at byte %s", {first, at})
                                   : MessageIn1251("records %s to %s at byte %s",
                                                   {first, std::to_string(count + zeros), at})) +
                       ": " + MessageIn1251(kAllZeroText) + "\n");
    });
  }
  if (torn != 0) {
    clean = false;
    ok &= Reported(context, Translated("standard output"), [&] {
      PutSpeltText(out, shown);
      PutText(out, ": " +
                       PluralMessageIn1251(
                           "the last %s byte, at byte %s, is no whole record",
                           "the last %s bytes, at byte %s, are no whole record", torn,
                           {std::to_string(torn), std::to_string((count + zeros) * kRecordSize)}) +
                       "\n");
    });
  }
  return ok;
}

// Names the extension `shown` as out of step with its catalogue, with the count of its entries
// that no record takes; `clean` is cleared. False after a failed write, said.
bool WriteOutOfStep(const TContext& context, TTextOut& out, const std::string& shown,
                    std::uint64_t unplaced, bool& clean) {
  clean = false;
  return Reported(context, Translated("standard output"), [&] {
    PutSpeltText(out, shown);
    PutText(out, ": " +
                     PluralMessageIn1251("out of step with its catalogue, %s entry not placed",
                                         "out of step with its catalogue, %s entries not placed",
                                         unplaced, {std::to_string(unplaced)}) +
                     "\n");
  });
}

struct TExtension {
  std::string Ext;  // folded to lower case
  std::uint64_t Records = 0;
  std::uint64_t Bytes = 0;
};

struct TSummary {
  std::uint64_t Records = 0;
  std::uint64_t Bytes = 0;
  bool Dated = false;  // a record with a day of the calendar was met
  TFileDate Earliest, Latest;
  // name.ext, case folded, counted by 62-bit hashes: two names of one hash (about one pair in
  // 10^18) would count once. Their number is its Used.
  TKeyCounts Names;
  TLagged<std::uint64_t> NamesToCount;
  // By the folded extension's bytes, its length in the highest.
  std::unordered_map<std::uint32_t, TExtension> Extensions;
  // The catalogue's extension beside it was read (some catalogue's, for the total), and the
  // files it alone keeps.
  bool HasExtension = false;
  std::uint64_t ExtensionOnly = 0;
  std::uint64_t ExtensionOnlyBytes = 0;
  // The facts of the disk scanned, where the extension keeps them (never in the total), and its
  // root in UTF-8.
  bool HasDisk = false;
  TDiskFacts Disk;
  std::string Root;
  TUserFacts User;  // label's, where the extension keeps them (never in the total)
};

void Count(TSummary& summary, const TFileEntry& entry) {
  ++summary.Records;
  summary.Bytes += entry.Size;
  if (IsCalendarDate(entry.Created)) {
    if (!summary.Dated || DayOrder(entry.Created) < DayOrder(summary.Earliest)) {
      summary.Earliest = entry.Created;
    }
    if (!summary.Dated || DayOrder(entry.Created) > DayOrder(summary.Latest)) {
      summary.Latest = entry.Created;
    }
    summary.Dated = true;
  }
  const std::uint64_t name = KeyHash(DupKeyOf(entry, TDupKey::Name));
  PrefetchHash(summary.Names, name);
  Arrive(summary.NamesToCount, name, [&](std::uint64_t hash) { CountHash(summary.Names, hash); });
  unsigned char ext[sizeof entry.Ext.Chars];
  std::memcpy(ext, entry.Ext.Chars, sizeof ext);  // zero past its length
  FoldCase(reinterpret_cast<char*>(ext), sizeof ext);
  TExtension& extension = summary.Extensions[ext[0] | ext[1] << 8 | ext[2] << 16 |
                                             static_cast<std::uint32_t>(entry.Ext.Length) << 24];
  if (extension.Records == 0) extension.Ext.assign(reinterpret_cast<char*>(ext), entry.Ext.Length);
  ++extension.Records;
  extension.Bytes += entry.Size;
}

// A file of the catalogue: a record counted as Count counts it, a file kept in the extension
// only with its exact size.
void CountFile(TSummary& summary, const TCatalogueFile& file, TFileEntry& entry) {
  if (file.Number != 0) {
    DecodeEntry(file.Stored, entry);
    Count(summary, entry);
  } else {
    ++summary.ExtensionOnly;
    summary.ExtensionOnlyBytes += file.Entry->Size;
  }
}

void EndCount(TSummary& summary) {
  Drain(summary.NamesToCount, [&](std::uint64_t hash) { CountHash(summary.Names, hash); });
}

// The extensions, the largest in total size first (then the most records, then by name); the
// first ten unless all are asked for.
std::vector<TExtension> Largest(const TSummary& summary, bool all) {
  std::vector<TExtension> extensions;
  for (const auto& item : summary.Extensions) extensions.push_back(item.second);
  std::sort(extensions.begin(), extensions.end(), [](const TExtension& a, const TExtension& b) {
    if (a.Bytes != b.Bytes) return a.Bytes > b.Bytes;
    if (a.Records != b.Records) return a.Records > b.Records;
    return a.Ext < b.Ext;
  });
  if (!all && extensions.size() > 10) extensions.resize(10);
  return extensions;
}

// "N records, N bytes", each agreed with its number, in Windows-1251.
std::string RecordsAndBytes(std::uint64_t records, std::uint64_t bytes) {
  return PluralMessageIn1251("%s record", "%s records", records, {std::to_string(records)}) +
         PluralMessageIn1251(", %s byte", ", %s bytes", bytes, {std::to_string(bytes)});
}

// "N bytes, N free", "N bytes" where the free space is not known (of an image), else "unknown".
std::string SpaceText(const TDiskFacts& disk) {
  if (!disk.HasTotal) return MessageIn1251("unknown");
  std::string text = PluralMessageIn1251("%s byte", "%s bytes", disk.TotalBytes,
                                         {std::to_string(disk.TotalBytes)});
  if (disk.HasFree) text += MessageIn1251(", %s free", {std::to_string(disk.FreeBytes)});
  return text;
}

// The day of the scan, local as the records' days; "unknown" where the time is no day.
TFileDate ScanDay(const TDiskFacts& disk, bool& known) {
  TFileDate day;
  known = LocalDay(disk.ScannedAt, day);
  return day;
}

// The disk's lines: label, UUID, type, space, root and the day of the scan, each on its own.
void WriteDiskText(TTextOut& out, const TSummary& summary) {
  const TDiskFacts& disk = summary.Disk;
  const std::string none = MessageIn1251("(none)");
  const auto line = [&](const char* what, const std::string& utf8, const std::string& empty) {
    PutText(out, "  " + MessageIn1251(what) + ": ");
    utf8.empty() ? PutText(out, empty) : PutUtf8Text(out, utf8);
    PutText(out, "\n");
  };
  line(Marked("label"), disk.Label, none);
  line(Marked("UUID"), disk.Uuid, none);
  line(Marked("file system"), disk.Type, MessageIn1251("unknown"));
  PutText(out, "  " + MessageIn1251("space") + ": " + SpaceText(disk) + "\n");
  line(Marked("root"), summary.Root, none);
  bool known = false;
  const TFileDate day = ScanDay(disk, known);
  PutText(out, "  " + MessageIn1251("scanned on") + ": " +
                   (known ? DateToText(day) : MessageIn1251("unknown")) + "\n");
}

// The summary's line and its extensions', after the catalogue's name (or the total's label).
void WriteSummaryText(TTextOut& out, const TSummary& summary, bool all) {
  const std::string dates =
      summary.Dated
          ? MessageIn1251("%s to %s", {DateToText(summary.Earliest), DateToText(summary.Latest)})
          : MessageIn1251("no day of the calendar");
  const std::uint64_t names = summary.Names.Used;
  std::string inExtension;
  if (summary.HasExtension) {
    const std::uint64_t files = summary.ExtensionOnly, bytes = summary.ExtensionOnlyBytes;
    inExtension = PluralMessageIn1251(", %s file kept in the extension only",
                                      ", %s files kept in the extension only", files,
                                      {std::to_string(files)}) +
                  PluralMessageIn1251(", %s byte", ", %s bytes", bytes, {std::to_string(bytes)});
  }
  PutText(out, ": " + RecordsAndBytes(summary.Records, summary.Bytes) + ", " + dates +
                   PluralMessageIn1251(", %s distinct name", ", %s distinct names", names,
                                       {std::to_string(names)}) +
                   inExtension + "\n");
  if (summary.HasDisk) WriteDiskText(out, summary);
  WriteUserFactsText(out, summary.User, "  ");
  for (const TExtension& extension : Largest(summary, all)) {
    const std::string ext = extension.Ext.empty() ? MessageIn1251("(none)") : extension.Ext;
    PutText(out, "  " + ext + ": " + RecordsAndBytes(extension.Records, extension.Bytes) + "\n");
  }
}

std::string JsonDate(bool dated, const TFileDate& date) {
  return dated ? '"' + IsoDate(date) + '"' : std::string("null");
}

// The disk's fields of the summary's JSON object, each null where the fact is not known.
std::string DiskJson(const TSummary& summary) {
  const TDiskFacts& disk = summary.Disk;
  const auto text = [](const std::string& utf8) {
    return utf8.empty() ? std::string("null") : JsonUtf8(utf8);
  };
  bool known = false;
  const TFileDate day = ScanDay(disk, known);
  return ",\"label\":" + text(disk.Label) + ",\"uuid\":" + text(disk.Uuid) +
         ",\"type\":" + text(disk.Type) +
         ",\"total_bytes\":" + (disk.HasTotal ? std::to_string(disk.TotalBytes) : "null") +
         ",\"free_bytes\":" + (disk.HasFree ? std::to_string(disk.FreeBytes) : "null") +
         ",\"root\":" + JsonUtf8(summary.Root) + ",\"scanned\":" + JsonDate(known, day);
}

// The summary as one JSON object, which begins with `head` (the catalogue's name, or that it is
// the total).
void WriteSummaryJson(TTextOut& out, const std::string& head, const TSummary& summary, bool all) {
  std::string json = "{" + head + ",\"records\":" + std::to_string(summary.Records) +
                     ",\"bytes\":" + std::to_string(summary.Bytes) +
                     ",\"earliest\":" + JsonDate(summary.Dated, summary.Earliest) +
                     ",\"latest\":" + JsonDate(summary.Dated, summary.Latest) +
                     ",\"names\":" + std::to_string(summary.Names.Used) + ",\"extensions\":[";
  bool first = true;
  for (const TExtension& extension : Largest(summary, all)) {
    json += std::string(first ? "" : ",") + "{\"ext\":" + JsonString(extension.Ext) +
            ",\"records\":" + std::to_string(extension.Records) +
            ",\"bytes\":" + std::to_string(extension.Bytes) + "}";
    first = false;
  }
  json += ']';
  if (summary.HasExtension) {
    json += ",\"extension_only_files\":" + std::to_string(summary.ExtensionOnly) +
            ",\"extension_only_bytes\":" + std::to_string(summary.ExtensionOnlyBytes);
  }
  if (summary.HasDisk) json += DiskJson(summary);
  if (!IsEmptyUserFacts(summary.User)) json += UserFactsJson(summary.User);
  PutText(out, json + "}\n");
}

}  // namespace

int RunList(const TContext& context, const TArguments& arguments) {
  TRecordWriter writer = RecordWriter(arguments, arguments.Operands.size() > 1);
  ChooseExtensionColumns(writer, arguments.Operands, 0);
  BeginRecords(writer);
  bool ok = ReadEachCatalogue(
      context, arguments.Operands, 0,
      [&](std::size_t i, TCatalogue& handle, TExtensionBeside& beside) {
        const TShownName shown = ShownName(arguments.Operands[i]);
        BeginCatalogueFiles(writer, handle, beside);
        if (ShowsRecordsAlone(writer, beside)) {
          VisitEntries(handle, [&](std::uint64_t number, const TFileEntry& entry) {
            WriteRecord(writer, shown, number, entry);
          });
        } else {
          VisitFiles(handle, beside,
                     [&](const TCatalogueFile& file) { WriteCatalogueFile(writer, shown, file); });
        }
      },
      [&](std::size_t, bool) { return !writer.Out.WriteFailed; });  // else nowhere to write to
  ok &= Flushed(context, writer.Out);
  return ok ? 0 : 1;
}

namespace {

// True when find's --place and every --tag pass the user's facts of the catalogue's disk: a
// catalogue without them passes neither.
bool PassesUserFacts(const TArguments& arguments, const TExtensionBeside& beside) {
  if (arguments.Place == nullptr && arguments.Tags.empty()) return true;
  if (!beside.Present || beside.Failed) return false;
  const TUserFacts& user = beside.Reader.Header.User;
  if (arguments.Place != nullptr && !PlaceMatches(arguments.Place, user)) return false;
  for (const char* tag : arguments.Tags) {
    if (!HasTagMatching(tag, user)) return false;
  }
  return true;
}

}  // namespace

int RunFind(const TContext& context, const TArguments& arguments) {
  TRecordFilter filter;
  if (!ReadFilter(context, arguments, filter)) return 2;
  TRecordWriter writer = RecordWriter(arguments, true);
  const bool lists = !arguments.Count && !arguments.Quiet;
  if (lists) {
    ChooseExtensionColumns(writer, arguments.Operands, 1);
    BeginRecords(writer);
  }
  const bool several = arguments.Operands.size() > 2 || arguments.Collection;
  bool counted = true;
  bool found = false;
  TShownName shown;
  std::uint64_t matched = 0;
  bool ok = ReadEachCatalogue(
      context, arguments.Operands, 1,
      [&](std::size_t i, TCatalogue& handle, TExtensionBeside& beside) {
        shown = ShownName(arguments.Operands[i]);
        if (!PassesUserFacts(arguments, beside)) return;
        BeginCatalogueFiles(writer, handle, beside);
        const std::string_view charset = beside.Reader.Header.Charset;
        std::u32string room;
        const auto take = [&](const TCatalogueFile& file) {
          ++matched;
          if (lists) WriteCatalogueFile(writer, shown, file);
        };
        // Always inline in the loop over records alone, whatever else the lambda is used by:
        // a search of a catalogue without an extension reads millions.
        VisitFiles(
            handle, beside, [&](const TCatalogueFile& file) __attribute__((always_inline)) {
              if (PassesFile(filter, file.Stored, file.Entry, charset, room)) take(file);
            });
      },
      [&](std::size_t, bool read) {
        found |= matched > 0;
        // As grep -c counts: each catalogue's matches, named when there are several; a catalogue
        // that could not be read has no count, which would say it was.
        if (read && arguments.Count && !arguments.Quiet) {
          counted &= Reported(context, Translated("standard output"), [&] {
            if (several) PutSpeltText(writer.Out, shown.Given + ":");
            PutText(writer.Out, std::to_string(matched) + "\n");
          });
        }
        matched = 0;
        return !writer.Out.WriteFailed;  // else nowhere left to write the rest to
      });
  ok &= counted;
  ok &= Flushed(context, writer.Out);
  return !ok ? 2 : found ? 0 : 1;
}

int RunReport(const TContext& context, const TArguments& arguments) {
  TTextOut out = StandardOutput(true);
  const std::string_view name = arguments.Operands[0];
  const bool ok = Reported(context, name, [&] {
    TCatalogue handle;
    OpenCatalogueToRead(handle, ArgumentPath(name));
    WriteReport(handle, kReportLimit, out, "\n");
  });
  return ok && Flushed(context, out) ? 0 : 1;
}

int RunExport(const TContext& context, const TArguments& arguments) {
  const std::string_view catalogue = arguments.Operands[0];
  const std::string_view text = arguments.Operands.size() > 1 ? arguments.Operands[1] : "-";
  if (IsStandardStream(text)) {
    // The cards are the Windows-1251 bytes of a card file, wherever they go.
    TTextOut out = StandardOutput(false);
    const bool ok = Reported(context, catalogue, [&] {
      TCatalogue handle;
      OpenCatalogueToRead(handle, ArgumentPath(catalogue));
      SaveCardsToStream(handle, out);
    });
    return ok ? 0 : 1;
  }
  bool same = false;
  if (!Reported(context, text,
                [&] { same = IsCatalogueItself(ArgumentPath(catalogue), ArgumentPath(text)); })) {
    return 1;
  }
  if (same) return RefuseSameFile(context, text);
  bool written = false;
  if (!Reported(context, catalogue, [&] {
        TCatalogue handle;
        OpenCatalogueToRead(handle, ArgumentPath(catalogue));
        written = SaveCardsToText(handle, ArgumentPath(text), arguments.Force);
      })) {
    return 1;
  }
  return written ? 0 : RefuseToReplace(context, text);
}

int RunCheck(const TContext& context, const TArguments& arguments) {
  TTextOut out = StandardOutput(true);
  bool clean = true, written = true;
  std::uint64_t tail = 0, count = 0;
  // The extension of the catalogue read, where it is out of step, and its entries not placed.
  std::string outOfStep;
  std::uint64_t unplaced = 0;
  bool ok = ReadEachCatalogue(
      context, arguments.Operands, 0,
      [&](std::size_t i, TCatalogue& handle, TExtensionBeside& beside) {
        const std::string_view shown = arguments.Operands[i];  // as given: need be no Windows-1251
        tail = handle.Tail;
        VisitStoredRecords(handle, [&](std::uint64_t number, const unsigned char* bytes) {
          count = number;
          if (const unsigned faults = RecordFaults(bytes)) {
            clean = false;
            WriteFaults(out, shown, number, bytes, faults);
          }
        });
        if (beside.Present && !beside.Failed) {
          // Read again with the extension, which tells whether it is in step: the records'
          // own loop stays the one of a catalogue without an extension.
          SeekEntry(handle, 0);
          VisitFiles(handle, beside, [](const TCatalogueFile&) {});
        }
        // One that cannot be read is said as a failure, against itself.
        if (beside.Present && !beside.Failed && !beside.InStep) {
          outOfStep = beside.Reader.Shown;
          unplaced = beside.Unplaced;
        }
      },
      [&](std::size_t i, bool) {
        written &= WriteTail(context, out, arguments.Operands[i], count, tail, clean);
        if (!outOfStep.empty()) written &= WriteOutOfStep(context, out, outOfStep, unplaced, clean);
        tail = count = unplaced = 0;
        outOfStep.clear();
        return !out.WriteFailed;
      });
  ok &= written;
  ok &= Flushed(context, out);
  return !ok ? 2 : clean ? 0 : 1;
}

int RunSummary(const TContext& context, const TArguments& arguments) {
  if (arguments.Format == TFormat::Csv) {
    return SayUsageError(context.Program, Translated("summary writes text or json"),
                         context.HelpName);
  }
  TRecordWriter writer = RecordWriter(arguments, false);
  const bool json = arguments.Format == TFormat::Json;
  // Several catalogues end with their total, as wc's and du -c's do: of the records read.
  TSummary every;
  TSummary* const total = arguments.Operands.size() > 1 ? &every : nullptr;
  TSummary summary;
  bool written = true;
  bool ok = ReadEachCatalogue(
      context, arguments.Operands, 0,
      [&](std::size_t, TCatalogue& handle, TExtensionBeside& beside) {
        summary = TSummary();
        TFileEntry entry;
        VisitFiles(handle, beside, [&](const TCatalogueFile& file) {
          CountFile(summary, file, entry);
          if (total != nullptr) CountFile(*total, file, entry);
        });
        // An extension that failed is said against itself, and counts nothing it did not give.
        summary.HasExtension = beside.Present && !beside.Failed;
        const TExtensionHeader& header = beside.Reader.Header;
        if (summary.HasExtension && header.HasDisk) {
          summary.HasDisk = true;
          summary.Disk = header.Disk;
          summary.Root = Utf8FromCharset(header.Charset, header.Root);
        }
        if (summary.HasExtension) summary.User = header.User;
        if (total != nullptr) total->HasExtension |= summary.HasExtension;
        EndCount(summary);
      },
      [&](std::size_t i, bool read) {
        if (!read) return true;
        const TShownName shown = ShownName(arguments.Operands[i]);
        // A write fails when standard output does (a full disk): nowhere left for the rest.
        written = Reported(context, Translated("standard output"), [&] {
          if (json) {
            WriteSummaryJson(writer.Out, "\"catalogue\":" + shown.Json, summary, arguments.Verbose);
          } else {
            PutSpeltText(writer.Out, shown.Given);
            WriteSummaryText(writer.Out, summary, arguments.Verbose);
          }
        });
        return written;
      });
  if (!written) return 1;
  if (total != nullptr && !Reported(context, Translated("standard output"), [&] {
        EndCount(*total);
        if (json) {
          WriteSummaryJson(writer.Out, "\"total\":true", *total, arguments.Verbose);
        } else {
          PutText(writer.Out, MessageIn1251("total"));
          WriteSummaryText(writer.Out, *total, arguments.Verbose);
        }
      })) {
    return 1;
  }
  ok &= Flushed(context, writer.Out);
  return ok ? 0 : 1;
}
