#include "UCommandBodies.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "UCharset.h"
#include "UConsole.h"
#include "UFile.h"
#include "UFileSystem.h"
#include "UHelpProcs.h"
#include "UPattern.h"
#include "URec.h"
#include "URecordFormats.h"
#include "UScan.h"

namespace {

constexpr std::int32_t kReportLimit = 2;  // the report lists names with more extensions

TRecordWriter RecordWriter(const TArguments& arguments, bool withCatalogue) {
  TRecordWriter writer;
  writer.Format = arguments.Format;
  writer.WithCatalogue = withCatalogue;
  // JSON is UTF-8 whatever the locale; text and CSV are in the locale's character set.
  writer.Out = StandardOutput(arguments.Format != TFormat::Json);
  return writer;
}

// Reads every record of the catalogue `name`, handing each, with its number, to `visit`.
template <typename Visit>
void VisitRecords(std::string_view name, Visit visit) {
  TCatalogue handle;
  OpenCatalogueToRead(handle, ArgumentPath(name));
  TFileEntry entry;
  for (std::uint64_t number = 1; !AtEndOfCatalogue(handle); ++number) {
    ReadEntry(handle, entry);
    visit(number, entry);
  }
  CloseCatalogue(handle);
}

int RefuseToReplace(const TContext& context, std::string_view name) {
  SayFailure(context, name, Translated("the file exists; --force replaces it"));
  return 1;
}

int RefuseSameFile(const TContext& context, std::string_view name) {
  SayFailure(context, name, Translated("the text file is the catalogue itself"));
  return 1;
}

// A record number as `list` shows it: decimal digits only, from 1 on.
bool TryRecordNumber(std::string_view text, std::uint64_t& number) {
  if (text.empty() || text.size() > 18) return false;
  number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return number >= 1;
}

}  // namespace

int RunList(const TContext& context, const TArguments& arguments) {
  TRecordWriter writer = RecordWriter(arguments, arguments.Operands.size() > 1);
  BeginRecords(writer);
  bool ok = true;
  for (const std::string_view name : arguments.Operands) {
    const std::string shown = FromConsoleCharset(name);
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
  std::string pattern;
  const TConversion conversion = ConvertFromConsole(arguments.Operands[0], pattern);
  if (conversion == TConversion::Invalid) {
    return SayUsageError(context.Program,
                         Message("the pattern '%s' is not valid in the locale's character set",
                                 {arguments.Operands[0]}),
                         context.HelpName);
  }
  // A character that Windows-1251 lacks is in no record: such a pattern matches nothing, and
  // its "?" must not stand for any character.
  const bool matches_nothing = conversion == TConversion::Lacking;
  TRecordWriter writer = RecordWriter(arguments, true);
  BeginRecords(writer);
  bool ok = true;
  bool found = false;
  for (std::size_t i = 1; i < arguments.Operands.size(); ++i) {
    const std::string_view name = arguments.Operands[i];
    const std::string shown = FromConsoleCharset(name);
    ok &= Reported(context, name, [&] {
      VisitRecords(name, [&](std::uint64_t number, const TFileEntry& entry) {
        char room[kDottedRoom];
        if (matches_nothing || !MatchesPattern(pattern, DottedName(entry, room))) return;
        found = true;
        WriteRecord(writer, shown, number, entry);
      });
    });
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
  if (!IsValidEntryName(name)) {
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
  SplitEntryName(name, entry.Name, entry.Ext);
  entry.Size = static_cast<std::uint16_t>(size);
  return Reported(context, catalogue, [&] { AppendToCatalogue(ArgumentPath(catalogue), {entry}); })
             ? 0
             : 1;
}

int RunDelete(const TContext& context, const TArguments& arguments) {
  const std::string_view catalogue = arguments.Operands[0];
  std::vector<std::uint64_t> numbers;
  for (std::size_t i = 1; i < arguments.Operands.size(); ++i) {
    std::uint64_t number = 0;
    if (!TryRecordNumber(arguments.Operands[i], number)) {
      return SayUsageError(context.Program,
                           Message("not a record number: '%s'", {arguments.Operands[i]}),
                           context.HelpName);
    }
    numbers.push_back(number);
  }
  bool deleted = false;
  std::uint64_t count = 0;
  if (!Reported(context, catalogue,
                [&] { deleted = DeleteRecords(ArgumentPath(catalogue), numbers, count); })) {
    return 1;
  }
  if (deleted) return 0;
  SayFailure(context, catalogue,
             Message("no such record: the catalogue has %s", {std::to_string(count)}));
  return 1;
}

int RunScan(const TContext& context, const TArguments& arguments) {
  const std::string_view folder = arguments.Operands[0];
  const std::string_view catalogue = arguments.Operands[1];
  TScan scan;
  scan.Program = context.Program;
  scan.Recursive = arguments.Recursive;
  scan.ShowsProgress = ::isatty(2) == 1;
  scan.Started = std::chrono::steady_clock::now();
  // A catalogue that lies in the folder is not recorded; one that does not exist yet is made
  // only once the folder is read.
  if (!Reported(context, catalogue, [&] {
        FileIdOf(ArgumentPath(catalogue), scan.CatalogueDevice, scan.CatalogueInode);
      })) {
    return 1;
  }
  bool ok = Reported(context, folder, [&] { ScanFolder(scan, ArgumentPath(folder)); });
  if (scan.ProgressShown) SayOnStandardError("\n");
  ok = ok && Reported(context, catalogue,
                      [&] { AppendToCatalogue(ArgumentPath(catalogue), scan.Entries); });
  SayError(context.Program,
           Message("scan: %s recorded, %s skipped",
                   {std::to_string(ok ? scan.Entries.size() : 0), std::to_string(scan.Skipped)}));
  return ok ? 0 : 1;
}
