// The console dialogue: reading lines, characters and numbers from the console, the start
// banner, yes/no questions and file-name prompts.
//
// Every read first flushes what has been written to the console, so a prompt is always seen
// before its answer is read. When the console input has ended (or a Ctrl-Z byte was read), any
// read raises EInOutError "Read beyond end of file": there is no answer to wait for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Writes Windows-1251 text to the console.
void WriteConsole(std::string_view text);

// Reads one line, without its LF or CR LF; a CR not followed by LF is dropped.
std::string ReadConsoleLine();

// The first character of the next line (CR for an empty line ended by CR LF, LF for one ended by
// a bare LF); the rest of the line is skipped.
char ReadConsoleChar();

// Skips blanks, tabs and line ends, converts the next run of at most 32 visible characters by
// the integer rule and skips the rest of that line. A run that does not convert raises
// EInOutError "Invalid numeric input".
std::int32_t ReadConsoleInteger();

// The integer rule: leading blanks, an optional sign, then decimal digits or a hexadecimal
// number introduced by "$", "x", "X", "0x" or "0X", and nothing after. The value must fit in
// 32 bits (signed for decimal; a hexadecimal value with the top bit set is negative). False, with
// `value` unchanged, when the text does not convert.
bool TryStrToInt(std::string_view text, std::int32_t& value);

// Writes the two-line start banner, waits for Enter and writes an empty line.
void ShowBanner();

// Asks `question` followed by " (Y/N): " until the first character of the answer is Y, y, N, n,
// Д, д, Н or н; true for Y, y, Д and д.
bool AskYesNo(std::string_view question);

// True when no character of `name` is one of " * / : < > ? \ |.
bool IsValidFileName(std::string_view name);

// IsValidFileName, and no NUL byte either, which would cut the name short on its way to the
// file system.
bool IsUsableFileName(std::string_view name);

// Writes `prompt` and ": ", reads a line into `name` and returns true when the name is usable and
// a file of that name exists exactly when `mustExist` says it should. A directory is not a file.
bool AskFileName(std::string_view prompt, std::string& name, bool mustExist);
