#include "UConsole.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "UFileSystem.h"

#ifdef VESTILON_HAVE_LIBEDIT
#include <dlfcn.h>

#include <cstdint>

#include "UCharset.h"
#endif

namespace {

TTextIn gConsoleIn;
TTextOut gConsoleOut;
TTextOut gConsoleErr;

// True when the next line can be read without waiting: it is buffered whole, or the input has
// bytes (or its end) ready.
bool IsInputPending() {
  if (HasBufferedLine(gConsoleIn)) return true;
  if (gConsoleIn.Ended) return true;
  pollfd input{gConsoleIn.Fd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&input, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready != 0;  // an error is found by the read itself
}

// Before the program waits for a person, what it wrote is made durable; while answers are
// already waiting, as from a script, syncing is left for later, so that many writes share a
// sync.
void SyncBeforeWaiting() {
  if (!IsInputPending()) SyncUnsyncedWrites();
}

}  // namespace

void ReserveStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is this one: those below it are open.
    const int reserved = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    if (reserved >= 0 && reserved != fd) ::close(reserved);
  }
}

void AttachConsole(int in_fd, int out_fd, int err_fd) {
  gConsoleIn = TTextIn{in_fd, {}, 0, false};
  gConsoleOut = TTextOut{out_fd, true, {}, 0, {}};
  gConsoleErr = TTextOut{err_fd, true, {}, 0, {}};
}

void SayOnStandardError(std::string_view message) {
  [[maybe_unused]] const ssize_t ignored = ::write(gConsoleErr.Fd, message.data(), message.size());
}

TTextIn& ConsoleIn() { return gConsoleIn; }
TTextOut& ConsoleOut() { return gConsoleOut; }
TTextOut& ConsoleErr() { return gConsoleErr; }

#ifdef VESTILON_HAVE_LIBEDIT

namespace {

// The line editor is loaded only for a session at a terminal: a piped session, as a script
// runs it, never pays for loading it and the libraries it needs at start-up.
struct TLineEditor {
  char* (*Readline)(const char* prompt) = nullptr;
  int (*AddHistory)(const char* line) = nullptr;
};
TLineEditor gEditor;
bool gLineEditing = false;

template <typename Function>
Function Symbol(void* library, const char* name) {
  // POSIX gives function addresses through dlsym's object pointer.
  return reinterpret_cast<Function>(reinterpret_cast<std::uintptr_t>(::dlsym(library, name)));
}

bool LoadLineEditor() {
  if (gEditor.Readline != nullptr) return true;
  void* library = ::dlopen(VESTILON_LIBEDIT_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;  // not installed: answers are read plainly
  gEditor.Readline = Symbol<decltype(gEditor.Readline)>(library, "readline");
  gEditor.AddHistory = Symbol<decltype(gEditor.AddHistory)>(library, "add_history");
  if (gEditor.Readline != nullptr && gEditor.AddHistory != nullptr) return true;
  gEditor = {};
  return false;
}

bool ReadEditedLine(std::string& line) {
  SyncBeforeWaiting();
  const std::string_view pending = BufferedText(gConsoleOut);
  const std::size_t line_end = pending.rfind('\n');
  const std::size_t prompt_start = line_end == std::string::npos ? 0 : line_end + 1;
  const std::string prompt = ToConsoleCharset(pending.substr(prompt_start));
  gConsoleOut.Used = prompt_start;
  FlushText(gConsoleOut);
  char* answer = gEditor.Readline(prompt.c_str());
  if (answer == nullptr) return false;  // Ctrl-D on an empty line, or the end of the input
  line = answer;
  if (*answer != '\0') gEditor.AddHistory(answer);
  std::free(answer);
  return true;
}

}  // namespace

void SelectLineEditing() {
  const char* codeset = nl_langinfo(CODESET);
  gLineEditing = gConsoleIn.Fd == 0 && gConsoleOut.Fd == 1 && ::isatty(0) && ::isatty(1) &&
                 codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0 && LoadLineEditor();
}

bool ReadConsoleRawLine(std::string& line) {
  if (gLineEditing) return ReadEditedLine(line);
  // The prompt the person reads tells them that what came before is done: synced first.
  SyncBeforeWaiting();
  FlushText(gConsoleOut);
  return ReadRawLine(gConsoleIn, line);
}

#else

void SelectLineEditing() {}

bool ReadConsoleRawLine(std::string& line) {
  // The prompt the person reads tells them that what came before is done: synced first.
  SyncBeforeWaiting();
  FlushText(gConsoleOut);
  return ReadRawLine(gConsoleIn, line);
}

#endif
