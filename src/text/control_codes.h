// The control codes the program gives a meaning to, by name. On the console the cursor codes
// act on the cursor; typed, the editing keys edit a line; in a catalogue Ctrl-Z ends the file.
#pragma once

#include <cstdint>

namespace control {
inline constexpr uint8_t ClearLine = 1;  // Ctrl-A: erases the whole line typed
inline constexpr uint8_t Break = 3;      // Ctrl-C: ends the program
inline constexpr uint8_t Bell = 7;
inline constexpr uint8_t Backspace = 8;   // one column left; typed, erases the last character
inline constexpr uint8_t LineFeed = 10;   // one row down
inline constexpr uint8_t FormFeed = 12;   // the printer's next page
inline constexpr uint8_t Return = 13;     // column 1; typed, ends the line (Enter)
inline constexpr uint8_t EraseLast = 19;  // Ctrl-S: erases the last character typed
inline constexpr uint8_t CtrlZ = 26;      // the end of a catalogue
inline constexpr uint8_t Escape = 27;     // typed alone, erases the whole line
inline constexpr uint8_t Delete = 127;    // the Backspace key of most terminals
}  // namespace control
