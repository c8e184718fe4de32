// The console: an in-memory 80x25 text screen with a cursor and a current attribute, and the
// keyboard. Every rule of the screen lives here; a terminal backend only draws the finished grid
// (through Display) and delivers keys (through KeySource). Texts are code page 437 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

// Text attributes are background * 16 + foreground, PC text-mode colour numbers.
namespace colour {
inline constexpr uint8_t Blue = 1;
inline constexpr uint8_t LightGrey = 7;
inline constexpr uint8_t Yellow = 14;
inline constexpr uint8_t White = 15;
}  // namespace colour

// The colours by the part they play on the program's screens (foregrounds on the menu's blue).
namespace role {
inline constexpr uint8_t Heading = colour::White;     // report headings, totals, messages
inline constexpr uint8_t EventLine = colour::Yellow;  // report lines, and the prompt between pages
inline constexpr uint8_t Label = colour::Yellow;      // the extra column's label in the heading
inline constexpr uint8_t ValueCell = colour::White;   // the extra column's value on each line
inline constexpr uint8_t MenuEntry = colour::Yellow;  // menu entries, the parameter list
inline constexpr uint8_t Question = colour::White;    // questions and the answers typed to them
}  // namespace role
inline constexpr uint8_t kBlinkBit = 0x80;
inline constexpr uint8_t kMenuAttribute = 23;  // light grey on blue
inline constexpr uint8_t kPlainAttribute = 7;  // light grey on black

struct Cell {
  uint8_t code = ' ';
  uint8_t attribute = kPlainAttribute;
  bool operator==(const Cell&) const = default;
};

// The grid alone: plain data, copyable, compared in tests.
struct Screen {
  std::array<std::array<Cell, kScreenColumns>, kScreenRows> cells{};
  int column = 1;  // cursor, counted from 1
  int row = 1;
  uint8_t attribute = kPlainAttribute;
  bool attributeSet = false;  // false until the program first sets an attribute: then the
                              // terminal's own default colours are used
  bool takenOver = false;     // false until the first clearScreen: until then writes go to the
                              // terminal as plain text at its own cursor

  // Row `row` (from 1) as text, trailing blanks kept; for tests.
  std::string rowText(int row) const;
};

// One key as the console sees it: a code page 437 character (0 for a key that produces none:
// arrows, function and editing keys), or the Ctrl-C break.
struct Key {
  enum class Kind { Char, Break };
  Kind kind = Kind::Char;
  uint8_t code = 0;
};

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Blocks until a key is there; a key typed ahead is returned at once.
  virtual Key nextKey() = 0;
  // True when a Ctrl-C is waiting (checked after every console write); never blocks.
  virtual bool breakPending() = 0;
  // Drops every key typed ahead.
  virtual void discardTypeAhead() = 0;
};

class Display {
 public:
  virtual ~Display() = default;
  // Brings the terminal up to date with `screen`. Called before every wait for a key and
  // before the program ends, never after each character.
  virtual void draw(const Screen& screen) = 0;
  // Before the first clearScreen the console has not taken over the terminal: what is written
  // goes to the terminal's own cursor as plain text (code page 437; 13, 10 and 8 move the
  // cursor). It may be held until the next draw.
  virtual void writePlain(std::string_view text) { (void)text; }
  // Code 7 was written; it may sound at the next draw.
  virtual void bell() {}
};

// Thrown once Ctrl-C has been noticed and "^C" written: the entry point gives the terminal back
// and ends with status 255. Nothing else in the program throws.
struct BreakRequested {};

class Console {
 public:
  explicit Console(KeySource& keys, Display* display = nullptr);

  void clearScreen();                // every cell blank in the current attribute; cursor (1, 1)
  void gotoXY(int column, int row);  // outside the screen: ignored
  int whereX() const { return screen_.column; }
  int whereY() const { return screen_.row; }
  void setTextColor(int foreground);  // keeps the background, clears blinking
  void setAttribute(uint8_t attribute);
  uint8_t attribute() const { return screen_.attribute; }

  void write(std::string_view text);  // wraps after column 80, scrolls past the last cell
  void writeChar(uint8_t code);       // 7 bell, 8 left, 10 down, 13 to column 1; others shown
  void endLine();                     // column 1 of the next row, scrolling below the last
  // Writes catalogue text: every code is shown as its character, 7, 8, 10 and 13 included, so
  // that a line's bytes never sound the bell or move the cursor. Wraps and scrolls as write().
  void writeLiteral(std::string_view text);

  uint8_t readKey();                   // one key, no echo
  std::string readLine(size_t limit);  // one typed line, echoed; the caller keeps `limit`
  int32_t readNumber();                // first word of the first non-blank line, as a number

  // Throws BreakRequested when a Ctrl-C is waiting. Long work without key reads calls it.
  void checkBreak();

  // Draws the screen now (before the program ends).
  void flush();

  const Screen& screen() const { return screen_; }
  int bellCount() const { return bells_; }

 private:
  void put(uint8_t code);      // one character cell at the cursor, then advance
  void nextRow();              // one row down, scrolling below the last
  void control(uint8_t code);  // writeChar without the break check
  void draw();
  [[noreturn]] void breakNow();  // "^C", a line end, drawn; throws BreakRequested

  Screen screen_;
  KeySource& keys_;
  Display* display_;
  int bells_ = 0;
};
