// The main program: the main menu, the catalogue menu and the entry point that runs them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The menus' shared state, owned by MainMenu for the whole run.
struct TMenuState {
  std::string FirstName;    // the catalogue; in main-menu choice 2 the text file
  std::string SecondName;   // the other file of a two-file choice
  std::uint8_t Choice = 0;  // the menu number last read, modulo 256
  bool Done = false;        // false makes the choice being served run again
  bool Quit = false;
  bool Back = false;
};

// Runs the main menu until the user confirms the exit.
void MainMenu();
// Runs the catalogue menu until the user goes back or exits.
void CatalogueMenu(TMenuState& state);
// Asks for the catalogue name again and makes the choice being served run again.
void ReAskCatalogueName(TMenuState& state, bool& valid);

// The whole program on the given console descriptors: banner, menus, and the fatal report on
// `err_fd` if an error ends it. Returns the exit status: 0 after a confirmed exit, 1 after a
// fatal error. `module` is the name the report gives the program.
int RunProgram(int in_fd, int out_fd, int err_fd, std::string_view module);

// The program as started from the shell: the dialogue without arguments (or with only "--"),
// else what the command line asks for.
int RunCommandLine(int argc, char** argv);
