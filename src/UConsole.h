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

// From now on reads answers with line editing (cursor keys, history) when the program was
// built with libedit, the console is the process's own standard input and output, both are
// terminals, and the console speaks UTF-8. Otherwise, and on every pipe, reading stays plain.
void SelectLineEditing();

// Writes out what is buffered for the console, then reads its next line into `line` (CRs kept,
// the LF not). With line editing the buffered text after the last line end is the prompt, which
// the line editor shows itself. False when the input has ended. When the read would wait, every
// write not yet synced is synced first: the program never waits for a person with a change
// that a power cut could still undo.
bool ReadConsoleRawLine(std::string& line);
