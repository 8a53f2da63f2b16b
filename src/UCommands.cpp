/*
 * Runs one command of the program and builds the help texts, all from the rows of kCommands.
 * RunCommand finds the row, has the arguments read against its operand counts, then prints the
 * help or fills in catalogues the user left out: the collection's for commands that read it, an
 * identified or label-named one for a scan of a folder alone. It sets up signals by whether files
 * will change, calls the row's Run, and syncs before it returns the status. Operands filled in are
 * views of strings that RunCommand owns, so those strings must stay unchanged until Run has
 * returned.
 */
#include "UCommands.h"

#include <algorithm>
#include <string>

#include "UArguments.h"
#include "UChangeCommands.h"
#include "UCharset.h"
#include "UCollection.h"
#include "UCommandOutput.h"
#include "UCompareCommands.h"
#include "UErrors.h"
#include "UFileSystem.h"
#include "UIdentify.h"
#include "ULabelCommand.h"
#include "UMessages.h"
#include "UReadCommands.h"
#include "UReplace.h"
#include "UScanCommand.h"

namespace {

// Whether a command changes files: those that do finish a replacement whatever signal comes;
// those that only read and write to standard output end at a closed pipe, as any filter does.
enum class TChanges { Nothing, Files, FilesUnlessToStandardOutput };

// Negative, so it equals no operand index. RunCommand tests for it before it converts CollectionAt
// to std::size_t, where -1 would become the largest value.
constexpr int kNoCollection = -1;

// One row of the command table. The rows are filled by position, so a new field belongs at the
// end, with a default; put anywhere else it would shift the values of the rows below.
struct TCommand {
  // Compared whole by FindCommand, and also the key under which FindOption, OptionLines and
  // ReadArguments look up the command's options, so the option table must spell it the same way.
  const char* Name;
  // The operands and options, after "Usage: vestilon NAME"; %s stands for the values of the
  // command's --format, from the option table.
  const char* Usage;
  // One line without a line end: CommandList indents it by six spaces and adds the newline itself.
  const char* Summary;      // what it does, in a few words, for the program's --help
  // Must end with a newline. PrintCommandHelp adds one more before the option lines, which gives
  // the blank line between the two.
  const char* Description;  // what the command does, in a few lines
  // The least and the most operands, held against what the user typed, before a collection's
  // catalogues are added. Where CollectionAt is set, the least must not exceed it: find has 1 and
  // 1, so a PATTERN alone is accepted and the catalogues are then filled in.
  TOperandCount Operands;
  // Read through ChangesFiles, which turns it into the choice of signal set-up made before Run is
  // called.
  TChanges Changes;
  // Returns the command's exit status. By the time it is called, catalogues left out have been
  // added to the operands, so it finds them where typed ones would be.
  int (*Run)(const TContext& context, const TArguments& arguments);
  // Its exit statuses, for the program's --help, where they are not those of every command (0
  // when done, 1 after a failure, 2 for a wrong argument); nullptr where they are.
  const char* Exit = nullptr;
  // Where its catalogue operands begin, when it reads the collection's catalogues if it is given
  // none there; kNoCollection for a command that does not.
  int CollectionAt = kNoCollection;
  // Used only when a folder of the collection could not be read, so it matters only in rows that
  // set CollectionAt. That is why missing and diff can leave it at 1 though their own error status
  // is 2.
  int FailedStatus = 1;  // its exit status after a failure
};

// The order of the rows is the order of the program's command list and of its exit-status
// paragraph. To give CollectionAt a row must give Exit first, as summary does with nullptr. The
// texts are stored untranslated; Summary, Description and Exit go through Translated when they are
// printed.
const TCommand kCommands[] = {
    {"list",
     Marked("[-l] [--format=%s] CATALOGUE..."),
     Marked("the numbered listing of the records"),
     Marked("Writes the numbered listing of each catalogue, one line a record, as the\n"
            "dialogue lists it (a control byte of a name shown as ?); with more than one\n"
            "catalogue each line begins with the catalogue's name and a colon.\n"
            "The files an extension beside the catalogue alone keeps are listed too,\n"
            "with - for their number; -l ends each line with the file's path.\n"
            "--format=csv writes CSV quoted as RFC 4180 asks, with LF line ends\n"
            "(catalogue, number, name, ext, date in ISO 8601, size in bytes; then\n"
            "path, whole_name, bytes and modified where there is an extension),\n"
            "--format=json one JSON object a line; a date that is no day of the\n"
            "calendar is empty, or null.\n"),
     {1, kAnyOperands},
     TChanges::Nothing,
     RunList},
    {"find",
     Marked("[-clq] [OPTION]... PATTERN [CATALOGUE]..."),
     Marked("the records whose name matches PATTERN"),
     Marked("Writes the records whose name.ext matches PATTERN, as list does, each with\n"
            "its catalogue. In PATTERN, * stands for any characters and ? for any one;\n"
            "case is ignored for Latin and Cyrillic letters. PATTERN matches a file's\n"
            "whole name in the extension beside the catalogue too, which finds the files\n"
            "kept there only; --path matches the path, where * crosses / too. --size,\n"
            "--newer and --older test the size and the date too, a file's exact ones\n"
            "where the extension has them (a date that is no day of the calendar passes\n"
            "neither); --size counts in find's units (c, w, b, k, M, G; bytes without\n"
            "one) and rounds a size up to whole units as find -size does, so that 2k is\n"
            "1025 to 2048 bytes. -c writes each catalogue's count instead, as grep -c\n"
            "does, -q nothing. With no CATALOGUE, the catalogues of the collection are\n"
            "searched, each named. Exit status 0 when a record matched, 1 when none did,\n"
            "2 after an error.\n"),
     {1, kAnyOperands},
     TChanges::Nothing,
     RunFind,
     Marked("0 when a record matched, 1 when none did, 2 after an error"),
     1,
     2},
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
     Marked("[-v] [--match=PATTERN] CATALOGUE [NUMBER...|-]"),
     Marked("records removed by number, or by name"),
     Marked("Removes the records of the given numbers, as list shows them, or with - the\n"
            "numbers read from standard input (blanks or lines between them, or the\n"
            "lines find writes, in text or CSV), or with --match every record whose\n"
            "name.ext matches PATTERN, as find matches it. A line of find that names\n"
            "another catalogue removes nothing. The numbers are those of the catalogue\n"
            "as it was, and the removal is one replacement of the catalogue; when a\n"
            "number has no record nothing is removed. Never pipe find's numbers into\n"
            "several deletions: each one renumbers the records after those it removes.\n"),
     {1, kAnyOperands},
     TChanges::Files,
     RunDelete},
    {"scan",
     Marked("[-rxvq] [OPTION]... FOLDER [CATALOGUE]"),
     Marked("a catalogue of the files of a folder, a disk image or an archive"),
     Marked("Makes CATALOGUE with a record for each regular file in FOLDER (and in the\n"
            "folders below it, with --recursive) whose name is 8.3 in Windows-1251\n"
            "(README, with no extension, is one) and whose size is at most 65535 bytes,\n"
            "dated on the day it last changed, as ls -l shows it; and beside it its\n"
            "extension CATALOGUE.vxt, which keeps every regular file met, with a record\n"
            "or without: its path, whole name, exact size and time (--no-extension\n"
            "leaves it out). FOLDER may be a disk image or an archive (ISO 9660, zip,\n"
            "tar, 7z, cpio), read without mounting; a FAT image (a floppy, a USB stick)\n"
            "must be mounted first. A last line counts the records, the files left out\n"
            "by reason and those kept in the extension only. What cannot be read is\n"
            "named and passed over, and the exit status is then 1. An existing\n"
            "CATALOGUE is refused unless --append adds the records or --update makes it\n"
            "hold what this scan finds: records still found keep their places, those of\n"
            "files gone are removed (only when everything could be read), new ones come\n"
            "at the end; either leaves an extension beside it as it is.\n"
            "With no CATALOGUE the catalogue is LABEL.dat in the collection's first\n"
            "folder, made if missing, LABEL being the base name of FOLDER; one of that\n"
            "label there already is refused unless --append or --update is given.\n"
            "--update takes first the catalogue of the collection that identify names\n"
            "for the disk, whatever its name.\n"),
     {1, 2},
     TChanges::Files,
     RunScan},
    {"dups",
     Marked("[-c] [OPTION]... [CATALOGUE]..."),
     Marked("the records that occur more than once, or on few or many disks"),
     Marked("Writes the records whose key occurs more than once, across the catalogues\n"
            "or within one: each group together, groups in the order of their first\n"
            "record, each record with its catalogue and number, as find writes it; in\n"
            "text a blank line between groups, in CSV and JSON a group column. The key\n"
            "is the name.ext, case ignored, and the size (the default, name,size), the\n"
            "name alone, or also the date (name,size,date). Each catalogue is a disk:\n"
            "--unique writes the files of every key found on one disk only, --fewer=N\n"
            "and --more=N those on fewer or more than N disks (a catalogue named twice\n"
            "is one disk, a file twice on a disk counts it once). -c writes the number\n"
            "of records written of each catalogue instead. With no CATALOGUE, the\n"
            "catalogues of the collection are compared. Exit status 0 when some record\n"
            "was written, 1 when none, 2 after an error.\n"),
     {0, kAnyOperands},
     TChanges::Nothing,
     RunDups,
     Marked("0 when some record was written, 1 when none, 2 after an error"),
     0,
     2},
    {"missing",
     Marked("[-c] [OPTION]... CATALOGUE --from=CATALOGUE..."),
     Marked("the files of a disk that none of the others holds"),
     Marked("Writes the records of the first CATALOGUE whose key (as dups --by takes it)\n"
            "no other catalogue holds: the files of that disk with no copy on the\n"
            "others, each with its catalogue and number, as find writes them. The\n"
            "others are --from's and every operand after the first (--from dvd*.dat\n"
            "takes all a shell's pattern gives). -c writes their number instead. Exit\n"
            "status 0 when nothing is missing, 1 when something is, 2 after an error,\n"
            "as diff gives it.\n"),
     {1, kAnyOperands},
     TChanges::Nothing,
     RunMissing,
     Marked("0 when nothing is missing, 1 when something is, 2 after an error")},
    {"diff",
     Marked("[-x] [OPTION]... OLD NEW|FOLDER|IMAGE"),
     Marked("what changed between two catalogues of one disk"),
     Marked("Writes the records added (+), removed (-) and changed (~, the same name\n"
            "with another size or date: both lines) from OLD to NEW, each with its\n"
            "number; in CSV and JSON a change column. Each old record is paired with\n"
            "a new one equal to it (name.ext, date and size) where one is left, only\n"
            "the rest by name.ext, several of one name in order. Exit status 0 when\n"
            "they hold the same records, 1 when they differ, 2 after an error, as\n"
            "diff gives it.\n"
            "NEW may be the disk itself: a folder, a block device, or a disk image or\n"
            "an archive that scan reads (a file that begins as one, which no catalogue\n"
            "can; a file that begins as neither is refused). It is read as scan -r\n"
            "would read it for a new catalogue, the folders below included, with -x,\n"
            "--date and --archives as scan's, with the extension's entries where OLD\n"
            "has an extension; into memory: nothing is written. OLD and its extension\n"
            "are passed over where they lie on the disk. What cannot be read is named,\n"
            "and the exit status is then 2.\n"),
     {2, 2},
     TChanges::Nothing,
     RunDiff,
     Marked("0 when they hold the same records, 1 when they differ, 2 after an error")},
    {"identify",
     Marked("[-x] [OPTION]... FOLDER|IMAGE|DEVICE [CATALOGUE]..."),
     Marked("which catalogue is of the disk in hand"),
     Marked("Names the catalogue of the disk in hand, among the CATALOGUEs or, with none\n"
            "named, the collection's, and says why. The disk's UUID or serial, against\n"
            "the facts its scan kept, decides first; then its label with its file\n"
            "system's type; then its content, read as diff reads a disk: the files\n"
            "whose path and size (name.ext, size and date where a catalogue has no\n"
            "extension) a catalogue holds, as shares of the disk's files and of the\n"
            "catalogue's. A catalogue is named by content when both shares are at\n"
            "least half and it leads every other by ten points; catalogues as close\n"
            "are said to tie. A catalogue that cannot be read is said and the others\n"
            "still tried. Exit status 0 when a catalogue was named, 1 when none was,\n"
            "2 after an error.\n"),
     {1, kAnyOperands},
     TChanges::Nothing,
     RunIdentify,
     Marked("0 when a catalogue was named, 1 when none was, 2 after an error"),
     1,
     2},
    {"summary",
     Marked("[-v] [--format=%s] [CATALOGUE]..."),
     Marked("what each catalogue holds, in sum"),
     Marked("Writes for each catalogue its records, their total size in bytes, the\n"
            "earliest and the latest day they are dated (a date that is no day of the\n"
            "calendar is left out), the distinct names (name.ext, case ignored), and\n"
            "the extensions with their records and bytes, the largest in bytes first:\n"
            "the ten largest, or all with -v.\n"
            "Several catalogues end with the same of all their records, in a line\n"
            "\"total:\" (in JSON an object with \"total\":true in place of \"catalogue\").\n"
            "A catalogue whose extension keeps label's note, place and tags shows\n"
            "each on a line of its own (in JSON \"note\", \"place\" and \"tags\").\n"
            "With no CATALOGUE, the catalogues of the collection are summed up.\n"),
     {0, kAnyOperands},
     TChanges::Nothing,
     RunSummary,
     nullptr,
     0,
     1},
    {"label",
     Marked("[OPTION]... CATALOGUE"),
     Marked("the disk's note, place and tags"),
     Marked("Sets the user's facts of the disk CATALOGUE describes, kept in its\n"
            "extension in UTF-8: a description (--note), where the disk is kept\n"
            "(--place, \"box 3, shelf 2\"), and tags, words to find it by (--tag adds one,\n"
            "--untag removes one; case ignored). An empty TEXT removes the fact. Only the\n"
            "extension changes, replaced whole under the catalogue's lock; a catalogue\n"
            "without one gets one of no files. With no option, writes them. find --place\n"
            "and --tag search them; scan --update, delete and the dialogue keep them.\n"),
     {1, 1},
     TChanges::Files,
     RunLabel},
    {"check",
     Marked("[CATALOGUE]..."),
     Marked("the records no program could have written"),
     Marked("Reads each catalogue and names, with its number and byte offset, every\n"
            "record no program could have written: a length above its field's\n"
            "capacity, a byte no 8.3 name may hold, a date that is no day of the\n"
            "calendar, a record all zero (what a power cut can leave of an append), and\n"
            "a last record that is not whole. It changes nothing. With no CATALOGUE, the\n"
            "catalogues of the collection are checked. Exit status 0 when clean, 1 when\n"
            "it found something, 2 after an error, as e2fsck -n.\n"),
     {0, kAnyOperands},
     TChanges::Nothing,
     RunCheck,
     Marked("0 when clean, 1 when it found something, 2 after an error"),
     0,
     2},
};

// Takes the exact name only: no abbreviation, and case counts. The pointer is into the static
// table, so it stays valid while the program runs; nullptr when no row has the name.
const TCommand* FindCommand(std::string_view name) {
  for (const TCommand& command : kCommands) {
    if (name == command.Name) return &command;
  }
  return nullptr;
}

// The command's operands and options, its --format's values filled in from the option table.
std::string UsageOf(const TCommand& command) {
  // Null for a command whose options have no "format"; an empty text then stands in. A row with %s
  // in its Usage therefore needs that option in the table, or its help would read "[--format=]".
  const TOption* format = FindOption(command.Name, "format");
  // The argument is handed over even where Usage has no %s, as in add's, which then comes out as
  // it is written.
  return Message(command.Usage, {format != nullptr ? ValueText(*format) : ""});
}

// Gathers the whole help in one string and writes it once: the usage line, a blank line, the
// description and, for a command that has options, another blank line and their lines.
int PrintCommandHelp(const TContext& context, const TCommand& command) {
  // Unconverted: the help goes out as it stands, without the conversion from Windows-1251 that a
  // listing in text gets.
  TTextOut out = StandardOutput(false);
  // HelpName already holds both the program and the command, so for label this gives "Usage:
  // vestilon label [OPTION]... CATALOGUE".
  std::string text = Message("Usage: %s %s\n", {context.HelpName, UsageOf(command)});
  text += '\n';
  text += Translated(command.Description);
  const std::string options = OptionLines(command.Name);
  if (!options.empty()) text += '\n' + options;
  PutText(out, text);
  // The flush is where a failed write of the help shows; Flushed has then said it on standard
  // error, and the status is 1.
  return Flushed(context, out) ? 0 : 1;
}

// Decides from the row and, for export, from the operands typed. True leads RunCommand to install
// the signal handlers, false to leave a closed pipe to end the command.
bool ChangesFiles(const TCommand& command, const TArguments& arguments) {
  switch (command.Changes) {
    case TChanges::Nothing:
      return false;
    case TChanges::Files:
      return true;
    case TChanges::FilesUnlessToStandardOutput:
      // The second operand is export's TEXT. "export a.dat" has one operand and gives false,
      // "export a.dat -" names standard output and gives false, "export a.dat cards.txt" gives
      // true. The size is tested first because TEXT may be left out.
      return arguments.Operands.size() > 1 && !IsStandardStream(arguments.Operands[1]);
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn of an enumerator without a case; until one is added, such a command counts as changing
  // files.
  return true;
}

// Gives a command that names no catalogue the collection's catalogues as its operands, each to
// be named in its output, and says each folder that could not be read; false after one.
bool TakeCollection(const TContext& context, TCollection& collection, TArguments& arguments) {
  // A folder that cannot be read does not stop the rest: its failure is kept in Failures, while
  // the catalogues that were found are still used below.
  ReadCollection(collection);
  for (const EInOutError& failure : collection.Failures) {
    SayFailure(context, failure.File, Reason(failure));
  }
  for (const std::string& catalogue : collection.Catalogues) {
    // Added after the operands already there, so for find the PATTERN stays at 0 and the
    // catalogues begin at 1, the row's CollectionAt. Each operand is a view of the collection's
    // string, not a copy.
    arguments.Operands.emplace_back(catalogue);
  }
  // Set for an empty collection too, so that Run can tell catalogues taken from the collection
  // from those the user typed.
  arguments.Collection = true;
  // False does not keep the command from running; RunCommand only raises its exit status
  // afterwards.
  return collection.Failures.empty();
}

// The catalogue of the collection that identify names for the disk of scan --update FOLDER,
// put after the folder; false when none is named (a folder of the collection that cannot be
// read is passed over: the label's catalogue is still taken).
bool TakeIdentifiedCatalogue(const TContext& context, TArguments& arguments,
                             std::string& catalogue) {
  // Local, so the views put into `asked` end with this function. The name found outlives it
  // because it is written to the caller's string.
  TCollection collection;
  ReadCollection(collection);
  // A copy, so the options of the scan apply to the identification while the scan's own operands
  // stay as they were. When nothing is identified, the caller goes on with the folder as the only
  // operand.
  TArguments asked = arguments;
  asked.Operands.assign(collection.Catalogues.begin(), collection.Catalogues.end());
  // Gives the order identify takes: for a folder /mnt/cd and a collection of a.dat and b.dat, the
  // operands become /mnt/cd, a.dat, b.dat.
  asked.Operands.insert(asked.Operands.begin(), arguments.Operands[0]);
  // An empty collection ends here, before the disk is looked at.
  if (collection.Catalogues.empty() || !IdentifiedCatalogue(context, asked, catalogue)) {
    return false;
  }
  // Said before the scan starts, since the user did not name this catalogue and it is about to be
  // changed.
  if (!arguments.Quiet) SayError(context.Program, Message("scan: into %s", {catalogue}));
  // Views the caller's string, which therefore must not be assigned again before the scan is over.
  arguments.Operands.emplace_back(catalogue);
  return true;
}

// The catalogue of a scan given its folder alone: its label's in the collection's first folder,
// which is made if missing. False, with the status set and the reason said, when there is none:
// the folder has no label, or the label's catalogue is there and no --append or --update says
// what to do with it (a catalogue is never replaced by a scan of another disk of one name).
bool TakeCollectionCatalogue(const TContext& context, TArguments& arguments, std::string& catalogue,
                             int& status) {
  // The only operand at this point; the catalogue's place after it is still empty.
  const std::string_view folder = arguments.Operands[0];
  // The status for the failures below that only return false. A label that gives no name replaces
  // it with the usage error's; after true the caller does not read it.
  status = 1;
  // With --update the identified catalogue comes before the label's, so a disk whose catalogue has
  // another name is still updated in place. That call has already added the operand and said the
  // name, hence the return at once.
  if (arguments.Update && TakeIdentifiedCatalogue(context, arguments, catalogue)) return true;
  std::string label;
  // Reading the label can raise an error; Reported says it against the folder, and the status
  // stays 1.
  if (!Reported(context, folder, [&] { label = FolderLabel(folder); })) return false;
  const std::string name = CatalogueNameForLabel(label);
  // Tested before the collection's folder is made, so a label that gives no name leaves nothing
  // behind on the disk.
  if (name.empty()) {
    // Treated as a wrong argument and not as a failure, because the user can put it right by
    // naming the catalogue; the status is the one SayUsageError returns.
    status = SayUsageError(
        context.Program,
        Message("'%s' has no label for a catalogue's name: name the catalogue", {folder}),
        context.HelpName);
    return false;
  }
  // Set inside the lambda, which captures by reference. It is read only after Reported has
  // returned true, when both steps have succeeded.
  bool free = false;
  if (!Reported(context, name, [&] {
        // The folder has to exist before the name in it is looked up. Failures are reported
        // against the bare name because the full path is not known until this call returns.
        catalogue = MakeCollectionFolder() + '/' + name;
        free = IsNameFree(TPath(catalogue));
      })) {
    return false;
  }
  // A free name passes with or without options. A name in use passes only with --append or
  // --update, which say how the existing catalogue is to be treated; a plain scan is refused.
  if (!free && !arguments.Append && !arguments.Update) {
    SayFailure(context, catalogue,
               Message("the collection holds a catalogue of the label '%s' already; name another "
                       "catalogue, or give --update or --append",
                       {label}));
    return false;
  }
  if (!arguments.Quiet) SayError(context.Program, Message("scan: into %s", {catalogue}));
  // From here the arguments look as if the user had typed FOLDER CATALOGUE, so RunScan needs no
  // case of its own for a catalogue left out.
  arguments.Operands.emplace_back(catalogue);
  return true;
}

}  // namespace

// The test to make before RunCommand, which takes for granted that its argv[0] names a command.
bool IsCommand(std::string_view name) { return FindCommand(name) != nullptr; }

// Two lines a command, for example "  label [OPTION]... CATALOGUE" and under it, indented by six
// spaces, "the disk's note, place and tags".
std::string CommandList() {
  std::string list;
  for (const TCommand& command : kCommands) {
    list.append("  ").append(command.Name).append(" ").append(UsageOf(command));
    list.append("\n      ").append(Translated(command.Summary)).append("\n");
  }
  return list;
}

// Starts from the statuses common to the commands and adds a clause for each row that has its own,
// such as "; check: 0 when clean, 1 when it found something, 2 after an error".
std::string ExitStatusParagraph() {
  // The width handed to FilledLines, which lays out the paragraph once it is complete.
  constexpr std::size_t kWidth = 77;
  std::string text = Translated(
      "Exit status: 0 after a confirmed exit or a command done, 1 after a fatal error or a "
      "failed command (reported on standard error), 2 for a wrong argument");
  for (const TCommand& command : kCommands) {
    if (command.Exit != nullptr) {
      // The clauses are joined by semicolons and the one full stop is added at the end, so neither
      // an Exit text nor its translation should end with punctuation.
      text += "; " + Message("%s: %s", {command.Name, Translated(command.Exit)});
    }
  }
  return FilledLines(text + ".", kWidth);
}

// Here argv[0] is the command's name, not the program's, and must be one that IsCommand accepts,
// since the row found is used without a test for nullptr. The order of the steps matters: operands
// are completed before the signals are chosen, and the signals are set before Run can write.
int RunCommand(std::string_view program, int argc, char** argv) {
  const TCommand* command = FindCommand(argv[0]);
  // HelpName becomes, for example, "vestilon scan", which messages use to point at the command's
  // own help.
  TContext context{program, std::string(program) + " " + command->Name};
  TArguments arguments;
  if (!ReadArguments(program, context.HelpName, command->Name, command->Operands, argc, argv,
                     arguments)) {
    // The status of a wrong argument. It is returned before the collection is read or any signal
    // set-up is changed.
    return 2;
  }
  // Help comes before the collection is touched, so it can be shown even where the collection's
  // folders cannot be read.
  if (arguments.Help) return PrintCommandHelp(context, *command);
  SelectConsoleCharset();
  NameDescriptor(0, Translated("standard input"));
  NameDescriptor(1, Translated("standard output"));
  // A filter ends at a closed pipe, as cat does; a file-size limit is said as any failed write.
  // Kept for as long as the command runs: the operands taken from it point into it.
  TCollection collection;
  // Holds the path chosen for a scan given its folder alone. It is declared here, not in the
  // branch below, because an operand views it until Run returns.
  std::string catalogue;
  // Stays true when the catalogues were typed, so that Run's status is then returned unchanged.
  bool collected = true;
  // Equality means that nothing was typed where the catalogues begin. With CollectionAt 1, "find
  // *.txt" has one operand and takes the collection, while "find *.txt a.dat" has two and reads
  // a.dat alone.
  if (command->CollectionAt != kNoCollection &&
      arguments.Operands.size() == static_cast<std::size_t>(command->CollectionAt)) {
    // The command runs even after a failure here, over the catalogues that could be found.
    collected = TakeCollection(context, collection, arguments);
  } else if (command->Run == RunScan && arguments.Operands.size() == 1) {
    // Without a catalogue to write to there is nothing to run. The reason has already been said,
    // so the status is passed on as it is.
    int status = 1;
    if (!TakeCollectionCatalogue(context, arguments, catalogue, status)) return status;
  }
  // One of the two set-ups is made for each run, never both, and before Run opens or writes
  // anything.
  if (ChangesFiles(*command, arguments)) {
    InstallSignalHandlers();
  } else {
    IgnoreFileSizeSignal();
  }
  int status = command->Run(context, arguments);
  // Only ever raises the status. A find that matched returns 0, but with an unreadable folder
  // max(0, 2) gives 2, since the search was not complete; for summary it is max(0, 1), which gives
  // 1.
  if (!collected) status = std::max(status, command->FailedStatus);
  // What the command wrote is made durable before its status says it is done.
  if (!Reported(context, Translated("sync"), [] { SyncUnsyncedWrites(); })) return 1;
  // Run's own status, raised above if need be, stands only once the sync has gone through.
  return status;
}
