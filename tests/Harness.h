// Test helpers: Windows-1251 texts written in UTF-8, temporary directories, a console attached
// to in-memory files, and a runner for the real binary.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "UExtension.h"
#include "UTypes.h"

// The Windows-1251 bytes of a UTF-8 text (converted by iconv, independently of the program).
std::string Cp(std::string_view utf8);
// The bytes of a UTF-8 text in `charset` (by iconv); a character it lacks throws.
std::string Spelt(const std::string& charset, std::string_view utf8);
// Windows-1251 text in UTF-8; the one byte Windows-1251 leaves undefined throws.
std::string ToUtf8(std::string_view cp1251);
// `text` in `from` spelt in `charset` (by iconv); what does not convert throws.
std::string Recoded(const std::string& from, const std::string& charset, std::string_view text);

// A file's bytes as they are.
std::string ReadRawFileBytes(const std::string& path);
// An extension's bytes with the time of the scan and the disk's total and free bytes in its
// header set to 0 (its check made anew), so that two scans of one folder compare equal: the
// free space changes with every file written anywhere on the disk. Other bytes as they are.
std::string WithoutDiskTimes(std::string extension);
// summary's output without the disk's lines (text) or fields (JSON): they depend on the disk
// the test runs on, and are compared where the test makes the disk.
std::string WithoutDiskFacts(const std::string& summary);
// A file's bytes; those of an extension (a name ending in ".vxt") WithoutDiskTimes.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, std::string_view bytes);

// Noon of that day, local time: a file dated then is of that day in any time zone's calendar.
std::time_t NoonOf(int day, int month, int year);
// Dates the file's last change (and access) at noon of that day, so that a test says which day
// a scan records rather than taking it from the clock, which may pass midnight meanwhile.
void SetModified(const std::string& path, int day, int month, int year);

// A fresh directory under the system's temporary directory, removed with all it holds.
struct TTempDir {
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  std::string Path(std::string_view name) const { return Root + "/" + std::string(name); }
  std::string Read(std::string_view name) const { return ReadFileBytes(Path(name)); }
  void Write(std::string_view name, std::string_view bytes) const {
    WriteFileBytes(Path(name), bytes);
  }
  bool Exists(std::string_view name) const;
  // The names in the directory, sorted.
  std::vector<std::string> List() const { return ListOf(Root); }
  static std::vector<std::string> ListOf(const std::string& path);
  std::string Root;
};

// Makes `path` the current directory for the life of the scope: the program takes only plain
// names in the current directory.
struct TWorkingDir {
  explicit TWorkingDir(const std::string& path);
  ~TWorkingDir();
  TWorkingDir(const TWorkingDir&) = delete;
  TWorkingDir& operator=(const TWorkingDir&) = delete;
  std::string Previous;
};

// The console attached to in-memory files: `input` is what the user types; Output() is
// everything written to the console so far. Restores nothing: every fixture attaches anew.
struct TFakeConsole {
  explicit TFakeConsole(std::string_view input = "");
  ~TFakeConsole();
  TFakeConsole(const TFakeConsole&) = delete;
  TFakeConsole& operator=(const TFakeConsole&) = delete;
  std::string Output();
  int In, Out, Err;
};

// The bytes of one record as the program stores it.
std::string RecordBytes(std::string_view name, std::string_view ext, int day, int month, int year,
                        int size);
TFileEntry MakeEntry(std::string_view name, std::string_view ext, int day, int month, int year,
                     int size);

// The records of a catalogue, each as its 20 bytes, sorted: what an archive lists in an order of
// its own is compared as a set.
std::vector<std::string> SortedRecords(const std::string& catalogue);

// The extension file `path` as the program's own reader gives it: its header and its entries.
// Raises as the reader does (EInOutError) when it is damaged, cut short or foreign.
struct TExtensionFile {
  TExtensionHeader Header;
  std::vector<TExtensionEntry> Entries;
};
TExtensionFile ReadExtensionFile(const std::string& path);
// True when the extension is bound to the catalogue's bytes `catalogue` as they are (length and
// SHA-256) and every entry's record check matches the record of its number: in step.
bool IsInStep(const TExtensionFile& extension, const std::string& catalogue);
// Each entry as a line, "PATH SIZE SECONDS[.NANOSECONDS] record" or "... -" for one kept in the
// extension only, sorted: what an archive lists in an order of its own is compared as a set.
std::vector<std::string> SortedEntryLines(const TExtensionFile& extension);
// Writes the extension `path` bound to the catalogue bytes `catalogue`, as a scan would: an entry
// "d/rN.bin" for every other record N (1, 3, 5, ...), each tenth one followed by the entry
// "d/rN long name.bin" of a file kept in the extension only.
void WriteExtensionOf(const std::string& path, const std::string& catalogue);
// True when the entries of `extension`, attached to the catalogue bytes `catalogue` as a reader
// attaches them (in step, or again by their records' 20 bytes), each land on the record that
// `made` gives the entry of the same path, or on none: never on a wrong one.
bool AttachesAsMade(const TExtensionFile& extension, const std::string& catalogue,
                    const TExtensionFile& made);
// True when a catalogue and its extension, as a change stopped anywhere (a crash, a kill) left
// them, go together: the extension old, or new beside the new catalogue; and an old one that
// had to change, beside the new catalogue, attaches only where the new one does (AttachesAsMade).
// `missing` stands for a file that is not there.
bool IsPairSound(const std::string& catalogue, const std::string& extension,
                 const std::string& newCatalogue, const std::string& oldExtension,
                 const std::string& newExtension, const std::string& missing);

struct TRunResult {
  std::string Out;
  std::string Err;
  int Status = -1;  // exit status; -1 when the program was killed or hung
  int Signal = 0;   // the signal that ended it, if one did
};

struct TRunOptions {
  std::string Locale = "C";  // LC_ALL for the run; empty: no locale variable at all
  int TimeoutSeconds = 20;   // a run that takes longer is killed and counts as hung
  std::vector<std::string> Arguments;
  std::vector<std::string> Environment;  // NAME=value, added to the test's own environment
  std::vector<std::string> Wrapper;      // a command that runs the program (prlimit ... --)
  // Run as the user nobody (setpriv), whom permissions hold back where they do not hold root:
  // from a copy of the binary in a folder everyone can enter, as the build may lie where nobody
  // can reach it (a checkout in root's home).
  bool AsNobody = false;
  std::string StdoutPath;         // a file for standard output (/dev/full) instead of a memory file
  std::string StdinPath;          // a file for standard input instead of the scripted input
  bool StdoutBrokenPipe = false;  // standard output a pipe whose reading end is closed
  bool StdinNonBlocking = false;  // standard input a non-blocking pipe, fed the input slowly
  std::vector<int> Closed;        // standard descriptors (0 to 2) the program starts without
};

// Runs the real binary in `dir` with `input` as its standard input. VESTILON_TEST_WRAPPER, when
// set, names a tool to run it under ("/usr/bin/valgrind --error-exitcode=99 -q").
TRunResult RunVestilon(const std::string& dir, std::string_view input,
                       const TRunOptions& options = {});
// Runs the real binary in `dir` with `arguments`, no input, in a UTF-8 locale and in UTC, so
// that the days of the times listed are the same wherever the test runs.
TRunResult RunInUtc(const TTempDir& dir, std::vector<std::string> arguments);

// One system call of a run, as strace saw it: its name, which call of that name it was (1 for
// the first), and whether it was on a file of the run's folder or on the folder itself (the
// file of its descriptor, the file an open gave, a name that a rename, link or unlink took).
struct TSystemCall {
  std::string Name;
  int Ordinal = 0;
  bool InFolder = false;
  std::string Line;  // strace's own line, for a failure's message
};

// strace, which the tests that choose their moment by a system call need.
inline const char* const kStrace = "/usr/bin/strace";

// Runs the program in `dir` under strace, and gives the calls of it that change files or name
// them (opens, writes, syncs, truncations, renames, links, unlinks, closes, locks, modes and
// owners), in order; `run` is the run's result. `options` must have no Wrapper.
std::vector<TSystemCall> TracedCalls(const std::string& dir, std::string_view input,
                                     const TRunOptions& options, TRunResult& run);

// `options` with the program run under strace, which sends it `signal_number` as it enters
// `call` (a call TracedCalls gave for the same run): the moment is an event of the run, the
// same on a fast machine and on a slow one. A handled signal is taken when the call returns.
TRunOptions SignalledAt(TRunOptions options, const TSystemCall& call, int signal_number);

// The real binary driven answer by answer, as a person at a terminal would (through pipes): the
// test waits for a prompt before it types the answer, so that two sessions can be interleaved.
struct TSession {
  TSession(const std::string& dir, const TRunOptions& options = {});
  ~TSession();
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;
  // Waits until the output so far ends with `text` (Windows-1251); false after 10 seconds.
  bool WaitFor(const std::string& text);
  // Types one answer and its line end.
  void Answer(const std::string& line);
  // Ends the input and waits for the program to end.
  TRunResult Finish();
  int Pid = -1;
  int In = -1, Out = -1, Err = -1;
  std::string Output;
};
