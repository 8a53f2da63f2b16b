#include "UChangeCommands.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "UCatalogue.h"
#include "UCatalogueFiles.h"
#include "UCharset.h"
#include "UFile.h"
#include "UFileSystem.h"
#include "UHelpProcs.h"
#include "UMessages.h"
#include "URecordFilter.h"
#include "URecordFormats.h"
#include "URecordRules.h"
#include "UTextStream.h"

namespace {

// A record number as `list` shows it: decimal digits only, from 1 on.
bool TryRecordNumber(std::string_view text, std::uint64_t& number) {
  return TryDecimalDigits(text, 18, number) && number >= 1;
}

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

// Says, with -v, how many files went: records, as the message has always said them, and files
// kept in the extension only, when some of those went too.
void SayDeleted(const TContext& context, const TArguments& arguments, std::string_view catalogue,
                std::uint64_t count, bool alone = false) {
  if (!arguments.Verbose) return;
  const std::string number = std::to_string(count);
  SayFailure(context, catalogue,
             alone ? PluralMessage("%s file removed", "%s files removed", count, {number})
                   : PluralMessage("%s record removed", "%s records removed", count, {number}));
}

// Deletes the files find finds with the pattern: records by their name.ext or their entry's
// whole name, and files kept in the extension only by their whole name.
int DeleteMatching(const TContext& context, const TArguments& arguments) {
  const std::string_view catalogue = arguments.Operands[0];
  TRecordFilter filter;
  if (!ReadPattern(context, arguments.Match, filter)) return 2;
  std::uint64_t count = 0, alone = 0;  // files deleted, and those of them without a record
  std::u32string room;
  if (!Reported(context, catalogue, [&] {
        DeleteFilesWhere(
            ArgumentPath(catalogue),
            [&](const TCatalogueFile& file, std::string_view charset) {
              return PassesFile(filter, file.Stored, file.Entry, charset, room);
            },
            count, alone);
      })) {
    return 1;
  }
  SayDeleted(context, arguments, catalogue, count, alone != 0);
  return 0;
}

}  // namespace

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
        written =
            LoadFromText(source, ArgumentPath(catalogue), arguments.Force, TStepFailure::Raise);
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

int RunDelete(const TContext& context, const TArguments& arguments) {
  const std::string_view catalogue = arguments.Operands[0];
  const std::size_t given = arguments.Operands.size() - 1;
  if (arguments.Match != nullptr && given > 0) {
    return SayUsageError(context.Program, Message("extra operand '%s'", {arguments.Operands[1]}),
                         context.HelpName);
  }
  if (arguments.Match != nullptr) return DeleteMatching(context, arguments);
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
