/*
 * Turns a failed system call's errno into an exception carrying a code, a message and, where one
 * is given, the file's name. The raising functions read errno themselves, so they must be called
 * before anything else can change it. Names for descriptors come from one table shared by all
 * callers, indexed by descriptor number. The fatal report is put together separately, from text
 * alone.
 */
#include "UErrors.h"

#include <cerrno>
#include <vector>

EInOutError::EInOutError(int code) : EInOutError(code, IoErrorMessage(code)) {}

EInOutError::EInOutError(int code, const std::string& message)
    : std::runtime_error(message), Code(code) {}

EConvertError::EConvertError(const std::string& text)
    : std::runtime_error("'" + text + "' is not a valid integer value"), Text(text) {}

std::string IoErrorMessage(int code) {
  switch (code) {
    case kErrFileNotFound:
      return "File not found";
    case kErrInvalidFilename:
      return "Invalid filename";
    case kErrTooManyOpenFiles:
      return "Too many open files";
    case kErrAccessDenied:
      return "File access denied";
    case kErrReadBeyondEnd:
      return "Read beyond end of file";
    case kErrDiskFull:
      return "Disk full";
    case kErrInvalidNumericInput:
      return "Invalid numeric input";
    default:
      return "I/O error " + std::to_string(code);
  }
}

namespace {

// The names of open descriptors, by number: a few files at a time.
std::vector<std::string> gDescriptorNames;

EInOutError ProgramError(int err) {
  switch (err) {
    case ENOENT:
      return EInOutError(kErrFileNotFound);
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP:
      return EInOutError(kErrInvalidFilename);
    case EMFILE:
    case ENFILE:
      return EInOutError(kErrTooManyOpenFiles);
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
      return EInOutError(kErrAccessDenied);
    case ENOSPC:
    case EDQUOT:
      return EInOutError(kErrDiskFull);
    default:
      // The message is passed in because the one-argument constructor would look the number up
      // among the program's codes: EINTR, 4 on Linux, would read "Too many open files".
      return EInOutError(err, "I/O error " + std::to_string(err));
  }
}

}  // namespace

EInOutError OsError(int err) {
  EInOutError error = ProgramError(err);
  // Kept beside the mapped code, since several errnos share one: EACCES and EROFS both give 5.
  error.Errno = err;
  return error;
}

void RaiseOsError() { throw OsError(errno); }

EInOutError FileError(EInOutError error, std::string_view file) {
  error.File = file;
  return error;
}

void RaiseOsErrorFor(std::string_view file) { throw FileError(OsError(errno), file); }

void RaiseOsErrorOn(int fd) {
  // Saved first, as DescriptorName builds a string and its allocation may change errno.
  const int err = errno;
  throw FileError(OsError(err), DescriptorName(fd));
}

void NameDescriptor(int fd, std::string_view name) {
  if (fd < 0) return;
  // Descriptor 5 on an empty table makes six names, 0 to 4 empty.
  if (static_cast<std::size_t>(fd) >= gDescriptorNames.size()) gDescriptorNames.resize(fd + 1);
  gDescriptorNames[fd] = name;
}

void ForgetDescriptor(int fd) {
  if (fd >= 0 && static_cast<std::size_t>(fd) < gDescriptorNames.size()) {
    // Emptied in place, since erasing the element would shift the names of higher descriptors.
    gDescriptorNames[fd].clear();
  }
}

std::string DescriptorName(int fd) {
  if (fd < 0 || static_cast<std::size_t>(fd) >= gDescriptorNames.size()) return {};
  return gDescriptorNames[fd];
}

std::string FatalReport(std::string_view kind, std::string_view module, std::string_view message) {
  // The address means nothing to the user; a fixed one keeps reports comparable.
  std::string report = "Exception ";
  report.append(kind).append(" in module ").append(module).append(" at 00000000.\r\n");
  report.append(message);
  // The empty test comes first because back() on an empty string is undefined; an empty message
  // becomes a lone ".".
  if (message.empty() || message.back() != '.') report += '.';
  report += "\r\n\r\n";
  return report;
}
