#include "UMessages.h"

#include <libintl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "UCharset.h"
#include "UConsole.h"

namespace {

constexpr char kTextDomain[] = "vestilon";

std::string gProgramName = "vestilon";

// The folder of message catalogues that goes with the running program, empty when there is
// none: its build's own, or its installation's.
std::string MessagesBesideTheProgram() {
  char program[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
  if (length <= 0) return {};
  const std::string_view path(program, static_cast<std::size_t>(length));
  const std::string beside(path.substr(0, path.rfind('/') + 1));
  for (const char* relative : {"locale", VESTILON_LOCALEDIR_FROM_BINDIR}) {
    std::string candidate = beside + relative;
    struct stat info;
    if (::stat(candidate.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return candidate;
  }
  return {};
}

}  // namespace

void SetProgramName(std::string_view name) { gProgramName = name; }

const std::string& ProgramNameForMessages() { return gProgramName; }

void BindMessages() {
  // VESTILON_TEXTDOMAINDIR first, as git has GIT_TEXTDOMAINDIR; then beside the program, in a
  // build's own folder (locale/) or where it is installed (../share/locale from bin/, whatever
  // the prefix it was installed into); then the folder of the prefix it was built for.
  const char* folder = std::getenv("VESTILON_TEXTDOMAINDIR");
  std::string found;
  if (folder != nullptr && *folder != '\0') {
    found = folder;
  } else {
    found = MessagesBesideTheProgram();
    if (found.empty()) found = VESTILON_LOCALEDIR;
  }
  ::bindtextdomain(kTextDomain, found.c_str());
}

const char* Translated(const char* english) { return ::dgettext(kTextDomain, english); }

namespace {

// The format with each "%s" in turn replaced by one of the values.
std::string FilledIn(std::string_view format, std::initializer_list<std::string_view> values) {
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

}  // namespace

std::string Message(const char* english, std::initializer_list<std::string_view> values) {
  return FilledIn(Translated(english), values);
}

std::string MessageIn1251(const char* english, std::initializer_list<std::string_view> values) {
  return FilledIn(FromConsoleCharset(Translated(english)), values);
}

std::size_t TextColumns(std::string_view text) {
  std::mbstate_t state{};
  std::size_t columns = 0;
  for (std::size_t at = 0; at < text.size(); ++columns) {
    const std::size_t length = std::mbrlen(text.data() + at, text.size() - at, &state);
    // A byte that begins no character of the charset is taken as one column, as a terminal
    // shows it.
    if (length == 0 || length > text.size() - at) {
      state = {};
      ++at;
    } else {
      at += length;
    }
  }
  return columns;
}

std::string FilledLines(std::string_view text, std::size_t width) {
  std::string lines;
  std::size_t line_columns = 0;
  for (std::size_t at = text.find_first_not_of(' '); at != text.npos;
       at = text.find_first_not_of(' ', at)) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, end - at);
    const std::size_t columns = TextColumns(word);
    if (line_columns > 0 && line_columns + 1 + columns > width) {
      lines += '\n';
      line_columns = 0;
    }
    if (line_columns > 0) {
      lines += ' ';
      ++line_columns;
    }
    lines.append(word);
    line_columns += columns;
    at = end;
  }
  if (!lines.empty()) lines += '\n';
  return lines;
}

namespace {

// ngettext takes an unsigned long. Where it is narrower than the count, a count beyond it is
// cut as the manual of gettext advises (its last six digits, plus a million), which keeps
// the form in every language's rule.
unsigned long PluralCount(std::uint64_t n) {
  if constexpr (sizeof(unsigned long) < sizeof n) {
    if (n > ULONG_MAX) return static_cast<unsigned long>(n % 1000000 + 1000000);
  }
  return static_cast<unsigned long>(n);
}

}  // namespace

std::string PluralMessage(const char* singular, const char* plural, std::uint64_t n,
                          std::initializer_list<std::string_view> values) {
  return FilledIn(::dngettext(kTextDomain, singular, plural, PluralCount(n)), values);
}

std::string PluralMessage(TPluralText text, std::uint64_t n,
                          std::initializer_list<std::string_view> values) {
  return PluralMessage(text.Singular, text.Plural, n, values);
}

std::string PluralMessageIn1251(const char* singular, const char* plural, std::uint64_t n,
                                std::initializer_list<std::string_view> values) {
  return FilledIn(FromConsoleCharset(::dngettext(kTextDomain, singular, plural, PluralCount(n))),
                  values);
}

void SayError(std::string_view program, std::string_view message) {
  std::string line(program);
  line.append(": ").append(message).append("\n");
  SayOnStandardError(line);
}

void SayError(std::string_view message) { SayError(gProgramName, message); }

int SayUsageError(std::string_view program, std::string_view message, std::string_view help) {
  SayError(program, message);
  SayOnStandardError(Message("Try '%s --help' for more information.\n", {help}));
  return 2;
}
