/*
 * Stands between a program that keeps its text in Windows-1251 and the Linux calls beneath it.
 * Failed calls become exceptions with numbered codes, console text and file names pass through a
 * shared pair of iconv converters, and text streams are read and written in blocks.
 * SelectConsoleCharset takes the charset from the locale, so the locale must be set first;
 * AttachConsole must come before SelectLineEditing, which looks at the attached descriptors.
 * Reading a console line first sends out the pending output, so that a prompt is seen before the
 * program waits.
 */
#include "UPlatform.h"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#ifdef VESTILON_HAVE_LIBEDIT
#include <editline/readline.h>
#endif

// ---- Error kinds -------------------------------------------------------------------------------

EInOutError::EInOutError(int code) : EInOutError(code, IoErrorMessage(code)) {}

EInOutError::EInOutError(int code, const std::string& message)
    : std::runtime_error(message), Code(code) {}

EConvertError::EConvertError(const std::string& text)
    : std::runtime_error("'" + text + "' is not a valid integer value") {}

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

// Many errno values fold into a few kinds, whose texts come from IoErrorMessage. Any other keeps
// its own number: EIO, 5 on Linux, gives "I/O error 5".
EInOutError OsError(int err) {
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
      // The message is passed ready made, because IoErrorMessage would take an errno equal to one
      // of the kErr codes for that code.
      return EInOutError(err, "I/O error " + std::to_string(err));
  }
}

// Must directly follow the failed call, as another library call in between may change errno.
void RaiseOsError() { throw OsError(errno); }

std::string FatalReport(std::string_view kind, std::string_view module, std::string_view message) {
  // The address means nothing to the user; a fixed one keeps reports comparable.
  std::string report = "Exception ";
  report.append(kind).append(" in module ").append(module).append(" at 00000000.\r\n");
  report.append(message);
  // The empty test guards back(), which needs a character; an empty message leaves the full stop
  // alone.
  if (message.empty() || message.back() != '.') report += '.';
  report += "\r\n\r\n";
  return report;
}

// ---- The console's character set ---------------------------------------------------------------

namespace {

// iconv_open returns this same value when it fails, so its result can be stored and compared
// without a separate flag.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Both converters are kNoConverter when the console speaks Windows-1251 itself.
iconv_t gToConsole = kNoConverter;
iconv_t gFromConsole = kNoConverter;

bool IsPassThroughCodeset(std::string codeset) {
  std::transform(codeset.begin(), codeset.end(), codeset.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // "ANSI_X3.4-1968" is what glibc calls ASCII, the charset of the plain C locale.
  return codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" ||
         codeset == "US-ASCII" || codeset == "CP1251" || codeset == "WINDOWS-1251";
}

// Each converter is tested on its own, as one may have opened and the other not. Resetting both
// makes a second call harmless.
void CloseConverters() {
  if (gToConsole != kNoConverter) iconv_close(gToConsole);
  if (gFromConsole != kNoConverter) iconv_close(gFromConsole);
  gToConsole = gFromConsole = kNoConverter;
}

// How many bytes of `text` the undecodable sequence at its start takes: one whole character of
// the locale's charset when that is what it is, else one byte.
std::size_t UndecodableLength(const char* text, std::size_t size) {
  std::mbstate_t state{};
  const std::size_t length = std::mbrlen(text, size, &state);
  // mbrlen reports a broken or cut off sequence as -1 or -2, which as std::size_t exceed any size,
  // and a NUL as 0. All of these count as one byte, so the caller moves on.
  return length == 0 || length > size ? 1 : length;
}

// Runs `text` through `converter`; each sequence it cannot convert becomes one "?".
std::string Convert(iconv_t converter, std::string_view text, bool input_is_console) {
  // The room is a first guess that grow() extends; the 16 keeps it from being zero, which doubling
  // could not enlarge.
  std::string result(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char* out = result.data();
  std::size_t out_left = result.size();
  // Resizing may move the string's storage, so the output pointer is worked out anew from the
  // bytes used. With 20 bytes and 3 left, 17 are used; afterwards there are 40, with 23 left.
  const auto grow = [&] {
    const std::size_t used = result.size() - out_left;
    result.resize(result.size() * 2);
    out = result.data() + used;
    out_left = result.size() - used;
  };
  // Returns the converter to its initial state, as it is shared by all texts and an earlier one
  // may have stopped midway.
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  while (in_left > 0) {
    // iconv moves the pointers and counts past what it did convert even when it fails, so the loop
    // resumes exactly at the trouble.
    if (iconv(converter, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      grow();
      continue;
    }
    // EILSEQ, or EINVAL for a sequence cut off at the end of the text.
    const std::size_t skip =
        std::min(input_is_console ? UndecodableLength(in, in_left) : 1, in_left);
    // The converted text may have filled the buffer to its last byte before the bad sequence was
    // met.
    if (out_left == 0) grow();
    *out++ = '?';
    --out_left;
    in += skip;
    // The skip is at least 1 and at most in_left, so the loop must end and the count cannot wrap
    // below zero.
    in_left -= skip;
  }
  result.resize(result.size() - out_left);
  return result;
}

}  // namespace

void SelectConsoleCharset() {
  CloseConverters();
  // Until setlocale is called this describes the C locale, whose ASCII makes the text pass through
  // unconverted.
  const char* codeset = nl_langinfo(CODESET);
  if (IsPassThroughCodeset(codeset == nullptr ? "" : codeset)) return;
  // iconv_open takes the target charset first and the source second.
  gToConsole = iconv_open(codeset, "CP1251");
  gFromConsole = iconv_open("CP1251", codeset);
  // A charset iconv does not know leaves the console as raw Windows-1251.
  if (gToConsole == kNoConverter || gFromConsole == kNoConverter) CloseConverters();
}

std::string ToConsoleCharset(std::string_view cp1251) {
  if (gToConsole == kNoConverter) return std::string(cp1251);
  // Every locale charset of Linux spells ASCII as ASCII, and most of what the program writes
  // (listings above all) is ASCII: only the runs of other bytes go through iconv.
  const auto is_ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
  std::string result;
  result.reserve(cp1251.size() + cp1251.size() / 2);
  auto run = cp1251.begin();
  while (run != cp1251.end()) {
    const auto other = std::find_if_not(run, cp1251.end(), is_ascii);
    result.append(run, other);
    run = std::find_if(other, cp1251.end(), is_ascii);
    // When the text ends in ASCII, `other` is the end and must not be dereferenced. For "ab", two
    // Cyrillic letters and "c", the first round appends "ab" and converts both letters in one
    // call; the second appends "c" and stops here.
    if (other != run) result += Convert(gToConsole, std::string_view(&*other, run - other), false);
  }
  return result;
}

std::string FromConsoleCharset(std::string_view console) {
  if (gFromConsole == kNoConverter) return std::string(console);
  // The flag makes a whole character that Windows-1251 lacks into one "?": three bytes of UTF-8 do
  // not become three of them.
  return Convert(gFromConsole, console, true);
}

// ---- Buffered text streams ---------------------------------------------------------------------

namespace {

constexpr std::size_t kTextBlock = 1 << 16;
constexpr char kCtrlZ = 26;

// write may take only part of the data, so the rest is offered again until nothing is left. A
// signal's interruption is retried; a write of zero bytes is raised as a full disk, as repeating
// it might never end.
void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      RaiseOsError();
    }
    if (written == 0) throw EInOutError(kErrDiskFull);
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Makes at least one unread byte available; false at the end of the text.
bool FillText(TTextIn& in) {
  if (in.Pos < in.Buffer.size()) return true;
  in.Buffer.clear();
  in.Pos = 0;
  // The end is remembered, so a terminal or pipe is not read again after it.
  if (in.Ended) return false;
  in.Buffer.resize(kTextBlock);
  ssize_t got;
  do {
    got = ::read(in.Fd, in.Buffer.data(), in.Buffer.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    // The buffer was sized for a whole block before the read; left so, its zero bytes would pass
    // for unread text.
    in.Buffer.clear();
    RaiseOsError();
  }
  in.Buffer.resize(static_cast<std::size_t>(got));
  // Ctrl-Z ends the text as under DOS, and what follows it in the block is dropped: "ab", Ctrl-Z,
  // "cd" yields "ab" and then the end.
  const std::size_t ctrl_z = in.Buffer.find(kCtrlZ);
  if (ctrl_z != std::string::npos) in.Buffer.resize(ctrl_z);
  if (got == 0 || ctrl_z != std::string::npos) in.Ended = true;
  // Empty when nothing was read or when Ctrl-Z came first in the block.
  return !in.Buffer.empty();
}

}  // namespace

// Text waits until 65536 bytes have gathered, so whoever needs it out sooner must call FlushText.
void PutText(TTextOut& out, std::string_view text) {
  out.Buffer.append(text);
  if (out.Buffer.size() >= kTextBlock) FlushText(out);
}

void PutLineEnd(TTextOut& out) { PutText(out, "\r\n"); }

void FlushText(TTextOut& out) {
  if (out.Buffer.empty()) return;
  // The buffer is emptied even when the write fails: its text is lost then, not written twice.
  // Clearing keeps the buffer's room for the next block.
  struct TClearOnExit {
    std::string& Buffer;
    ~TClearOnExit() { Buffer.clear(); }
  } clear{out.Buffer};
  // The buffer holds Windows-1251 for console and file alike, and conversion happens only on the
  // way out. One byte is one character there, so a flush never cuts a character in two.
  if (out.IsConsole && gToConsole != kNoConverter) {
    const std::string converted = ToConsoleCharset(out.Buffer);
    WriteAll(out.Fd, converted.data(), converted.size());
  } else {
    WriteAll(out.Fd, out.Buffer.data(), out.Buffer.size());
  }
}

// May have to read to learn the answer, and so waits for input on a terminal.
bool AtEndOfText(TTextIn& in) { return !FillText(in); }

// The line comes without its line feed but with any carriage return. "a", a line feed and "b" give
// "a", then "b", then false: a last line without a line feed counts, and a final line feed starts
// no further line.
bool ReadRawLine(TTextIn& in, std::string& line) {
  line.clear();
  if (!FillText(in)) return false;
  do {
    const std::size_t line_feed = in.Buffer.find('\n', in.Pos);
    if (line_feed != std::string::npos) {
      line.append(in.Buffer, in.Pos, line_feed - in.Pos);
      in.Pos = line_feed + 1;
      return true;
    }
    line.append(in.Buffer, in.Pos, std::string::npos);
    // Marks the block as used up, so that FillText fetches the next one and a line longer than a
    // block is pieced together.
    in.Pos = in.Buffer.size();
  } while (FillText(in));
  return true;
}

// Carriage returns inside the line go too: "a\rb\r" becomes "ab".
void DropCarriageReturns(std::string& line) {
  // Most lines end in CR LF: drop that CR first, so that the scan usually finds nothing more.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.find('\r') != std::string::npos) {
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
  }
}

// ---- The console -------------------------------------------------------------------------------

namespace {
TTextIn gConsoleIn;
TTextOut gConsoleOut;
TTextOut gConsoleErr;
}  // namespace

// The descriptors are only noted, not opened or closed here. Text still waiting in the former
// buffers is discarded, so flush before attaching anew.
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

// The unfinished last line of the pending output is the prompt, and readline gets it as such
// because it redraws the line while the user edits. From "Hello\r\nName: " the first line is
// flushed and "Name: " is handed over. At the end of the input `line` keeps its former content.
bool ReadEditedLine(std::string& line) {
  std::string& pending = gConsoleOut.Buffer;
  const std::size_t line_end = pending.rfind('\n');
  const std::size_t prompt_start = line_end == std::string::npos ? 0 : line_end + 1;
  const std::string prompt = ToConsoleCharset(std::string_view(pending).substr(prompt_start));
  // Cut off before the flush, or the prompt would appear twice.
  pending.resize(prompt_start);
  FlushText(gConsoleOut);
  char* answer = ::readline(prompt.c_str());
  if (answer == nullptr) return false;  // Ctrl-D on an empty line, or the end of the input
  line = answer;
  if (*answer != '\0') ::add_history(answer);
  // readline returns memory from malloc, which the caller must free.
  std::free(answer);
  return true;
}

}  // namespace

void SelectLineEditing() {
  const char* codeset = nl_langinfo(CODESET);
  // readline works on standard input and output, so editing is chosen only when the console is
  // those two and both are terminals.
  gLineEditing = gConsoleIn.Fd == 0 && gConsoleOut.Fd == 1 && ::isatty(0) && ::isatty(1) &&
                 codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

bool ReadConsoleRawLine(std::string& line) {
  if (gLineEditing) return ReadEditedLine(line);
  // A prompt has no line end and would otherwise sit in the buffer while the program waits for the
  // answer.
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

// ---- Files -------------------------------------------------------------------------------------

namespace {

// The name as the file system spells it. A NUL byte would silently cut the name short.
std::string OsName(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) throw EInOutError(kErrInvalidFilename);
  return ToConsoleCharset(name);
}

// A failure of any kind, a NUL in the name included, is false and not an exception; `info` is to
// be read only after true.
bool StatName(std::string_view name, struct stat& info) {
  if (name.find('\0') != std::string_view::npos) return false;
  return ::stat(ToConsoleCharset(name).c_str(), &info) == 0;
}

}  // namespace

// A failed open returns a negative number with the reason in errno, which OpenFile turns into an
// exception. A NUL in the name throws even here.
int TryOpenFile(std::string_view name, int flags, mode_t mode) {
  const std::string os_name = OsName(name);
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor from leaking into programs started later.
    fd = ::open(os_name.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int OpenFile(std::string_view name, int flags, mode_t mode) {
  const int fd = TryOpenFile(name, flags, mode);
  if (fd < 0) RaiseOsError();
  return fd;
}

// A destructor must not throw, so a failing close goes unnoticed here; call CloseFile where a late
// write error matters.
TFdGuard::~TFdGuard() {
  if (Fd >= 0) ::close(Fd);
}

void CloseFile(TFdGuard& guard) {
  const int fd = guard.Fd;
  // The guard lets go before the close: if that throws, the destructor must not close the same
  // number again, which may by then belong to another file.
  guard.Fd = -1;
  CloseFile(fd);
}

void CloseFile(int fd) {
  // Linux frees the descriptor even when close is interrupted, so EINTR counts as closed and is
  // not retried.
  if (::close(fd) != 0 && errno != EINTR) RaiseOsError();
}

std::uint64_t FileSize(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) RaiseOsError();
  return static_cast<std::uint64_t>(info.st_size);
}

// Reads without moving the file's position. A result below `size` means the file ended: 100 bytes
// asked at offset 950 of a 1000-byte file return 50.
std::size_t ReadFileAt(int fd, void* data, std::size_t size, std::uint64_t offset) {
  auto* bytes = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      RaiseOsError();
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// Returns only when all bytes are handed over; an exception may leave the first `done` of them
// written.
void WriteFileAt(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      RaiseOsError();
    }
    if (put == 0) throw EInOutError(kErrDiskFull);
    done += static_cast<std::size_t>(put);
  }
}

void SyncFile(int fd) {
  if (::fsync(fd) != 0) RaiseOsError();
}

bool FileExists(std::string_view name) {
  struct stat info;
  // Directories do not count, but devices and pipes do.
  return StatName(name, info) && !S_ISDIR(info.st_mode);
}

bool IsSameFile(std::string_view first, std::string_view second) {
  struct stat a, b;
  // Device and inode together identify a file, so two spellings, a link and its target, or two
  // hard links compare equal.
  return StatName(first, a) && StatName(second, b) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool IsSameFile(int fd, std::string_view name) {
  struct stat a, b;
  // A bad descriptor raises an error, while a name that cannot be looked up simply is not the same
  // file.
  if (::fstat(fd, &a) != 0) RaiseOsError();
  return StatName(name, b) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The result of unlink is ignored, so a file already gone is no error.
void RemoveFileQuietly(std::string_view name) noexcept {
  if (name.find('\0') == std::string_view::npos) ::unlink(ToConsoleCharset(name).c_str());
}

void CopyFileMode(int from, int to) {
  struct stat info;
  // The mask keeps the permission, set-id and sticky bits and drops the file type, which st_mode
  // also holds.
  if (::fstat(from, &info) != 0 || ::fchmod(to, info.st_mode & 07777) != 0) RaiseOsError();
}

// An existing `to` is replaced in one step, so other programs see either the old file or the new.
// Both names must lie on one file system.
void RenameFile(std::string_view from, std::string_view to) {
  if (::rename(OsName(from).c_str(), OsName(to).c_str()) != 0) RaiseOsError();
}

// Syncing a file does not secure its directory entry; a rename or a new name in this directory
// lasts through a power cut only once the directory is synced too.
void SyncCurrentDirectory() {
  const int fd = OpenFile(".", O_RDONLY | O_DIRECTORY);
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    // close may have overwritten errno, and the error to report is that of fsync.
    errno = err;
    RaiseOsError();
  }
  CloseFile(fd);
}
