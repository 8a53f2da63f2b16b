// The program's two error kinds and how the operating system's failures become them.
//
// A failing console or file call raises EInOutError at once, carrying one of the program's own
// codes or the call's errno; a text that had to be a number and is not raises EConvertError.
// In the dialogue they reach the entry point, which writes the fatal report; a command catches
// them in one place for each file it works on, says the failure and goes on with the next.
//
// A failure names its file, for the command line's reports ("kat.dat: Disk full"): a call on a
// path names that path, and a call on a descriptor the name the descriptor was given when it
// was opened (NameDescriptor). The dialogue's report shows the message alone.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// Input/output error codes that are the program's own rather than operating-system numbers.
constexpr int kErrFileNotFound = 2;
constexpr int kErrInvalidFilename = 3;
constexpr int kErrTooManyOpenFiles = 4;
constexpr int kErrAccessDenied = 5;
constexpr int kErrReadBeyondEnd = 100;
constexpr int kErrDiskFull = 101;
constexpr int kErrInvalidNumericInput = 106;

// A failed console or file operation; Code is one of the codes above or an errno value.
struct EInOutError : std::runtime_error {
  explicit EInOutError(int code);
  EInOutError(int code, const std::string& message);
  int Code;
  int Errno = 0;     // the failed call's errno, when a call failed: the command line reports it
  std::string File;  // the file whose call failed, as it was named; empty when none was
};

// A text that was required to be an integer and is not.
struct EConvertError : std::runtime_error {
  explicit EConvertError(const std::string& text);
  std::string Text;        // the text that is no integer
  std::string File;        // the text file it was read from, when it was one
  std::uint64_t Line = 0;  // its line there, counted from 1
};

// The message shown for an input/output error code ("File not found", "I/O error 17", ...).
std::string IoErrorMessage(int code);

// The error for a failed call's errno: one of the program's codes where the errno has one
// ("Disk full" for ENOSPC), else the errno itself as "I/O error N". (Linux numbers overlap the
// program's codes, EIO being 5, so the message cannot be derived from the code alone.)
EInOutError OsError(int err);

// Throws OsError(errno).
[[noreturn]] void RaiseOsError();

// `error`, said against the file `file`.
EInOutError FileError(EInOutError error, std::string_view file);
// Throws OsError(errno) against the file `file`.
[[noreturn]] void RaiseOsErrorFor(std::string_view file);
// Throws OsError(errno) against the file the descriptor `fd` was named as.
[[noreturn]] void RaiseOsErrorOn(int fd);

// Remembers `name` as the file of the open descriptor `fd`, until ForgetDescriptor(fd).
void NameDescriptor(int fd, std::string_view name);
void ForgetDescriptor(int fd);
// The name of the descriptor `fd`; empty when it has none.
std::string DescriptorName(int fd);

// The fatal report written to standard error: kind, module, address, message, a "." when the
// message lacks one, then an empty line, all with CR LF.
std::string FatalReport(std::string_view kind, std::string_view module, std::string_view message);
