// Buffered text streams over file descriptors: the console's and the text files'.
//
// Text is written and read in large blocks. A destination that is the console is converted to
// its character set as it is written; a text file gets the Windows-1251 bytes as they stand.
// A failed read or write raises EInOutError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A text destination: the console (converted to its character set) or a file (Windows-1251
// bytes as they stand). Text is collected in Buffer and written in large blocks: the first
// Used bytes of Buffer are the text waiting, the rest is room for more. The console's text is
// spelt as it is put (IsSpeltForConsole) where its charset allows, else converted as it is
// written.
struct TTextOut {
  int Fd = -1;
  bool IsConsole = false;
  std::string Buffer;
  std::size_t Used = 0;
  std::string Converted;     // room for the console's spelling of a block, kept for the next
  bool AtLineStart = true;   // the last byte written out was a line end (or none was written)
  bool WriteFailed = false;  // a write has failed: nothing more can be written here
};

// The text waiting to be written.
std::string_view BufferedText(const TTextOut& out);
// True when the text waiting in `out` is held as the console spells it: a console whose
// charset spells each byte on its own (IsConsoleSpeltByTable). Text formatted in place into
// such a destination must be spelt so too; PutText spells what it is given.
bool IsSpeltForConsole(const TTextOut& out);
void PutText(TTextOut& out, std::string_view text);
// Puts text that is spelt for the destination already (a name as the user gave it, in the
// locale's charset), which no conversion touches.
void PutSpeltText(TTextOut& out, std::string_view spelt);
// Room for up to `most` bytes after the text waiting, to be formatted there in place and kept
// with KeepText: a listing's lines are written straight where they wait, never copied.
char* TextRoom(TTextOut& out, std::size_t most);
// Keeps `length` bytes written into the room as part of the text waiting.
void KeepText(TTextOut& out, std::size_t length);
void PutLineEnd(TTextOut& out);  // CR LF
// Writes out what is buffered; throws on a failed or short write.
void FlushText(TTextOut& out);

// A text source read in large blocks. A byte 26 (Ctrl-Z) ends the text, as the end of the
// file does. A failed read raises, against the file the descriptor names; a descriptor that
// would block (a non-blocking pipe) is waited on.
struct TTextIn {
  int Fd = -1;
  std::string Buffer;  // the block read; its first End bytes are text, Pos the next unread
  std::size_t Pos = 0;
  std::size_t End = 0;
  bool Ended = false;
  // The lines asked for so far, those past the end of the text too: the number of the line
  // last read, as a card counts its four.
  std::uint64_t Lines = 0;
};

// True when no character is left before the end (or before a Ctrl-Z).
bool AtEndOfText(TTextIn& in);
// True when a whole line is already buffered, to be read without waiting.
bool HasBufferedLine(const TTextIn& in);
// Reads up to the next LF, which is consumed and not stored; CRs are kept. False, with `line`
// empty, when the text has already ended. A line of any length is read in bounded memory: a run
// of more than 1024 blanks keeps 1024, and past 64 KiB the rest of the line is dropped.
bool ReadRawLine(TTextIn& in, std::string& line);
// ReadRawLine as a view, valid until the next read of `in`: into the read buffer itself when
// the line lies there whole and is short (no copy, as for almost every line of a card file),
// else into `spill`.
bool ReadRawLineView(TTextIn& in, std::string& spill, std::string_view& line);
// Removes every CR: lines end with LF or CR LF, and a CR not followed by LF is dropped.
void DropCarriageReturns(std::string& line);
