// The main menu: the program's loop from the end of start-up until the user chooses "U".
#pragma once

#include <string_view>

#include "app/program_state.h"
#include "devices/console.h"
#include "devices/printer.h"

// The nine characters shown at the top right of the menu.
std::string_view cornerLabel();

// Shows the menu, reads a key, runs the chosen action, and again, until "U" (or "u"). Leaves the
// screen cleared in light grey on black.
void mainMenu(ProgramState& state, Console& console, PrinterDevice& printer);
