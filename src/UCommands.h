// The table of the commands beside the dialogue, for scripts and for cataloguing a folder: list,
// find, report, export, import, add, delete, scan, dups, diff, summary and check, each with its
// usage, its help and the room that runs it (UReadCommands, UCompareCommands, UChangeCommands,
// UScanCommand); and the way to them, which reads a command's arguments, sets up its console
// and signals, and syncs what it wrote before its status says it is done.
#pragma once

#include <string>
#include <string_view>

// True when `name` is one of the commands.
bool IsCommand(std::string_view name);
// The commands as the program's --help lists them, each with its operands and, on a line of
// its own, what it does; translated.
std::string CommandList();
// The program's --help paragraph on exit statuses: those of the dialogue and every command, then
// each command's own; translated, filled to the help's width.
std::string ExitStatusParagraph();

// Runs the command argv[0], which IsCommand knows, with its arguments argv[1] to argv[argc - 1]
// and returns its exit status: 0 when done, 1 after a failure (said on standard error), 2 for
// a wrong argument; find, dups, diff and check as grep, diff and e2fsck -n give theirs: 0 or 1
// by what they found, 2 after an error. --help writes the command's help. `program` names the
// program in its messages.
int RunCommand(std::string_view program, int argc, char** argv);
