#include "UCommandBodies.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "UCharset.h"
#include "UCommandRecords.h"
#include "UConsole.h"
#include "UFile.h"
#include "UFileSystem.h"
#include "UHelpProcs.h"
#include "UPattern.h"
#include "URec.h"
#include "URecordFilter.h"
#include "URecordFormats.h"
#include "UScan.h"

namespace {

constexpr std::int32_t kReportLimit = 2;  // the report lists names with more extensions

int RefuseToReplace(const TContext& context, std::string_view name) {
  SayFailure(context, name, Translated("the file exists; --force replaces it"));
  return 1;
}

int RefuseSameFile(const TContext& context, std::string_view name) {
  SayFailure(context, name, Translated("the text file is the catalogue itself"));
  return 1;
}

// Reads the pattern into the filter; false, with the usage error said, when it is not valid in
// the locale's character set.
bool ReadPattern(const TContext& context, std::string_view text, TRecordFilter& filter) {
  std::string pattern;
  const TConversion conversion = ConvertFromConsole(text, pattern);
  if (conversion == TConversion::Invalid) {
    SayUsageError(context.Program,
                  Message("the pattern '%s' is not valid in the locale's character set", {text}),
                  context.HelpName);
    return false;
  }
  // Its "?" must not stand for the character Windows-1251 lacks, which no record has.
  SetPattern(filter, std::move(pattern), conversion == TConversion::Lacking);
  return true;
}

// Reads find's pattern and tests; false, with the usage error said, when one is wrong.
bool ReadFilter(const TContext& context, const TArguments& arguments, TRecordFilter& filter) {
  if (!ReadPattern(context, arguments.Operands[0], filter)) return false;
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

// A record number as `list` shows it: decimal digits only, from 1 on.
bool TryRecordNumber(std::string_view text, std::uint64_t& number) {
  return TryDecimalDigits(text, 18, number) && number >= 1;
}

}  // namespace

int RunList(const TContext& context, const TArguments& arguments) {
  TRecordWriter writer = RecordWriter(arguments, arguments.Operands.size() > 1);
  BeginRecords(writer);
  bool ok = true;
  for (const std::string_view name : arguments.Operands) {
    const TShownName shown = ShownName(name);
    ok &= Reported(context, name, [&] {
      VisitRecords(name, [&](std::uint64_t number, const TFileEntry& entry) {
        WriteRecord(writer, shown, number, entry);
      });
    });
    if (writer.Out.WriteFailed) break;  // nowhere left to write the rest to
  }
  ok &= Flushed(context, writer.Out);
  return ok ? 0 : 1;
}

int RunFind(const TContext& context, const TArguments& arguments) {
  TRecordFilter filter;
  if (!ReadFilter(context, arguments, filter)) return 2;
  TRecordWriter writer = RecordWriter(arguments, true);
  const bool lists = !arguments.Count && !arguments.Quiet;
  if (lists) BeginRecords(writer);
  const bool several = arguments.Operands.size() > 2;
  bool ok = true;
  bool found = false;
  for (std::size_t i = 1; i < arguments.Operands.size(); ++i) {
    const std::string_view name = arguments.Operands[i];
    const TShownName shown = ShownName(name);
    std::uint64_t matched = 0;
    const bool read = Reported(context, name, [&] {
      TFileEntry entry;
      std::uint64_t tail = 0;  // a torn last record is no record, as for list
      VisitStoredRecords(
          ArgumentPath(name),
          [&](std::uint64_t number, const unsigned char* record) {
            if (!PassesStored(filter, record)) return;
            ++matched;
            if (!lists) return;
            DecodeEntry(record, entry);
            WriteRecord(writer, shown, number, entry);
          },
          tail);
    });
    ok &= read;
    found |= matched > 0;
    // As grep -c counts: each catalogue's matches, named when there are several; a catalogue
    // that could not be read has no count, which would say it was.
    if (read && arguments.Count && !arguments.Quiet) {
      ok &= Reported(context, Translated("standard output"), [&] {
        if (several) PutSpeltText(writer.Out, shown.Given + ":");
        PutText(writer.Out, std::to_string(matched) + "\n");
      });
    }
    if (writer.Out.WriteFailed) break;  // nowhere left to write the rest to
  }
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

int RunImport(const TContext& context, const TArguments& arguments) {
  const std::string_view text = arguments.Operands[0];
  const std::string_view catalogue = arguments.Operands[1];
  const bool from_input = IsStandardStream(text);
  bool same = false;
  if (!from_input && !Reported(context, text, [&] {
        same = IsCatalogueItself(ArgumentPath(catalogue), ArgumentPath(text));
      })) {
    return 1;
  }
  if (same) return RefuseSameFile(context, text);
  bool written = false;
  const TPath source = from_input ? TPath() : ArgumentPath(text);
  if (!Reported(context, from_input ? catalogue : text, [&] {
        written = LoadFromText(source, ArgumentPath(catalogue), arguments.Force);
      })) {
    return 1;
  }
  return written ? 0 : RefuseToReplace(context, catalogue);
}

int RunAdd(const TContext& context, const TArguments& arguments) {
  const std::string_view catalogue = arguments.Operands[0];
  const std::string name = FromConsoleCharset(arguments.Operands[1]);
  TFileEntry entry;
  std::int32_t size = 0;
  SplitEntryName(name, entry.Name, entry.Ext);
  // A control byte, which the dialogue takes as typed, is refused here as scan refuses it: no
  // command writes a name that check flags.
  if (!IsValidEntryName(name) || !HoldsOnlyNameBytes(View(entry.Name), View(entry.Ext))) {
    return SayUsageError(context.Program, Translated("name must be 8.3"), context.HelpName);
  }
  if (!TryParseDate(arguments.Operands[2], entry.Created)) {
    return SayUsageError(context.Program,
                         Translated("date must be dd.mm.yyyy with a year from 1001 to 4034"),
                         context.HelpName);
  }
  // The dialogue takes 31.02.2001 as its rule allows; a command line refuses what no day is.
  if (!IsCalendarDate(entry.Created)) {
    return SayUsageError(context.Program, Message("no such day: '%s'", {arguments.Operands[2]}),
                         context.HelpName);
  }
  if (!TryStrToInt(arguments.Operands[3], size) || size < 0 || size > 65535) {
    return SayUsageError(context.Program, Translated("size must be 0 to 65535"), context.HelpName);
  }
  entry.Size = static_cast<std::uint16_t>(size);
  return Reported(context, catalogue, [&] { AppendToCatalogue(ArgumentPath(catalogue), {entry}); })
             ? 0
             : 1;
}

namespace {

// Takes a record number, or says the usage error: false.
bool TakeRecordNumber(const TContext& context, std::string_view text,
                      std::vector<std::uint64_t>& numbers) {
  std::uint64_t number = 0;
  if (!TryRecordNumber(text, number)) {
    SayUsageError(context.Program, Message("not a record number: '%s'", {text}), context.HelpName);
    return false;
  }
  numbers.push_back(number);
  return true;
}

// The numbers of a line of them, separated by blanks; false when a word is no number (said).
bool TakeRecordNumbers(const TContext& context, std::string_view line,
                       std::vector<std::uint64_t>& numbers) {
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t start = line.find_first_not_of(" \t\r\v\f", at);
    if (start == std::string::npos) break;
    const std::size_t end = std::min(line.find_first_of(" \t\r\v\f", start), line.size());
    if (!TakeRecordNumber(context, line.substr(start, end - start), numbers)) return false;
    at = end;
  }
  return true;
}

// The catalogue records are removed from, and whether a catalogue a line of find names is it:
// the name as it was given, or, when both are files, another name of the same file
// (./kat.dat, a link to it). A name is compared as the user spelt it, never as converted.
struct TCatalogueMatch {
  std::string_view Given;
  bool Looked = false;  // whether the file was looked for, and found
  bool Exists = false;
  dev_t Device = 0;
  ino_t Inode = 0;
  std::string Alias;  // the last other name found to be the same file
};

bool IsTheCatalogue(TCatalogueMatch& match, const std::string& named) {
  if (named == match.Given || (!match.Alias.empty() && named == match.Alias)) return true;
  // A name with a NUL byte would be looked up as its part before it.
  if (named.find('\0') != std::string::npos) return false;
  if (!match.Looked) {
    match.Exists = FileIdOf(ArgumentPath(match.Given), match.Device, match.Inode);
    match.Looked = true;
  }
  dev_t device = 0;
  ino_t inode = 0;
  if (!match.Exists || !FileIdOf(ArgumentPath(named), device, inode) || device != match.Device ||
      inode != match.Inode) {
    return false;
  }
  match.Alias = named;
  return true;
}

// Takes the number of a line of find that names the catalogue; false, said against the line,
// when it names another or could be read as a record of another.
bool TakeNamedRecord(const TContext& context, TCatalogueMatch& match,
                     const std::vector<TNamedRecord>& records, std::uint64_t line,
                     std::vector<std::uint64_t>& numbers) {
  if (records.size() == 1 && IsTheCatalogue(match, records[0].Catalogue)) {
    numbers.push_back(records[0].Number);
    return true;
  }
  const std::string where = std::string(Translated("standard input")) + ":" + std::to_string(line);
  if (records.size() > 1) {
    SayFailure(context, where,
               Message("a record of '%s' or of '%s', the line reads either way: nothing removed",
                       {records[0].Catalogue, records[1].Catalogue}));
  } else {
    SayFailure(context, where,
               Message("a record of '%s', not of '%s': nothing removed",
                       {records[0].Catalogue, match.Given}));
  }
  return false;
}

// The record numbers on standard input: numbers separated by blanks or lines, or the lines find
// writes (text or CSV), which must name the catalogue. Returns 0 when all were read, 1 when the
// input could not be read or a line names another catalogue, 2 when a word is no number; said.
int ReadRecordNumbers(const TContext& context, std::string_view catalogue,
                      std::vector<std::uint64_t>& numbers) {
  TCatalogueMatch match;
  match.Given = catalogue;
  int status = 1;
  Reported(context, Translated("standard input"), [&] {
    TTextIn in;
    in.Fd = 0;
    std::vector<TNamedRecord> records;
    for (std::string line; ReadRawLine(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const TRecordLine kind = ReadRecordLine(line, records);
      if (kind == TRecordLine::Record &&
          !TakeNamedRecord(context, match, records, in.Lines, numbers)) {
        return;
      }
      if (kind == TRecordLine::Other && !TakeRecordNumbers(context, line, numbers)) {
        status = 2;
        return;
      }
    }
    status = 0;
  });
  return status;
}

void SayDeleted(const TContext& context, const TArguments& arguments, std::string_view catalogue,
                std::uint64_t count) {
  if (arguments.Verbose) {
    SayFailure(
        context, catalogue,
        PluralMessage("%s record removed", "%s records removed", count, {std::to_string(count)}));
  }
}

int DeleteMatching(const TContext& context, const TArguments& arguments) {
  const std::string_view catalogue = arguments.Operands[0];
  TRecordFilter filter;
  if (!ReadPattern(context, arguments.Match, filter)) return 2;
  std::uint64_t count = 0;
  if (!Reported(context, catalogue, [&] {
        DeleteRecordsWhere(
            ArgumentPath(catalogue), [&](const TFileEntry& entry) { return Passes(filter, entry); },
            count);
      })) {
    return 1;
  }
  SayDeleted(context, arguments, catalogue, count);
  return 0;
}

}  // namespace

int RunDelete(const TContext& context, const TArguments& arguments) {
  const std::string_view catalogue = arguments.Operands[0];
  const std::size_t given = arguments.Operands.size() - 1;
  if (arguments.HasMatch && given > 0) {
    return SayUsageError(context.Program, Message("extra operand '%s'", {arguments.Operands[1]}),
                         context.HelpName);
  }
  if (arguments.HasMatch) return DeleteMatching(context, arguments);
  if (given == 0)
    return SayUsageError(context.Program, Translated("missing operand"), context.HelpName);
  std::vector<std::uint64_t> numbers;
  if (given == 1 && IsStandardStream(arguments.Operands[1])) {
    if (const int status = ReadRecordNumbers(context, catalogue, numbers)) return status;
    if (numbers.empty()) {  // nothing found upstream: nothing to remove
      SayDeleted(context, arguments, catalogue, 0);
      return 0;
    }
  } else {
    for (std::size_t i = 1; i <= given; ++i) {
      if (!TakeRecordNumber(context, arguments.Operands[i], numbers)) return 2;
    }
  }
  bool deleted = false;
  std::uint64_t count = 0;
  if (!Reported(context, catalogue,
                [&] { deleted = DeleteRecords(ArgumentPath(catalogue), numbers, count); })) {
    return 1;
  }
  if (!deleted) {
    SayFailure(
        context, catalogue,
        PluralMessage("no such record: the catalogue has %s",
                      "no such record: the catalogue has %s", count, {std::to_string(count)}));
    return 1;
  }
  SayDeleted(context, arguments, catalogue, count);
  return 0;
}

namespace {

TScan ScanOf(const TContext& context, const TArguments& arguments) {
  TScan scan;
  scan.Program = context.Program;
  scan.Recursive = arguments.Recursive;
  scan.OneFileSystem = arguments.OneFileSystem;
  scan.BirthDates = arguments.BirthDates;
  scan.Archives = arguments.Archives;
  scan.Verbosity = arguments.Quiet     ? TVerbosity::Quiet
                   : arguments.Verbose ? TVerbosity::Verbose
                                       : TVerbosity::Normal;
  scan.ShowsProgress = !arguments.Quiet && ::isatty(2) == 1;
  scan.Started = std::chrono::steady_clock::now();
  return scan;
}

int RefuseRescan(const TContext& context, std::string_view catalogue) {
  SayFailure(context, catalogue,
             Translated("the catalogue exists; --append adds the files to it, --update brings it "
                        "up to date"));
  return 1;
}

// The changes of a rescan: counted, and with -v each record, as list names it.
void SayChanges(TScan& scan, const TScanChanges& changes) {
  if (scan.Verbosity == TVerbosity::Verbose) {
    const std::pair<const char*, const std::vector<TFileEntry>*> kinds[] = {
        {Marked("added: %s"), &changes.Added},
        {Marked("removed: %s"), &changes.Removed},
        {Marked("changed: %s"), &changes.Changed}};
    for (const auto& [text, entries] : kinds) {
      for (const TFileEntry& entry : *entries) {
        char room[kDottedRoom];
        SayScanMessage(scan, Message(text, {ToConsoleCharset(DottedName(entry, room))}));
      }
    }
  }
  if (scan.Verbosity == TVerbosity::Quiet) return;
  // One text a count, each agreed with its number.
  const std::size_t added = changes.Added.size(), removed = changes.Removed.size(),
                    changed = changes.Changed.size();
  SayScanMessage(
      scan, PluralMessage("scan: %s added", "scan: %s added", added, {std::to_string(added)}) +
                PluralMessage(", %s removed", ", %s removed", removed, {std::to_string(removed)}) +
                PluralMessage(", %s changed", ", %s changed", changed, {std::to_string(changed)}));
}

// Puts the scan's records in the catalogue: a new one, or as --append or --update asks. False
// when the catalogue exists and neither was given.
bool StoreScan(const TContext& context, TScan& scan, const TArguments& arguments,
               const TPath& catalogue) {
  if (scan.Target != nullptr) return FinishNewCatalogue(*scan.Target);
  if (arguments.Append) {
    AppendToCatalogue(catalogue, scan.Entries);
  } else if (arguments.Update && FileKindOf(catalogue) != TFileKind::Missing) {
    TScanChanges changes;
    RewriteCatalogue(catalogue, [&](const std::vector<TFileEntry>& old) {
      return UpdatedRecords(old, scan.Entries, scan.Unread != 0, changes);
    });
    SayChanges(scan, changes);
    if (scan.Unread != 0) {
      SayFailure(context, catalogue.Os,
                 Translated("no record removed, as not everything could be read"));
    }
  } else {
    return CreateCatalogue(catalogue, scan.Entries);
  }
  return true;
}

// Where a scan that makes a new catalogue writes its records as it finds them; the catalogue
// and its new file, which may lie in the folder, are not recorded. False when the catalogue
// exists and neither --append nor --update was given. A folder or a FIFO, which can hold no
// records, raises what opening it as a catalogue raises, before the folder is read for nothing.
bool MakeTarget(TScan& scan, const TArguments& arguments, const TPath& catalogue,
                TNewCatalogue& target) {
  dev_t device;
  ino_t inode;
  if (FileIdOf(catalogue, device, inode)) {
    const TFileKind kind = FileKindOf(catalogue);
    if (kind == TFileKind::Directory || kind == TFileKind::Fifo) {
      TCatalogue handle;
      OpenCatalogue(handle, catalogue);
    }
    scan.NotRecorded.emplace_back(device, inode);
    return arguments.Append || arguments.Update;
  }
  // Appended to, or made through a link to nothing, the records are kept until the end.
  if (arguments.Append || !IsNameFree(catalogue)) return true;
  BeginNewCatalogue(target, catalogue);
  FileIdOfOpen(target.Replacement.Fd, device, inode);
  scan.NotRecorded.emplace_back(device, inode);
  scan.Target = &target;
  return true;
}

}  // namespace

int RunScan(const TContext& context, const TArguments& arguments) {
  const std::string_view folder = arguments.Operands[0];
  const std::string_view catalogue = arguments.Operands[1];
  TScan scan = ScanOf(context, arguments);
  TNewCatalogue target;
  bool refused = false;
  if (!Reported(context, catalogue,
                [&] { refused = !MakeTarget(scan, arguments, ArgumentPath(catalogue), target); })) {
    return 1;
  }
  if (refused) return RefuseRescan(context, catalogue);
  bool ok = Reported(context, folder, [&] { ScanFolder(scan, ArgumentPath(folder)); });
  EndProgress(scan);
  bool stored = true;
  ok = ok && Reported(context, catalogue, [&] {
         stored = StoreScan(context, scan, arguments, ArgumentPath(catalogue));
       });
  if (!stored) return RefuseRescan(context, catalogue);
  // A scan that failed before it met a file (its folder could not be opened) has nothing to
  // count: the error alone says what happened.
  const bool met = scan.Recorded != 0 || scan.Unread != 0 ||
                   std::any_of(std::begin(scan.Skipped), std::end(scan.Skipped),
                               [](std::uint64_t count) { return count != 0; });
  if (!ok) scan.Recorded = 0;
  if (scan.Verbosity != TVerbosity::Quiet && (ok || met)) {
    SayError(context.Program, ScanSummary(scan));
  }
  return ok && scan.Unread == 0 ? 0 : 1;
}

namespace {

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

}  // namespace

int RunCheck(const TContext& context, const TArguments& arguments) {
  TTextOut out = StandardOutput(true);
  bool ok = true, clean = true;
  for (const std::string_view name : arguments.Operands) {
    const std::string_view shown = name;  // as given: it need be no Windows-1251
    std::uint64_t tail = 0, count = 0;
    ok &= Reported(context, name, [&] {
      VisitStoredRecords(
          ArgumentPath(name),
          [&](std::uint64_t number, const unsigned char* bytes) {
            count = number;
            if (const unsigned faults = RecordFaults(bytes)) {
              clean = false;
              WriteFaults(out, shown, number, bytes, faults);
            }
          },
          tail);
    });
    // All-zero records at the end are left out of the records, as a torn one is: named at once.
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
        PutText(out,
                ": " +
                    PluralMessageIn1251(
                        "the last %s byte, at byte %s, is no whole record",
                        "the last %s bytes, at byte %s, are no whole record", torn,
                        {std::to_string(torn), std::to_string((count + zeros) * kRecordSize)}) +
                    "\n");
      });
    }
    if (out.WriteFailed) break;
  }
  ok &= Flushed(context, out);
  return !ok ? 2 : clean ? 0 : 1;
}
