#include "UConsole.h"

#include <langinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#ifdef VESTILON_HAVE_LIBEDIT
#include <editline/readline.h>

#include "UCharset.h"
#endif

namespace {
TTextIn gConsoleIn;
TTextOut gConsoleOut;
TTextOut gConsoleErr;
}  // namespace

void AttachConsole(int in_fd, int out_fd, int err_fd) {
  gConsoleIn = TTextIn{in_fd, {}, 0, false};
  gConsoleOut = TTextOut{out_fd, true, {}};
  gConsoleErr = TTextOut{err_fd, true, {}};
}

TTextIn& ConsoleIn() { return gConsoleIn; }
TTextOut& ConsoleOut() { return gConsoleOut; }
TTextOut& ConsoleErr() { return gConsoleErr; }

#ifdef VESTILON_HAVE_LIBEDIT

namespace {

bool gLineEditing = false;

bool ReadEditedLine(std::string& line) {
  std::string& pending = gConsoleOut.Buffer;
  const std::size_t line_end = pending.rfind('\n');
  const std::size_t prompt_start = line_end == std::string::npos ? 0 : line_end + 1;
  const std::string prompt = ToConsoleCharset(std::string_view(pending).substr(prompt_start));
  pending.resize(prompt_start);
  FlushText(gConsoleOut);
  char* answer = ::readline(prompt.c_str());
  if (answer == nullptr) return false;  // Ctrl-D on an empty line, or the end of the input
  line = answer;
  if (*answer != '\0') ::add_history(answer);
  std::free(answer);
  return true;
}

}  // namespace

void SelectLineEditing() {
  const char* codeset = nl_langinfo(CODESET);
  gLineEditing = gConsoleIn.Fd == 0 && gConsoleOut.Fd == 1 && ::isatty(0) && ::isatty(1) &&
                 codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

bool ReadConsoleRawLine(std::string& line) {
  if (gLineEditing) return ReadEditedLine(line);
  FlushText(gConsoleOut);
  return ReadRawLine(gConsoleIn, line);
}

#else

void SelectLineEditing() {}

bool ReadConsoleRawLine(std::string& line) {
  FlushText(gConsoleOut);
  return ReadRawLine(gConsoleIn, line);
}

#endif
