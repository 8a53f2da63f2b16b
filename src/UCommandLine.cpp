/*
 * Decides whether the arguments ask for something other than the dialogue, and if so serves it and
 * sets the exit status. ServeCommandLine sorts the first argument into a command, a known option
 * or an error; commands go to RunCommand, wrong arguments to SayUsageError. Help and version text
 * is built whole as a string and then handed to Print, which turns a failed write into status 1.
 * The help is a table of separately translated paragraphs, two of which are markers that HelpText
 * replaces with generated text.
 */
#include "UCommandLine.h"

#include <cstring>
#include <string>

#include "UCommands.h"
#include "UErrors.h"
#include "UMessages.h"
#include "UTextStream.h"

namespace {

// Stand in kHelp for the paragraphs of the commands and of their exit statuses, which the table
// of commands makes.
constexpr const char* kCommandsParagraph = "";
// HelpText knows the markers by address, so this text is never printed. Equal literals may share
// one address, so it must match no other paragraph.
constexpr const char* kExitParagraph = "exit";

// Each paragraph is a message of its own, so that a translation follows the English one by one.
constexpr const char* kHelp[] = {
    Marked("Usage: %s [--]\n"
           "  or:  %s COMMAND [OPTION]... ARGUMENT...\n"
           "  or:  %s --help | --version\n"),
    Marked("Keeps catalogues of files: binary files of 20-byte records, each an 8.3 file\n"
           "name, a date (the one typed in, or the day scan finds the file last changed)\n"
           "and a size. Without arguments the program is a dialogue in Russian, through\n"
           "a main menu and a catalogue menu, on standard input and standard output: a\n"
           "script can pipe the answers in.\n"),
    kCommandsParagraph,
    Marked("Files: the catalogues and text-card files named in the dialogue, in the\n"
           "current directory, and the scratch name temp.dat (temp1.dat, ... when that\n"
           "name is taken) while a new file is put in the place of an old one. Every\n"
           "change is synced before it is acknowledged, replaced files are renamed into\n"
           "place whole, and instances working on one catalogue lock it while they write.\n"),
    Marked("The collection: the catalogues of the folder $XDG_DATA_HOME/vestilon\n"
           "(~/.local/share/vestilon by default) and of the folders VESTILON_PATH names,\n"
           "colon-separated, after it. find, dups, summary and check given no catalogue\n"
           "read every one of them, and scan given no catalogue puts one there. Every\n"
           "regular file of those folders is a catalogue, but the extensions (*.vxt),\n"
           "the scratch names, hidden files and backups (*~); a folder that cannot be\n"
           "read is said, the others are still read, and the exit status says it.\n"),
    Marked("Locale: in the C locale the console is Windows-1251, byte for byte; in any\n"
           "other locale (UTF-8 above all) console text is converted to and from the\n"
           "locale's character set, and on a terminal answers are read with line editing.\n"
           "With no locale set at all, a terminal is taken to be UTF-8. Catalogues and\n"
           "text cards always hold Windows-1251.\n"),
    Marked("Options:\n"
           "  --help     show this help and exit\n"
           "  --version  show the version and the licence and exit\n"
           "  --         end the options: what follows is no option\n"),
    kExitParagraph,
};

// A compile-time constant can only be marked for translation; the lookup happens in
// ServeCommandLine, once the messages are bound.
constexpr const char* kVersionNotice = Marked(
    "Copyright (c) 2026 the Vestilon developers\n"
    "License MIT: <https://opensource.org/licenses/MIT>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n");

// The commands, from their table, between the lines that say what they share.
std::string CommandsParagraph() {
  return Translated("Commands, for scripts and for cataloguing a folder (each has --help):\n") +
         CommandList() +
         Translated(
             "Their output and arguments are in the locale's character set; errors go to\n"
             "standard error as \"vestilon: FILE: REASON\".\n");
}

std::string HelpText(std::string_view program) {
  std::string text;
  for (const char* paragraph : kHelp) {
    // Paragraphs already end in a newline, so one more leaves a blank line between them, and none
    // before the first.
    if (!text.empty()) text += '\n';
    // Compares pointers, not characters: it holds because kHelp stores the very pointer of the
    // marker.
    if (paragraph == kCommandsParagraph) {
      text += CommandsParagraph();
    } else if (paragraph == kExitParagraph) {
      text += ExitStatusParagraph();
    } else {
      // The usage paragraph has three %s, one for each of its lines, hence the name three times.
      text += Message(paragraph, {program, program, program});
    }
  }
  return text;
}

// Writes `text` to standard output: 0 when it all got there, 1 after saying why not.
int Print(std::string_view text, std::string_view program) {
  TTextOut out;
  out.Fd = 1;
  try {
    PutText(out, text);
    // Must stay inside the try: text still buffered is written here, and a failure has to give
    // status 1.
    FlushText(out);
    return 0;
  } catch (const EInOutError& error) {
    SayError(program, Message("write error: %s", {error.what()}));
    return 1;
  }
}

}  // namespace

std::string_view ProgramName(int argc, char** argv) {
  // A program can be started with no argv[0] at all, so a fixed name stands in.
  const char* path = argc > 0 && argv[0] != nullptr ? argv[0] : "vestilon";
  const char* slash = std::strrchr(path, '/');
  // The view points into argv or the literal and owns nothing. "/usr/bin/abc" gives "abc"; a name
  // without a slash is returned whole.
  return slash != nullptr ? slash + 1 : path;
}

bool ServeCommandLine(int argc, char** argv, int& status) {
  int first = 1;
  // Skips one "--" only; a second would be taken as a command name and refused.
  if (first < argc && std::strcmp(argv[first], "--") == 0) ++first;
  // Nothing is left to serve, so `status` stays untouched and the caller must not read it.
  if (first == argc) return false;
  BindMessages();
  const std::string_view program = ProgramName(argc, argv);
  const std::string_view argument = argv[first];
  // After "--", `first` is 2 and nothing counts as an option: "-- --help" is refused as an unknown
  // command. A lone "-" is no option either.
  const bool is_option = first == 1 && argument.size() > 1 && argument[0] == '-';
  if (!is_option && IsCommand(argument)) {
    // The command sees its own name as element 0: for "abc -- list x", argc is 4 and `first` 2, so
    // it gets 2 arguments, "list" and "x".
    status = RunCommand(program, argc - first, argv + first);
  } else if (is_option && argument != "--help" && argument != "--version") {
    status = SayUsageError(program, Message("unrecognized option '%s'", {argument}), program);
  } else if (!is_option) {
    // Comes after the command test, so only words that IsCommand rejected get here.
    status = SayUsageError(program, Message("'%s' is not a command", {argument}), program);
  } else if (first + 1 < argc) {
    // Only --help and --version reach this point, and neither takes an operand.
    status = SayUsageError(program, Message("extra operand '%s'", {argv[first + 1]}), program);
  } else if (argument == "--help") {
    status = Print(HelpText(program), program);
  } else {
    // The version is joined by literal concatenation, so VESTILON_VERSION must be a string
    // literal; only the notice is translated.
    status =
        Print(std::string("vestilon " VESTILON_VERSION "\n") + Translated(kVersionNotice), program);
  }
  return true;
}
