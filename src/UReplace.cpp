#include "UReplace.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "UErrors.h"
#include "UFileSystem.h"
#include "UMessages.h"

namespace {

constexpr int kScratchAttempts = 10000;

// The scratch names a signal handler must remove, as plain C strings: a handler may touch
// nothing else. A slot holds one while its flag is set. Several replacements may be under way
// at once, each with its scratch name: a scan builds a catalogue and its extension together.
constexpr int kScratchSlots = 4;
char gScratchPath[kScratchSlots][PATH_MAX + 1];
volatile sig_atomic_t gScratchNamed[kScratchSlots] = {};

// Holds back the signals that remove a scratch file for as long as it lives: between the call
// that makes or fails to make a name and the note of it, a handler would remove too little (a
// scratch file not yet noted) or too much (a user's file of the name tried).
struct TSignalsHeld {
  TSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, signal_number);
    ::sigprocmask(SIG_BLOCK, &held, &Before);
  }
  ~TSignalsHeld() { ::sigprocmask(SIG_SETMASK, &Before, nullptr); }
  TSignalsHeld(const TSignalsHeld&) = delete;
  TSignalsHeld& operator=(const TSignalsHeld&) = delete;
  sigset_t Before;
};

// Called with the signals held, as the slots are chosen here.
void SetScratchPath(TReplacement& replacement, const std::string& path) {
  replacement.ScratchPath = path;
  int slot = replacement.ScratchSlot;
  for (int i = 0; i < kScratchSlots && slot < 0; ++i) {
    if (gScratchNamed[i] == 0) slot = i;
  }
  assert(slot >= 0 && "more replacements under way than slots");
  if (slot < 0) return;  // not removed by a signal, as before any name was noted
  replacement.ScratchSlot = slot;
  gScratchNamed[slot] = 0;
  // The handler's copy does not depend on the working directory, which a scan's walk changes
  // while the new file is being written; a path too long to be whole stays as it was given.
  std::string handled = path;
  char directory[PATH_MAX];
  if (path[0] != '/' && ::getcwd(directory, sizeof directory) != nullptr) {
    handled = std::string(directory) + "/" + path;
  }
  if (handled.size() >= sizeof gScratchPath[slot]) handled = path;
  std::snprintf(gScratchPath[slot], sizeof gScratchPath[slot], "%s", handled.c_str());
  gScratchNamed[slot] = 1;
}

// Frees the replacement's slot: its scratch name is gone, or is the target's now.
void ForgetScratchSlot(TReplacement& replacement) {
  if (replacement.ScratchSlot >= 0) gScratchNamed[replacement.ScratchSlot] = 0;
  replacement.ScratchSlot = -1;
}

void ClearScratchPath(TReplacement& replacement) {
  ForgetScratchSlot(replacement);
  replacement.ScratchPath.clear();
}

// The append a signal handler must undo: its file, the length to cut it back to, and the lines
// that say how that went, written in advance, as a handler may not format text. gAppendFd is
// -1 while no append is under way.
constexpr const char* kAppendUndone = Marked("%s: nothing added: the catalogue is as it was");
constexpr const char* kAppendNotUndone = Marked("%s: the records appended could not be taken back");
volatile sig_atomic_t gAppendFd = -1;
off_t gAppendLength = 0;
std::string gAppendUndone, gAppendNotUndone;

// Cuts the file of the append back and syncs it; the errno of a failure, 0 when it worked.
int UndoAppend(int fd, off_t length) {
  if (::ftruncate(fd, length) != 0) return errno;
  return ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
}

extern "C" void RemoveScratchAndDie(int signal_number) {
  for (int slot = 0; slot < kScratchSlots; ++slot) {
    if (gScratchNamed[slot] != 0) ::unlink(gScratchPath[slot]);
  }
  if (gAppendFd >= 0) {
    const std::string& line =
        UndoAppend(gAppendFd, gAppendLength) == 0 ? gAppendUndone : gAppendNotUndone;
    [[maybe_unused]] const ssize_t ignored = ::write(2, line.data(), line.size());
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void DisarmAppend(TAppendGuard& guard) {
  TSignalsHeld held;
  gAppendFd = -1;
  guard.Fd = -1;
}

std::string ScratchPath(const std::string& directory, int attempt) {
  const std::string name =
      attempt == 0 ? std::string("temp.dat") : "temp" + std::to_string(attempt) + ".dat";
  return directory == "." ? name : directory + "/" + name;
}

// The file `os_name` names, its links followed; the name itself when it names no file yet (or
// a link to nothing, which is then replaced itself).
std::string FollowLinks(const std::string& os_name) {
  struct stat info;
  if (::lstat(os_name.c_str(), &info) != 0) {
    if (errno == ENOENT) return os_name;
    RaiseOsErrorFor(os_name);
  }
  if (!S_ISLNK(info.st_mode)) return os_name;
  char* resolved = ::realpath(os_name.c_str(), nullptr);
  if (resolved == nullptr) {
    if (errno == ENOENT) return os_name;
    RaiseOsErrorFor(os_name);
  }
  std::string target = resolved;
  std::free(resolved);
  return target;
}

// The permission bits a new file gets: 0666 less the umask.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Gives the new file the old one's mode, and its owner and group where the process may.
void TakeModeAndOwner(int fd, int like) {
  struct stat info;
  if (::fstat(like, &info) != 0) RaiseOsErrorOn(fd);
  // A user who may not give the file away may still keep its group, being a member of it.
  if (::fchown(fd, info.st_uid, info.st_gid) != 0) {
    if (errno != EPERM) RaiseOsErrorOn(fd);
    if (::fchown(fd, static_cast<uid_t>(-1), info.st_gid) != 0 && errno != EPERM) {
      RaiseOsErrorOn(fd);
    }
  }
  // After fchown, which may clear the set-id bits.
  if (::fchmod(fd, info.st_mode & 07777) != 0) RaiseOsErrorOn(fd);
}

// Creates the new file: unnamed where the file system can, else under a free scratch name.
void CreateNewFile(TReplacement& replacement) {
  replacement.Fd = ::open(replacement.Directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (replacement.Fd >= 0) {
    NameDescriptor(replacement.Fd, replacement.Shown);
    return;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) RaiseOsErrorFor(replacement.Shown);
  for (int attempt = 0; attempt < kScratchAttempts; ++attempt) {
    const std::string path = ScratchPath(replacement.Directory, attempt);
    TSignalsHeld held;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      replacement.Fd = fd;
      NameDescriptor(fd, replacement.Shown);
      SetScratchPath(replacement, path);
      return;
    }
    if (errno != EEXIST) RaiseOsErrorFor(replacement.Shown);
  }
  RaiseOsErrorFor(replacement.Shown);  // EEXIST: every scratch name is taken
}

// Gives the unnamed file the name `path`; false when that name is taken.
bool LinkUnnamed(int fd, const std::string& path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return true;
  }
  if (errno == EEXIST) return false;
  if (errno != ENOENT) RaiseOsErrorOn(fd);
  // Without /proc: the same by the descriptor, which needs more privilege.
  if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno == EEXIST) return false;
  RaiseOsErrorOn(fd);
}

// Gives the unnamed file a free scratch name.
void NameUnnamed(TReplacement& replacement) {
  for (int attempt = 0; attempt < kScratchAttempts; ++attempt) {
    const std::string path = ScratchPath(replacement.Directory, attempt);
    TSignalsHeld held;
    if (LinkUnnamed(replacement.Fd, path)) {
      SetScratchPath(replacement, path);
      return;
    }
  }
  errno = EEXIST;
  RaiseOsErrorOn(replacement.Fd);
}

// Removes the scratch name; one that cannot be removed is said on standard error. The signals
// wait meanwhile: one between the handlers' forgetting the name and its removal would leave it.
void RemoveScratchName(TReplacement& replacement) {
  TSignalsHeld held;
  ForgetScratchSlot(replacement);
  if (::unlink(replacement.ScratchPath.c_str()) != 0 && errno != ENOENT) {
    SayError(Message("the scratch file %s could not be removed (%s)",
                     {replacement.ScratchPath, OsError(errno).what()}));
  }
  replacement.ScratchPath.clear();
}

// Renames the scratch file to the target only while no file has that name.
bool RenameIfFree(TReplacement& replacement) {
  const char* from = replacement.ScratchPath.c_str();
  const char* to = replacement.Target.c_str();
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) RaiseOsErrorFor(replacement.Shown);
  // A file system without RENAME_NOREPLACE: link(2) never replaces either.
  if (::link(from, to) != 0) {
    if (errno == EEXIST) return false;
    RaiseOsErrorFor(replacement.Shown);
  }
  // The new file is in place; its scratch name is only left over.
  RemoveScratchName(replacement);
  return true;
}

void CloseNewFile(TReplacement& replacement) {
  const int fd = replacement.Fd;
  replacement.Fd = -1;
  CloseFile(fd);
}

}  // namespace

void SayLateFailure(const std::string& target, int err) {
  if (err == 0) return;
  SayError(
      Message("%s is written, but a last step failed (%s): the change may not survive a "
              "power cut",
              {target, OsError(err).what()}));
}

TReplacement::~TReplacement() {
  if (!ScratchPath.empty()) RemoveScratchName(*this);
  // An abandoned new file: whatever its close says, nothing of it is kept.
  if (Fd >= 0) TryCloseFile(Fd);
}

void BeginReplacement(TReplacement& replacement, const TPath& path, int like) {
  replacement.Shown = path.Os;
  replacement.Target = FollowLinks(path.Os);
  replacement.Directory = DirectoryOf(replacement.Target);
  CreateNewFile(replacement);
  if (like >= 0) {
    TakeModeAndOwner(replacement.Fd, like);
  } else if (::fchmod(replacement.Fd, NewFileMode()) != 0) {
    RaiseOsErrorFor(replacement.Shown);
  }
}

bool CommitReplacement(TReplacement& replacement, bool mustBeNew) {
  SyncFile(replacement.Fd);
  if (replacement.ScratchPath.empty()) {
    // An unnamed new file gets its final name at once when it must be new: link(2) never
    // replaces. Otherwise it gets a scratch name, which the rename then moves.
    if (mustBeNew) {
      if (!LinkUnnamed(replacement.Fd, replacement.Target)) return false;
      const int fd = replacement.Fd;
      replacement.Fd = -1;
      SayLateFailure(replacement.Shown, TryCloseFile(fd));
      SayLateFailure(replacement.Shown, TrySyncDirectory(replacement.Directory));
      return true;
    }
    NameUnnamed(replacement);
  }
  // Some file systems report a failed write only when the file is closed: before the rename.
  CloseNewFile(replacement);
  {
    // Once renamed, the scratch name may be anyone's again.
    TSignalsHeld held;
    if (mustBeNew) {
      if (!RenameIfFree(replacement)) return false;
    } else if (::rename(replacement.ScratchPath.c_str(), replacement.Target.c_str()) != 0) {
      RaiseOsErrorFor(replacement.Shown);
    }
    ClearScratchPath(replacement);
  }
  SayLateFailure(replacement.Shown, TrySyncDirectory(replacement.Directory));
  return true;
}

TAppendGuard::~TAppendGuard() {
  if (Fd < 0) return;
  const int fd = Fd;
  DisarmAppend(*this);
  const int err = UndoAppend(fd, static_cast<off_t>(Length));
  SayError(err == 0 ? Message(kAppendUndone, {Name}) : Message(kAppendNotUndone, {Name}));
}

void BeginAppend(TAppendGuard& guard, int fd, std::uint64_t length, const std::string& name) {
  guard.Length = length;
  guard.Name = name;
  const std::string undone = Message(kAppendUndone, {name});
  const std::string not_undone = Message(kAppendNotUndone, {name});
  TSignalsHeld held;
  gAppendUndone = ProgramNameForMessages() + ": " + undone + "\n";
  gAppendNotUndone = ProgramNameForMessages() + ": " + not_undone + "\n";
  gAppendLength = static_cast<off_t>(length);
  gAppendFd = fd;
  guard.Fd = fd;
}

void KeepAppend(TAppendGuard& guard) {
  // Synced while it can still be undone: a signal during the sync cuts it back.
  SyncFile(guard.Fd);
  DisarmAppend(guard);
}

void InstallSignalHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_handler = RemoveScratchAndDie;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    sigaddset(&action.sa_mask, signal_number);
  }
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    // A signal ignored from the start (a background job, nohup) stays ignored.
    struct sigaction before;
    if (::sigaction(signal_number, nullptr, &before) != 0) RaiseOsError();
    if (before.sa_handler == SIG_IGN) continue;
    if (::sigaction(signal_number, &action, nullptr) != 0) RaiseOsError();
  }
  if (::signal(SIGPIPE, SIG_IGN) == SIG_ERR) RaiseOsError();
  IgnoreFileSizeSignal();
}

void IgnoreFileSizeSignal() {
  if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) RaiseOsError();
}
