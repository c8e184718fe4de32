// How a catalogue's lines end and how its bytes are read.
#pragma once

enum class LineMode {
  Normal,  // lines end with CR, optionally followed by LF; a lone LF is an ordinary character
  LfOnly,  // lines end with LF; a CR just before the LF is not part of the line
};

enum class TextEncoding {
  Cp437,  // bytes are code page 437 characters as they stand
  Utf8,   // every line is turned back into code page 437 before it is cut into columns
};
