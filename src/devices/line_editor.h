// The editing rules of one typed line, applied a key at a time. Pure: the caller shows on the
// screen what each step asks for (Console::readLine does).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What one key asks the screen to show.
struct LineEdit {
  enum class Kind {
    Ignore,  // nothing changes
    Echo,    // the key's character is written at the cursor
    Erase,   // `erased` characters are rubbed out: back one column, a blank, back again, each
    End,     // the line is complete: the cursor goes to column 1 of the next row
  };
  Kind kind = Kind::Ignore;
  size_t erased = 0;
};

class LineEditor {
 public:
  // Applies one key (a key typed on a line of kTypedLineCapacity characters is ignored): 32-255 are taken as typed, 8 (Backspace) and 19 (Ctrl+S) erase the last
  // character, 27 (Esc) and 1 (Ctrl+A) the whole line, 13 (Enter) ends the line, every other
  // code is ignored. Keys after the end are ignored.
  LineEdit step(uint8_t key);

  const std::string& text() const { return text_; }
  bool ended() const { return ended_; }

 private:
  std::string text_;
  bool ended_ = false;
};
