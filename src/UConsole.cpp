#include "UConsole.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "UCharset.h"
#include "UFileSystem.h"

#ifdef VESTILON_HAVE_LIBEDIT
#include "ULibrary.h"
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
  gConsoleOut = TTextOut{};
  gConsoleOut.Fd = out_fd;
  gConsoleOut.IsConsole = true;
  gConsoleErr = TTextOut{};
  gConsoleErr.Fd = err_fd;
  gConsoleErr.IsConsole = true;
}

void SayOnStandardError(std::string_view message) {
  [[maybe_unused]] const ssize_t ignored = ::write(gConsoleErr.Fd, message.data(), message.size());
}

TTextIn& ConsoleIn() { return gConsoleIn; }
TTextOut& ConsoleOut() { return gConsoleOut; }
TTextOut& ConsoleErr() { return gConsoleErr; }

namespace {

// Whether the text on the terminal ends a line, once a read has returned: the person's Enter is
// echoed as a line end; at the end of the input nothing is.
void NoteReadEnded(bool gotLine, bool promptShown) {
  if (gotLine) {
    gConsoleOut.AtLineStart = true;
  } else if (promptShown) {
    gConsoleOut.AtLineStart = false;
  }
}

bool ReadPlainLine(std::string& line) {
  // The prompt the person reads tells them that what came before is done: synced first.
  SyncBeforeWaiting();
  FlushText(gConsoleOut);
  const bool got = ReadRawLine(gConsoleIn, line);
  NoteReadEnded(got, false);
  return got;
}

}  // namespace

bool ConsoleNeedsLineEnd() {
  return !gConsoleOut.AtLineStart && ::isatty(gConsoleOut.Fd) == 1 && ::isatty(gConsoleErr.Fd) == 1;
}

void SelectConsoleLocale() {
  // As Python does (PEP 538): with no locale chosen at all, a person at a terminal almost
  // always has a UTF-8 one, and raw Windows-1251 would be unreadable there. A locale that is
  // set, even to C, and any redirected stream keep the raw bytes.
  const auto is_unset = [](const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr || *value == '\0';
  };
  const bool no_locale = is_unset("LC_ALL") && is_unset("LC_CTYPE") && is_unset("LANG");
  const bool coerce = no_locale && ::isatty(0) == 1 && ::isatty(1) == 1;
  // The files of a system started with no locale (a service, a container, cron) are named in
  // UTF-8 all the same; only a locale that is set says otherwise.
  TakeFileNamesAsUtf8(no_locale);
  std::setlocale(LC_CTYPE, "");  // a locale the system lacks leaves the C locale
  if (coerce) {
    for (const char* utf8 : {"C.UTF-8", "C.utf8", "UTF-8"}) {
      if (std::setlocale(LC_CTYPE, utf8) != nullptr) break;
    }
  }
  std::setlocale(LC_MESSAGES, "");
}

#ifdef VESTILON_HAVE_LIBEDIT

namespace {

// The line editor is loaded only for a session at a terminal: a piped session, as a script
// runs it, never pays for loading it and the libraries it needs at start-up.
struct TLineEditor {
  char* (*Readline)(const char* prompt) = nullptr;
  int (*AddHistory)(const char* line) = nullptr;
  int (*ReadHistory)(const char* path) = nullptr;
  int (*WriteHistory)(const char* path) = nullptr;
  void (*StifleHistory)(int most) = nullptr;
  int* CompletionAppendCharacter = nullptr;
  const char** ReadlineName = nullptr;
};
TLineEditor gEditor;
bool gLineEditing = false;
std::string gHistoryPath;  // empty: the answers are kept for this run only
std::string gLastPrompt;

constexpr int kHistoryKept = 1000;

bool LoadLineEditor() {
  if (gEditor.Readline != nullptr) return true;
  void* library = LoadLibrary(VESTILON_LIBEDIT_SONAME);
  if (library == nullptr) return false;  // not installed: answers are read plainly
  TLineEditor editor;
  editor.Readline = LibrarySymbol<decltype(editor.Readline)>(library, "readline");
  editor.AddHistory = LibrarySymbol<decltype(editor.AddHistory)>(library, "add_history");
  editor.ReadHistory = LibrarySymbol<decltype(editor.ReadHistory)>(library, "read_history");
  editor.WriteHistory = LibrarySymbol<decltype(editor.WriteHistory)>(library, "write_history");
  editor.StifleHistory = LibrarySymbol<decltype(editor.StifleHistory)>(library, "stifle_history");
  editor.CompletionAppendCharacter = LibrarySymbol<int*>(library, "rl_completion_append_character");
  editor.ReadlineName = LibrarySymbol<const char**>(library, "rl_readline_name");
  if (editor.Readline == nullptr || editor.AddHistory == nullptr || editor.ReadHistory == nullptr ||
      editor.WriteHistory == nullptr || editor.StifleHistory == nullptr ||
      editor.CompletionAppendCharacter == nullptr || editor.ReadlineName == nullptr) {
    return false;
  }
  // A completed name is the whole answer: a blank after it would name another file.
  *editor.CompletionAppendCharacter = '\0';
  *editor.ReadlineName = "vestilon";  // for the "vestilon:" lines of ~/.editrc
  gEditor = editor;
  return true;
}

// $XDG_STATE_HOME/vestilon/history, the folders made private as they are made; empty when
// there is no home to keep it in.
std::string HistoryPath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string folder;
  if (state != nullptr && state[0] == '/') {
    folder = state;  // a relative one is to be ignored
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    folder = std::string(home) + "/.local";
    ::mkdir(folder.c_str(), 0700);  // may exist; the last mkdir tells
    folder += "/state";
  }
  ::mkdir(folder.c_str(), 0700);
  folder += "/vestilon";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return folder + "/history";
}

void LoadHistory() {
  gHistoryPath = HistoryPath();
  if (gHistoryPath.empty()) return;
  // Made private before the editor writes it: the answers name the user's files.
  const int fd = ::open(gHistoryPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    gHistoryPath.clear();  // not ours to keep: this run's answers only
    return;
  }
  ::close(fd);
  gEditor.StifleHistory(kHistoryKept);
  gEditor.ReadHistory(gHistoryPath.c_str());  // an empty file has no entries, and that is all
}

void KeepInHistory(const char* answer) {
  gEditor.AddHistory(answer);
  // Written at once, so that answers survive a fatal end. History is a convenience: a file
  // that cannot be written loses only that.
  if (!gHistoryPath.empty()) gEditor.WriteHistory(gHistoryPath.c_str());
}

bool ReadEditedLine(std::string& line) {
  SyncBeforeWaiting();
  const std::string_view pending = BufferedText(gConsoleOut);
  // Nothing written since the last answer (a blank line skipped before a number): the prompt
  // that answer was given to is still the question.
  if (!pending.empty()) {
    const std::size_t line_end = pending.rfind('\n');
    const std::size_t prompt_start = line_end == std::string::npos ? 0 : line_end + 1;
    const std::string_view prompt = pending.substr(prompt_start);
    gLastPrompt = IsSpeltForConsole(gConsoleOut) ? std::string(prompt) : ToConsoleCharset(prompt);
    gConsoleOut.Used = prompt_start;
    FlushText(gConsoleOut);
  }
  char* answer = gEditor.Readline(gLastPrompt.c_str());
  NoteReadEnded(answer != nullptr, !gLastPrompt.empty());
  if (answer == nullptr) return false;  // Ctrl-D on an empty line, or the end of the input
  line = answer;
  if (*answer != '\0') KeepInHistory(answer);
  std::free(answer);
  return true;
}

// Line editing suits any locale but C (and POSIX), where the console is raw bytes.
bool IsCLocale() {
  const char* name = std::setlocale(LC_CTYPE, nullptr);
  return name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

}  // namespace

void SelectLineEditing() {
  gLineEditing = gConsoleIn.Fd == 0 && gConsoleOut.Fd == 1 && ::isatty(0) == 1 &&
                 ::isatty(1) == 1 && !IsCLocale() && LoadLineEditor();
  if (gLineEditing) LoadHistory();
}

bool ReadConsoleRawLine(std::string& line) {
  return gLineEditing ? ReadEditedLine(line) : ReadPlainLine(line);
}

#else

void SelectLineEditing() {}

bool ReadConsoleRawLine(std::string& line) { return ReadPlainLine(line); }

#endif
