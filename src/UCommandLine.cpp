#include "UCommandLine.h"

#include <libintl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "UConsole.h"
#include "UErrors.h"
#include "UTextStream.h"

namespace {

constexpr char kTextDomain[] = "vestilon";

// The message catalogues are bound only for a command line: the dialogue never reads them.
void BindMessages() {
  // A build's own catalogues, before it is installed (the tests use it), are found through
  // VESTILON_TEXTDOMAINDIR, as git's are through GIT_TEXTDOMAINDIR.
  const char* folder = std::getenv("VESTILON_TEXTDOMAINDIR");
  ::bindtextdomain(kTextDomain, folder != nullptr && *folder != '\0' ? folder : VESTILON_LOCALEDIR);
}

// The text in the user's language, from the catalogue; the English text where it has none.
const char* Translated(const char* english) { return ::dgettext(kTextDomain, english); }

// A translated message with each "%s" in turn replaced by one of `values`; the values are
// never read as a format.
std::string Message(const char* english, std::initializer_list<std::string_view> values) {
  const std::string_view format = Translated(english);
  std::string text;
  auto value = values.begin();
  for (std::size_t at = 0; at < format.size(); ++at) {
    if (format.compare(at, 2, "%s") == 0 && value != values.end()) {
      text.append(*value++);
      ++at;
    } else {
      text += format[at];
    }
  }
  return text;
}

// Marks a text for the message catalogue (xgettext finds it by this name); it is translated
// where it is used.
constexpr const char* Marked(const char* english) { return english; }

// Each paragraph is a message of its own, so that a translation follows the English one by one.
constexpr const char* kHelp[] = {
    Marked("Usage: %s [--]\n"
           "  or:  %s --help | --version\n"),
    Marked("Keeps catalogues of files: binary files of 20-byte records, each an 8.3 file\n"
           "name, a creation date and a size. Without arguments the program is a dialogue\n"
           "in Russian, through a main menu and a catalogue menu, on standard input and\n"
           "standard output: a script can pipe the answers in.\n"),
    Marked("Files: the catalogues and text-card files named in the dialogue, in the\n"
           "current directory, and the scratch name temp.dat (temp1.dat, ... when that\n"
           "name is taken) while a new file is put in the place of an old one. Every\n"
           "change is synced before it is acknowledged, replaced files are renamed into\n"
           "place whole, and instances working on one catalogue lock it while they write.\n"),
    Marked("Locale: in the C locale the console is Windows-1251, byte for byte; in any\n"
           "other locale (UTF-8 above all) console text is converted to and from the\n"
           "locale's character set, and on a terminal answers are read with line editing.\n"
           "With no locale set at all, a terminal is taken to be UTF-8. Catalogues and\n"
           "text cards always hold Windows-1251.\n"),
    Marked("Options:\n"
           "  --help     show this help and exit\n"
           "  --version  show the version and the licence and exit\n"
           "  --         end the options: what follows is no option\n"),
    Marked("Exit status: 0 after a confirmed exit, 1 after a fatal error (reported on\n"
           "standard error), 2 for a wrong argument.\n"),
};

constexpr const char* kVersionNotice = Marked(
    "Copyright (c) 2026 the Vestilon developers\n"
    "License MIT: <https://opensource.org/licenses/MIT>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n");

std::string HelpText(std::string_view program) {
  std::string text;
  for (const char* paragraph : kHelp) {
    if (!text.empty()) text += '\n';
    text += Message(paragraph, {program, program});
  }
  return text;
}

// Writes `text` to standard output: 0 when it all got there, 1 after saying why not.
int Print(std::string_view text, std::string_view program) {
  TTextOut out;
  out.Fd = 1;
  try {
    PutText(out, text);
    FlushText(out);
    return 0;
  } catch (const EInOutError& error) {
    SayOnStandardError(Message("%s: write error: %s\n", {program, error.what()}));
    return 1;
  }
}

// A wrong argument, in the GNU form: what is wrong, then where to read more. Status 2.
int Refuse(const char* english, std::string_view argument, std::string_view program) {
  SayOnStandardError(Message(english, {program, argument}) +
                     Message("Try '%s --help' for more information.\n", {program}));
  return 2;
}

}  // namespace

std::string_view ProgramName(int argc, char** argv) {
  const char* path = argc > 0 && argv[0] != nullptr ? argv[0] : "vestilon";
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

bool ServeCommandLine(int argc, char** argv, int& status) {
  int first = 1;
  if (first < argc && std::strcmp(argv[first], "--") == 0) ++first;
  if (first == argc) return false;
  BindMessages();
  const std::string_view program = ProgramName(argc, argv);
  const std::string_view argument = argv[first];
  const bool is_option = first == 1 && argument.size() > 1 && argument[0] == '-';
  if (is_option && argument != "--help" && argument != "--version") {
    status = Refuse("%s: unrecognized option '%s'\n", argument, program);
  } else if (!is_option || first + 1 < argc) {
    status = Refuse("%s: extra operand '%s'\n", argv[is_option ? first + 1 : first], program);
  } else if (argument == "--help") {
    status = Print(HelpText(program), program);
  } else {
    status =
        Print(std::string("vestilon " VESTILON_VERSION "\n") + Translated(kVersionNotice), program);
  }
  return true;
}
