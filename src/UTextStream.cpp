#include "UTextStream.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

#include "UCharset.h"
#include "UErrors.h"

namespace {

constexpr std::size_t kTextBlock = 1 << 16;   // read at a time
constexpr std::size_t kWriteBlock = 1 << 20;  // written at a time: a listing in few writes
constexpr char kCtrlZ = 26;

// Waits until a descriptor that would block (opened non-blocking by whoever shares it) is
// ready for `events`.
void WaitFor(int fd, short events) {
  pollfd ready{fd, events, 0};
  while (::poll(&ready, 1, -1) < 0) {
    if (errno != EINTR) RaiseOsErrorOn(fd);
  }
}

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        WaitFor(fd, POLLOUT);
        continue;
      }
      RaiseOsErrorOn(fd);
    }
    if (written == 0) throw FileError(EInOutError(kErrDiskFull), DescriptorName(fd));
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Makes at least one unread byte available; false at the end of the text. The block keeps its
// size between reads: growing it again each time would zero 64 KiB a block.
bool FillText(TTextIn& in) {
  if (in.Pos < in.End) return true;
  in.Pos = in.End = 0;
  if (in.Ended) return false;
  if (in.Buffer.size() != kTextBlock) in.Buffer.resize(kTextBlock);
  ssize_t got;
  for (;;) {
    got = ::read(in.Fd, in.Buffer.data(), kTextBlock);
    if (got >= 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) RaiseOsErrorOn(in.Fd);
    WaitFor(in.Fd, POLLIN);
  }
  in.End = static_cast<std::size_t>(got);
  const void* ctrl_z = std::memchr(in.Buffer.data(), kCtrlZ, in.End);
  if (ctrl_z != nullptr) in.End = static_cast<const char*>(ctrl_z) - in.Buffer.data();
  if (got == 0 || ctrl_z != nullptr) in.Ended = true;
  return in.End > 0;
}

// Where the next LF lies in the block, or End when it holds none.
std::size_t NextLineFeed(const TTextIn& in) {
  const char* start = in.Buffer.data() + in.Pos;
  const void* line_feed = std::memchr(start, '\n', in.End - in.Pos);
  return line_feed == nullptr ? in.End : static_cast<const char*>(line_feed) - in.Buffer.data();
}

// How much of a line is kept. No rule that reads a line tells a run of 1024 blanks from a
// longer one: numbers and the parts of a date skip leading blanks, a card's size ends at a
// blank, yes/no looks at the first character, record names refuse more than 12 characters and
// file names more than 255 bytes. And no answer the dialogue accepts is longer than 64 KiB once
// its blanks are cut so. A line without an end (an endless device) then costs bounded memory.
constexpr std::size_t kMaxBlankRun = 1024;
constexpr std::size_t kMaxLineKept = 1 << 16;

void AppendBounded(std::string& line, const char* text, std::size_t size) {
  if (line.size() + size <= kMaxBlankRun) {  // most lines: too short for either bound
    line.append(text, size);
    return;
  }
  std::size_t blanks = 0;
  while (blanks < line.size() && blanks < kMaxBlankRun && line[line.size() - 1 - blanks] == ' ') {
    ++blanks;
  }
  for (const char* end = text + size; text != end && line.size() < kMaxLineKept; ++text) {
    if (*text != ' ') {
      blanks = 0;
    } else if (blanks == kMaxBlankRun) {
      continue;
    } else {
      ++blanks;
    }
    line += *text;
  }
}

}  // namespace

std::string_view BufferedText(const TTextOut& out) { return {out.Buffer.data(), out.Used}; }

bool IsSpeltForConsole(const TTextOut& out) { return out.IsConsole && IsConsoleSpeltByTable(); }

char* TextRoom(TTextOut& out, std::size_t most) {
  if (out.Buffer.size() - out.Used < most) {
    // Growing by doubling, from a page, to a block and a little: a console that shows a few
    // prompts keeps a small buffer, a listing's fills once and is reused.
    const std::size_t room =
        std::min(std::max<std::size_t>(2 * out.Buffer.size(), 4096), kWriteBlock + kWriteBlock / 8);
    out.Buffer.resize(std::max(out.Used + most, room));
  }
  return out.Buffer.data() + out.Used;
}

void KeepText(TTextOut& out, std::size_t length) {
  assert(out.Used + length <= out.Buffer.size());
  out.Used += length;
  if (out.Used >= kWriteBlock) FlushText(out);
}

void PutText(TTextOut& out, std::string_view text) {
  if (IsSpeltForConsole(out)) {
    char* room = TextRoom(out, text.size() * kMostSpeltBytes + 8);
    KeepText(out, static_cast<std::size_t>(SpellForConsole(text, room) - room));
    return;
  }
  std::memcpy(TextRoom(out, text.size()), text.data(), text.size());
  KeepText(out, text.size());
}

void PutSpeltText(TTextOut& out, std::string_view spelt) {
  if (out.IsConsole && IsConsoleConverted() && !IsSpeltForConsole(out)) {
    // The text waiting is converted as it is written: what came before goes first.
    FlushText(out);
    try {
      WriteAll(out.Fd, spelt.data(), spelt.size());
    } catch (const EInOutError&) {
      out.WriteFailed = true;
      throw;
    }
    if (!spelt.empty()) out.AtLineStart = spelt.back() == '\n';
    return;
  }
  std::memcpy(TextRoom(out, spelt.size()), spelt.data(), spelt.size());
  KeepText(out, spelt.size());
}

void PutLineEnd(TTextOut& out) { PutText(out, "\r\n"); }

void FlushText(TTextOut& out) {
  if (out.Used == 0) return;
  // The text is dropped even when the write fails: it is lost then, not written twice. The
  // buffer keeps its room for the next block.
  struct TDropOnExit {
    std::size_t& Used;
    ~TDropOnExit() { Used = 0; }
  } drop{out.Used};
  const std::string_view text = BufferedText(out);
  out.AtLineStart = text.back() == '\n';
  try {
    if (out.IsConsole && IsConsoleConverted() && !IsSpeltForConsole(out)) {
      // In slices, so that the converted text stays small beside the buffer, and into room
      // kept for the next block: fresh room each time would cost a page fault a page.
      constexpr std::size_t kSlice = 1 << 18;
      for (std::size_t at = 0; at < text.size(); at += kSlice) {
        const std::string_view converted = ToConsoleCharset(text.substr(at, kSlice), out.Converted);
        WriteAll(out.Fd, converted.data(), converted.size());
      }
    } else {
      WriteAll(out.Fd, text.data(), text.size());
    }
  } catch (const EInOutError&) {
    out.WriteFailed = true;  // so that a caller with more to write can stop
    throw;
  }
}

bool AtEndOfText(TTextIn& in) { return !FillText(in); }

bool HasBufferedLine(const TTextIn& in) { return NextLineFeed(in) != in.End; }

bool ReadRawLine(TTextIn& in, std::string& line) {
  line.clear();
  ++in.Lines;
  if (!FillText(in)) return false;
  do {
    const std::size_t line_feed = NextLineFeed(in);
    AppendBounded(line, in.Buffer.data() + in.Pos, line_feed - in.Pos);
    if (line_feed != in.End) {
      in.Pos = line_feed + 1;
      return true;
    }
    in.Pos = in.End;
  } while (FillText(in));
  return true;
}

bool ReadRawLineView(TTextIn& in, std::string& spill, std::string_view& line) {
  if (!FillText(in)) {
    line = {};
    ++in.Lines;
    return false;
  }
  const std::size_t line_feed = NextLineFeed(in);
  // A line shorter than a run of blanks the bounds keep is kept whole by them anyway.
  if (line_feed != in.End && line_feed - in.Pos <= kMaxBlankRun) {
    line = std::string_view(in.Buffer.data() + in.Pos, line_feed - in.Pos);
    in.Pos = line_feed + 1;
    ++in.Lines;
    return true;
  }
  ReadRawLine(in, spill);
  line = spill;
  return true;
}

void DropCarriageReturns(std::string& line) {
  // Most lines end in CR LF: drop that CR first, so that the scan usually finds nothing more.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.find('\r') != std::string::npos) {
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
  }
}
