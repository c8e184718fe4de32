// The user's terminal, the one place the program meets it: the controlling terminal (/dev/tty,
// never standard input or output) read for keys and drawn with curses. This header includes no
// curses; the small pure helpers below are what the backend decides without a terminal.
//
// The backend may end the process itself, always after giving the terminal back:
//   - exit status 2 when the terminal opened but curses cannot be started on it (the first
//     draw), with the reason on standard error;
//   - 128 + SIGHUP when the terminal goes away while a key is awaited (a hang-up, or end of
//     input from it);
//   - 128 + n on a signal n that ends a program (SIGTERM, SIGHUP, SIGQUIT, SIGALRM ...), from
//     the handlers open() installs.
// Everything else comes back to the caller: open() reports a terminal it cannot use, and the
// program decides.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devices/console.h"

// How a cell's attribute is shown on a terminal with `colours` colours (0 when it has none).
// Colours are the terminal's numbers (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta,
// 6 cyan, 7 white, 8-15 their bright forms); -1 is the terminal's own default colour, used
// everywhere until the program first sets an attribute.
struct TerminalLook {
  short foreground = -1;
  short background = -1;
  bool bold = false;  // a bright foreground on a terminal of 8 colours
  bool blink = false;
  bool reverse = false;  // a coloured background on a terminal without colours
  bool operator==(const TerminalLook&) const = default;
};
TerminalLook terminalLook(uint8_t attribute, bool attributeSet, int colours);

// The notice shown while the terminal is smaller than the screen, cut into lines that fit a
// terminal of `columns` x `rows` (words are not split unless one is wider than the terminal).
std::vector<std::string> tooSmallNotice(int columns, int rows);

// The UTF-8 text for code page 437 text written at the terminal's own cursor: codes 8, 10 and 13
// keep their effect, 7 is dropped (the bell rings apart), every other code is its glyph, so no
// byte reaches the terminal raw.
std::string plainTerminalText(std::string_view text);

class Terminal final : public KeySource, public Display {
 public:
  // Opens the controlling terminal, puts it in the program's mode (no echo, keys one by one,
  // Ctrl-S and Ctrl-Q delivered, Ctrl-C a break) and installs the signal handlers. Empty, with
  // the reason in `error`, when there is no controlling terminal or it cannot be used.
  static std::unique_ptr<Terminal> open(std::string& error);
  ~Terminal() override;  // gives the terminal back
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  Key nextKey() override;
  bool breakPending() override;
  void discardTypeAhead() override;

  // For work that waits on a descriptor (a printer that takes nothing): waits until `fd` is
  // ready for `events` (fd -1: nothing), `timeoutMs` passed (-1: no limit), or a key or signal
  // came; keys are kept for later, the screen is redrawn after a resize. False once a Ctrl-C is
  // waiting.
  bool waitFor(int fd, short events, int timeoutMs);

  // Until the screen is taken over, only the plain text written so far goes out; afterwards
  // curses brings the terminal up to the screen (the notice instead while it is too small; keys
  // typed while the notice is shown are dropped, as the user could not see what they did).
  void draw(const Screen& screen) override;
  void writePlain(std::string_view text) override;
  void bell() override;

  // Gives the terminal back as it was found: modes, cursor, colours and the user's screen.
  // Safe to call more than once; nothing may be drawn afterwards.
  void giveBack();

  // For the key-code dump: waits for the next bytes from the keyboard and returns them as they
  // came; the keys they complete are appended to `keys`. A Ctrl-C gives a break key.
  std::string readBytes(std::vector<Key>& keys);

 private:
  struct Impl;
  explicit Terminal(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};
