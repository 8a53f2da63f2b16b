// The platform layer: what the program needs of Linux and nothing more.
//
// The program works in Windows-1251 throughout: its texts, the names in its records and its
// text files. This layer holds the two error kinds, the mapping of errno onto the program's
// input/output error codes, the console's character set (taken from the locale), buffered text
// streams over file descriptors, and the checked file-system calls. Every failing call raises
// EInOutError at once; nothing here returns an error code.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// ---- Error kinds -------------------------------------------------------------------------------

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
};

// A text that was required to be an integer and is not.
struct EConvertError : std::runtime_error {
  explicit EConvertError(const std::string& text);
};

// The message shown for an input/output error code ("File not found", "I/O error 17", ...).
std::string IoErrorMessage(int code);

// The error for a failed call's errno: one of the program's codes where the errno has one
// ("Disk full" for ENOSPC), else the errno itself as "I/O error N". (Linux numbers overlap the
// program's codes, EIO being 5, so the message cannot be derived from the code alone.)
EInOutError OsError(int err);

// Throws OsError(errno).
[[noreturn]] void RaiseOsError();

// The fatal report written to standard error: kind, module, address, message, a "." when the
// message lacks one, then an empty line, all with CR LF.
std::string FatalReport(std::string_view kind, std::string_view module, std::string_view message);

// ---- Windows-1251 text in the source -----------------------------------------------------------

// The program's texts are written in UTF-8 in the source and turned into Windows-1251 bytes at
// compile time; a character that Windows-1251 lacks stops the build.
template <std::size_t N>
struct TCp1251Text {
  char Chars[N] = {};
  std::size_t Size = 0;
  constexpr operator std::string_view() const { return {Chars, Size}; }
};

// Unicode code points of the bytes 0x80 to 0xFF of Windows-1251 (0 where a byte is undefined).
inline constexpr char16_t kCp1251HighTable[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457,
    // 0xC0 to 0xFF are А to я in order.
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F};

constexpr char Cp1251FromCodePoint(char32_t code_point) {
  if (code_point < 0x80) return static_cast<char>(code_point);
  for (int i = 0; i < 128; ++i) {
    if (kCp1251HighTable[i] == code_point) return static_cast<char>(0x80 + i);
  }
  throw std::logic_error("character without a Windows-1251 form");
}

template <std::size_t N>
constexpr TCp1251Text<N> Cp1251(const char (&utf8)[N]) {
  TCp1251Text<N> text;
  for (std::size_t i = 0; i + 1 < N;) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t code_point = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) {
      code_point = (code_point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    text.Chars[text.Size++] = Cp1251FromCodePoint(code_point);
    i += length;
  }
  return text;
}

// ---- The console's character set ---------------------------------------------------------------

// Takes the console's character set from the locale (LC_CTYPE). In the C/POSIX locale and in a
// Windows-1251 locale console bytes pass unchanged; otherwise they are converted.
void SelectConsoleCharset();

// Windows-1251 text as the console (and the file system) spells it; "?" for what it cannot show.
std::string ToConsoleCharset(std::string_view cp1251);

// Console text as Windows-1251; "?" for a character Windows-1251 lacks or an invalid sequence.
std::string FromConsoleCharset(std::string_view console);

// ---- Buffered text streams ---------------------------------------------------------------------

// A text destination: the console (converted to its character set) or a file (Windows-1251
// bytes as they stand). Text is collected in Buffer and written in large blocks.
struct TTextOut {
  int Fd = -1;
  bool IsConsole = false;
  std::string Buffer;
};

void PutText(TTextOut& out, std::string_view text);
void PutLineEnd(TTextOut& out);  // CR LF
// Writes out what is buffered; throws on a failed or short write.
void FlushText(TTextOut& out);

// A text source read in large blocks. A byte 26 (Ctrl-Z) ends the text, as the end of the
// file does.
struct TTextIn {
  int Fd = -1;
  std::string Buffer;
  std::size_t Pos = 0;
  bool Ended = false;
};

// True when no character is left before the end (or before a Ctrl-Z).
bool AtEndOfText(TTextIn& in);
// Reads up to the next LF, which is consumed and not stored; CRs are kept. False, with `line`
// empty, when the text has already ended.
bool ReadRawLine(TTextIn& in, std::string& line);
// Removes every CR: lines end with LF or CR LF, and a CR not followed by LF is dropped.
void DropCarriageReturns(std::string& line);

// ---- The console -------------------------------------------------------------------------------

// Attaches the console streams to the given descriptors, with empty buffers.
void AttachConsole(int in_fd, int out_fd, int err_fd);
TTextIn& ConsoleIn();
TTextOut& ConsoleOut();
TTextOut& ConsoleErr();

// From now on reads answers with line editing (cursor keys, history) when the program was
// built with libedit, the console is the process's own standard input and output, both are
// terminals, and the console speaks UTF-8. Otherwise, and on every pipe, reading stays plain.
void SelectLineEditing();

// Writes out what is buffered for the console, then reads its next line into `line` (CRs kept,
// the LF not). With line editing the buffered text after the last line end is the prompt, which
// the line editor shows itself. False when the input has ended.
bool ReadConsoleRawLine(std::string& line);

// ---- Files -------------------------------------------------------------------------------------
// Names are Windows-1251, as the user typed them; they are spelt in the console's character set
// before they reach the file system.

// Closes a descriptor that an error unwinds past; the checked way to close is CloseFile().
struct TFdGuard {
  explicit TFdGuard(int fd = -1) : Fd(fd) {}
  TFdGuard(const TFdGuard&) = delete;
  TFdGuard& operator=(const TFdGuard&) = delete;
  ~TFdGuard();
  int Fd;
};
// Closes the guarded descriptor, checked, and leaves the guard empty.
void CloseFile(TFdGuard& guard);

// open(2); throws on failure.
int OpenFile(std::string_view name, int flags, mode_t mode = 0666);
// open(2) that returns -1 with errno set instead of throwing.
int TryOpenFile(std::string_view name, int flags, mode_t mode = 0666);
void CloseFile(int fd);
std::uint64_t FileSize(int fd);
// Reads up to `size` bytes at `offset`; fewer only at the end of the file.
std::size_t ReadFileAt(int fd, void* data, std::size_t size, std::uint64_t offset);
// Writes all `size` bytes at `offset`; a write that makes no progress is "Disk full".
void WriteFileAt(int fd, const void* data, std::size_t size, std::uint64_t offset);
void SyncFile(int fd);
// True when `name` refers to an existing file that is not a directory.
bool FileExists(std::string_view name);
// True when both names refer to one existing file (the same device and inode).
bool IsSameFile(std::string_view first, std::string_view second);
// True when the open file and `name` are one file.
bool IsSameFile(int fd, std::string_view name);
// unlink(2) for clean-up on a failure path: whether it worked changes nothing.
void RemoveFileQuietly(std::string_view name) noexcept;
// Gives the file `to` the permission bits of the file `from`.
void CopyFileMode(int from, int to);
// rename(2): atomically puts `from` in the place of `to`.
void RenameFile(std::string_view from, std::string_view to);
// Makes a rename in the current directory durable.
void SyncCurrentDirectory();
