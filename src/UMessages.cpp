#include "UMessages.h"

#include <libintl.h>

#include <cstdlib>

#include "UConsole.h"

namespace {

constexpr char kTextDomain[] = "vestilon";

std::string gProgramName = "vestilon";

}  // namespace

void SetProgramName(std::string_view name) { gProgramName = name; }

const std::string& ProgramNameForMessages() { return gProgramName; }

void BindMessages() {
  // A build's own catalogues, before it is installed (the tests use it), are found through
  // VESTILON_TEXTDOMAINDIR, as git's are through GIT_TEXTDOMAINDIR.
  const char* folder = std::getenv("VESTILON_TEXTDOMAINDIR");
  ::bindtextdomain(kTextDomain, folder != nullptr && *folder != '\0' ? folder : VESTILON_LOCALEDIR);
}

const char* Translated(const char* english) { return ::dgettext(kTextDomain, english); }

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
