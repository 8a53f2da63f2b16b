// The command line outside the dialogue: --help, --version, the errors of wrong arguments (in
// the user's language: the message catalogue of LC_MESSAGES, English where there is none), and
// the way to the commands.
#pragma once

#include <string_view>

// The name the program was started by (argv[0] without its folders), for its messages.
std::string_view ProgramName(int argc, char** argv);

// Serves a command line that asks for something other than the dialogue, setting the exit
// status: a command's own, 0 after --help or --version, 1 when their text could not be written,
// 2 for a wrong argument. False when the arguments ask for the dialogue: none, or only "--".
bool ServeCommandLine(int argc, char** argv, int& status);
