// The commands beside the dialogue, for scripts and for cataloguing a folder: list, find,
// report, export, import, add, delete and scan. Each runs the catalogue operations the dialogue
// runs, with their rules, syncs, replacements and locks, and reports in the GNU form.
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

// Runs the command argv[0] with its arguments argv[1] to argv[argc - 1] and returns its exit
// status: 0 when done, 1 after a failure (said on standard error), 2 for a wrong argument;
// find, as grep: 0 when a record matched, 1 when none did, 2 after an error. `program` names
// the program in its messages.
int RunCommand(std::string_view program, int argc, char** argv);
