// The terminal type's description (terminfo), for the backend only.
#pragma once

#include <string>

// Checks that $TERM names a known terminal that can place the cursor. Sends nothing to the
// terminal. False with the reason in `error` otherwise.
bool terminalTypeUsable(int fd, std::string& error);

// The bytes of a string capability of the terminal curses has started on, without delays;
// empty when the terminal has none.
std::string capabilityBytes(const char* name);
