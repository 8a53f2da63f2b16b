// Crash-safe replacement of a whole file: the new content is built in a file of its own in the
// target's directory, synced, and renamed into the target's place, so that the name always
// refers to a whole file, the old one or the new one, even across a kill or a power cut.
//
// The new file is built unnamed (O_TMPFILE) where the file system allows it and linked to a
// scratch name ("temp.dat", or "temp1.dat", ... when that is taken) only just before the
// rename; elsewhere it is built under that scratch name from the start. A scratch file is
// removed after any failure, and by the signals that end the program (InstallSignalHandlers).
#pragma once

#include <cstdint>
#include <string>

#include "UFileSystem.h"

// A file being built to take a target's place.
struct TReplacement {
  TReplacement() = default;
  TReplacement(const TReplacement&) = delete;
  TReplacement& operator=(const TReplacement&) = delete;
  // Unless committed: closes the new file and removes its scratch name, if it has one.
  ~TReplacement();

  int Fd = -1;              // the new file, open for reading and writing
  std::string Shown;        // the file as it was named, which its failures are said against
  std::string Target;       // the path it replaces, links followed (file-system spelling)
  std::string Directory;    // the target's directory
  std::string ScratchPath;  // the new file's scratch name while it has one
  int ScratchSlot = -1;     // where the signal handlers find that name
};

// Starts to replace the file `path`: follows its links to the file they name, so that a link
// keeps pointing at the replaced file, and creates the new file in that file's directory. The
// new file takes the permission bits, and where the process may set them the owner and group,
// of the open file `like`; with `like` -1 it gets a new file's defaults.
void BeginReplacement(TReplacement& replacement, const TPath& path, int like);

// Syncs the new file, puts it in the target's place and syncs the directory. With `mustBeNew`
// it is put there only while the name is free: false, with nothing changed, when a file of that
// name appeared meanwhile. A failure before the rename raises and leaves the target as it was;
// a failure of the directory sync after it is only said (SayLateFailure).
bool CommitReplacement(TReplacement& replacement, bool mustBeNew);

// Says on standard error that a step after the replacement failed with `err` (nothing when 0).
// Such a failure is not raised: the replacement has happened, and a fatal report would invite
// the user to do it again.
void SayLateFailure(const std::string& target, int err);

// An append that lands whole or not at all, as the commands' appends do (the dialogue's are per
// record). Until KeepAppend, a failure (the guard's end, as an error unwinds past it) or a
// signal that ends the program cuts the file back to its length before the append, syncs it
// and says so on standard error. The file must be locked for writing throughout.
struct TAppendGuard {
  TAppendGuard() = default;
  TAppendGuard(const TAppendGuard&) = delete;
  TAppendGuard& operator=(const TAppendGuard&) = delete;
  ~TAppendGuard();

  int Fd = -1;               // the file appended to; -1 once kept
  std::uint64_t Length = 0;  // its length before the append, in bytes
  std::string Name;          // as it was named, for what is said
};
// Starts the append to `fd`, which is `length` bytes long and named `name`.
void BeginAppend(TAppendGuard& guard, int fd, std::uint64_t length, const std::string& name);
// Syncs the appended file and keeps the append: it is whole and durable.
void KeepAppend(TAppendGuard& guard);

// Makes SIGINT, SIGTERM, SIGHUP and SIGQUIT remove the scratch file of a replacement under way,
// or undo an append under way, before they end the program as they would (one that was ignored
// from the start stays ignored); ignores SIGPIPE and SIGXFSZ, so that the write they would
// interrupt fails and is reported instead.
void InstallSignalHandlers();
// Makes a write past the file-size limit fail (EFBIG), to be reported, instead of ending the
// program with SIGXFSZ.
void IgnoreFileSizeSignal();
