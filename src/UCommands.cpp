#include "UCommands.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "UArguments.h"
#include "UCharset.h"
#include "UConsole.h"
#include "UErrors.h"
#include "UFile.h"
#include "UFileSystem.h"
#include "UHelpProcs.h"
#include "UMessages.h"
#include "UPattern.h"
#include "URec.h"
#include "URecordFormats.h"
#include "UReplace.h"
#include "UScan.h"

namespace {

// Where a command reports: the program's name, and the command's for "--help".
struct TContext {
  std::string_view Program;
  std::string HelpName;  // "vestilon list"
};

// Whether a command changes files: those that do finish a replacement whatever signal comes;
// those that only read and write to standard output end at a closed pipe, as any filter does.
enum class TChanges { Nothing, Files, FilesUnlessToStandardOutput };

struct TCommand {
  const char* Name;
  const char* Usage;        // the operands and options, after "Usage: vestilon NAME"
  const char* Summary;      // what it does, in a few words, for the program's --help
  const char* Description;  // what the command does, in a few lines
  TOperandCount Operands;
  TChanges Changes;
  int (*Run)(const TContext& context, const TArguments& arguments);
};
constexpr std::int32_t kReportLimit = 2;  // the report lists names with more extensions

// ---- Reporting ---------------------------------------------------------------------------

// The reason of a failure as a command reports it: the system's wording for a failed call
// ("No such file or directory"), else the program's own ("Read beyond end of file").
std::string Reason(const EInOutError& error) {
  return error.Errno != 0 ? std::strerror(error.Errno) : error.what();
}

void SayFailure(const TContext& context, std::string_view name, const std::string& reason) {
  SayError(context.Program, std::string(name) + ": " + reason);
}

// Runs `work`, reporting what it raises: false after a failure. A failed call is said against
// the file it was called on, the catalogue, the text or standard output; anything else against
// `name`. A card that does not convert is said with its text file and line, as compilers do.
template <typename Work>
bool Reported(const TContext& context, std::string_view name, Work work) {
  try {
    work();
    return true;
  } catch (const EInOutError& error) {
    SayFailure(context, error.File.empty() ? name : error.File, Reason(error));
  } catch (const EConvertError& error) {
    const std::string reason = Message("'%s' is not a valid integer value", {error.Text});
    if (error.File.empty()) {
      SayFailure(context, name, reason);
    } else {
      SayFailure(context, error.File + ':' + std::to_string(error.Line), reason);
    }
  } catch (const std::bad_alloc&) {
    SayFailure(context, name, std::strerror(ENOMEM));
  } catch (const std::exception& error) {
    // Nothing else should arrive here; if it does, it is still said, never an abort.
    SayFailure(context, name, error.what());
  }
  return false;
}

// Standard output for a command's text: Windows-1251 converted to the locale's character set
// when `converted`, as the console is; as it stands otherwise.
TTextOut StandardOutput(bool converted) {
  TTextOut out;
  out.Fd = 1;
  out.IsConsole = converted;
  return out;
}

// Writes out what is left; a failed write is said against standard output.
bool Flushed(const TContext& context, TTextOut& out) {
  return Reported(context, Translated("standard output"), [&] { FlushText(out); });
}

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

// ---- The commands ----------------------------------------------------------------------------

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

// "-" stands for standard input or output.
bool IsStandardStream(std::string_view name) { return name == "-"; }

int RefuseToReplace(const TContext& context, std::string_view name) {
  SayFailure(context, name, Translated("the file exists; --force replaces it"));
  return 1;
}

int RefuseSameFile(const TContext& context, std::string_view name) {
  SayFailure(context, name, Translated("the text file is the catalogue itself"));
  return 1;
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

// ---- The table of commands and their command lines ---------------------------------------------

const TCommand kCommands[] = {
    {"list",
     Marked("[--format=text|csv|json] CATALOGUE..."),
     Marked("the numbered listing of the records"),
     Marked("Writes the numbered listing of each catalogue, one line a record, as the\n"
            "dialogue lists it; with more than one catalogue each line begins with the\n"
            "catalogue's name and a colon. --format=csv writes RFC 4180 CSV (catalogue,\n"
            "number, name, ext, date in ISO 8601, size in bytes), --format=json one JSON\n"
            "object a line; a date that is no day of the calendar is empty, or null.\n"),
     {1, kAnyOperands},
     TChanges::Nothing,
     RunList},
    {"find",
     Marked("[--format=text|csv|json] PATTERN CATALOGUE..."),
     Marked("the records whose name matches PATTERN"),
     Marked("Writes the records whose name.ext matches PATTERN, as list does, each with\n"
            "its catalogue. In PATTERN, * stands for any characters and ? for any one;\n"
            "case is ignored for Latin and Cyrillic letters. Exit status 0 when a record\n"
            "matched, 1 when none did, 2 after an error.\n"),
     {2, kAnyOperands},
     TChanges::Nothing,
     RunFind},
    {"report",
     Marked("CATALOGUE"),
     Marked("the names with more than two extensions"),
     Marked("Writes the names that occur with more than two distinct extensions, each\n"
            "with its extensions, as the dialogue's report does.\n"),
     {1, 1},
     TChanges::Nothing,
     RunReport},
    {"export",
     Marked("[--force] CATALOGUE [TEXT]"),
     Marked("the records as text cards"),
     Marked("Writes the records as text cards into the file TEXT, or to standard output\n"
            "when TEXT is - or not given, in Windows-1251 with CR LF, as the dialogue\n"
            "does. An existing TEXT is replaced, whole, only with --force.\n"),
     {1, 2},
     TChanges::FilesUnlessToStandardOutput,
     RunExport},
    {"import",
     Marked("[--force] TEXT CATALOGUE"),
     Marked("a catalogue built from text cards"),
     Marked("Builds CATALOGUE from the text cards of the file TEXT (- for standard\n"
            "input), as the dialogue does. An existing CATALOGUE is replaced, whole, only\n"
            "with --force.\n"),
     {2, 2},
     TChanges::Files,
     RunImport},
    {"add",
     Marked("CATALOGUE NAME DATE SIZE"),
     Marked("one record added"),
     Marked("Adds one record at the end of CATALOGUE, which is made when it does not\n"
            "exist: NAME in the 8.3 form, DATE as dd.mm.yyyy, SIZE in bytes, from 0 to\n"
            "65535.\n"),
     {4, 4},
     TChanges::Files,
     RunAdd},
    {"delete",
     Marked("CATALOGUE NUMBER..."),
     Marked("records removed by number"),
     Marked("Removes the records of the given numbers, as list shows them, in one\n"
            "replacement of the catalogue; when a number has no record nothing is\n"
            "removed.\n"),
     {2, kAnyOperands},
     TChanges::Files,
     RunDelete},
    {"scan",
     Marked("[--recursive] FOLDER CATALOGUE"),
     Marked("a record added for each file of a folder"),
     Marked("Adds a record for each regular file in FOLDER (and in the folders below it,\n"
            "with --recursive) whose name is 8.3 in Windows-1251 and whose size is at\n"
            "most 65535 bytes, dated on the day the file was made where the file system\n"
            "keeps it, else on the day it last changed. Each file left out is named on\n"
            "standard error with the reason, and a last line counts both.\n"),
     {2, 2},
     TChanges::Files,
     RunScan},
};

const TCommand* FindCommand(std::string_view name) {
  for (const TCommand& command : kCommands) {
    if (name == command.Name) return &command;
  }
  return nullptr;
}

int PrintCommandHelp(const TContext& context, const TCommand& command) {
  TTextOut out = StandardOutput(false);
  std::string text = Message("Usage: %s %s\n", {context.HelpName, Translated(command.Usage)});
  text += '\n';
  text += Translated(command.Description);
  const std::string options = OptionLines(command.Name);
  if (!options.empty()) text += '\n' + options;
  PutText(out, text);
  return Flushed(context, out) ? 0 : 1;
}

bool ChangesFiles(const TCommand& command, const TArguments& arguments) {
  switch (command.Changes) {
    case TChanges::Nothing:
      return false;
    case TChanges::Files:
      return true;
    case TChanges::FilesUnlessToStandardOutput:
      return arguments.Operands.size() > 1 && !IsStandardStream(arguments.Operands[1]);
  }
  return true;
}

}  // namespace

bool IsCommand(std::string_view name) { return FindCommand(name) != nullptr; }

std::string CommandList() {
  std::string list;
  for (const TCommand& command : kCommands) {
    list.append("  ").append(command.Name).append(" ").append(Translated(command.Usage));
    list.append("\n      ").append(Translated(command.Summary)).append("\n");
  }
  return list;
}

int RunCommand(std::string_view program, int argc, char** argv) {
  const TCommand* command = FindCommand(argv[0]);
  TContext context{program, std::string(program) + " " + command->Name};
  TArguments arguments;
  if (!ReadArguments(program, context.HelpName, command->Name, command->Operands, argc, argv,
                     arguments)) {
    return 2;
  }
  if (arguments.Help) return PrintCommandHelp(context, *command);
  SelectConsoleCharset();
  NameDescriptor(0, Translated("standard input"));
  NameDescriptor(1, Translated("standard output"));
  // A filter ends at a closed pipe, as cat does; a file-size limit is said as any failed write.
  if (ChangesFiles(*command, arguments)) {
    InstallSignalHandlers();
  } else {
    IgnoreFileSizeSignal();
  }
  const int status = command->Run(context, arguments);
  // What the command wrote is made durable before its status says it is done.
  if (!Reported(context, Translated("sync"), [] { SyncUnsyncedWrites(); })) return 1;
  return status;
}
