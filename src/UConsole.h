// The console: the program's standard input, output and error as text streams, and the
// line editor that reads answers on a terminal.
#pragma once

#include <string>
#include <string_view>

#include "UTextStream.h"

// Opens /dev/null on each of the descriptors 0 to 2 that is closed, the wrong way round (for
// writing on 0, for reading on 1 and 2), so that the program's own files never take their
// numbers and every use of a closed stream still fails and is reported.
void ReserveStandardStreams();

// Attaches the console streams to the given descriptors, with empty buffers.
void AttachConsole(int in_fd, int out_fd, int err_fd);
// Writes a message to standard error at once. Standard error may itself be closed or full:
// the message is then lost, and the exit status must tell of the failure.
void SayOnStandardError(std::string_view message);

TTextIn& ConsoleIn();
TTextOut& ConsoleOut();
TTextOut& ConsoleErr();

// Takes the console's locale from the environment (LC_CTYPE, and LC_MESSAGES for the command
// line's texts). When no locale is set at all (LC_ALL, LC_CTYPE and LANG unset or empty) and
// standard input and output are terminals, the console is taken to be UTF-8. With no locale set
// at all, file names are taken as UTF-8 whatever the streams are (TakeFileNamesAsUtf8).
void SelectConsoleLocale();

// From now on reads answers with line editing (cursor keys, completion of file names, history
// kept between runs) when the program was built with libedit and it can be loaded, the console
// is the process's own standard input and output, both are terminals, and the locale is not C.
// Otherwise, and on every pipe, reading stays plain.
void SelectLineEditing();

// True when a report on standard error would start on the line the console left unfinished
// (a prompt the input ended at): both share a terminal.
bool ConsoleNeedsLineEnd();

// Writes out what is buffered for the console, then reads its next line into `line` (CRs kept,
// the LF not). With line editing the buffered text after the last line end is the prompt, which
// the line editor shows itself. False when the input has ended. When the read would wait, every
// write not yet synced is synced first: the program never waits for a person with a change
// that a power cut could still undo.
bool ReadConsoleRawLine(std::string& line);
