// A small program that draws through the console and the terminal backend, for the end-to-end
// tests of the terminal and for anyone checking what a terminal sends.
//
//   console_demo screen   a screen of glyphs, colours and hostile bytes; any key but "q" redraws
//                         it with the key's code on row 25, "q" ends (status 0)
//   console_demo line     reads a line at "Testo: " and shows its bytes in hexadecimal, then
//                         waits for a key and ends
//   console_demo keys     the key-code dump: the bytes of each read and the keys they make,
//                         until Ctrl-C (status 0)
//   console_demo plain    writes a text before taking the screen over, then ends
//   console_demo fatal    the screen, then at the first key an exception nobody catches
// Ctrl-C elsewhere ends with status 255, as in the program.
#include "devices/console.h"
#include "terminal/terminal.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (!text.empty()) text += ' ';
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

void drawScreen(Console& console) {
  console.setAttribute(kMenuAttribute);
  console.clearScreen();
  console.write("Glifi:[");
  console.write(std::string("\x85\xF8\x1B\x01\x00\x7F\xB0\xDB", 8));
  console.write("]");
  console.gotoXY(1, 3);
  console.setAttribute(0x1E);
  console.write("GIALLO-SU-BLU");
  console.setAttribute(0x1F);
  console.write(" BIANCO-SU-BLU");
  console.setAttribute(kPlainAttribute);
  console.write(" GRIGIO-SU-NERO");
  console.setAttribute(0x4E);
  console.write(" GIALLO-SU-ROSSO");
  console.gotoXY(1, 5);
  console.setAttribute(kMenuAttribute);
  // Bytes that would change a terminal reached it raw: a title, reverse video, a clear, CSI.
  console.write(
      "Ostili:[\x1B]0;X\x07\x1B[?5h\x1B[2J\x9B"
      "31m]");
  console.gotoXY(1, 7);
  console.write("Fine riga 7");
  console.gotoXY(1, 25);
}

int runScreen(Console& console) {
  drawScreen(console);
  for (;;) {
    const uint8_t key = console.readKey();
    if (key == 'q') return 0;
    drawScreen(console);
    console.write("Tasto: " + std::to_string(key));
  }
}

int runLine(Console& console) {
  console.setAttribute(kPlainAttribute);
  console.clearScreen();
  console.write("Testo: ");
  const std::string line = console.readLine(255);
  console.write("Letto: [" + hex(line) + "]");
  console.readKey();
  return 0;
}

int runKeys(Console& console, Terminal& terminal) {
  console.setAttribute(kPlainAttribute);
  console.clearScreen();
  console.write("Codici dei tasti; Ctrl-C per finire.");
  console.endLine();
  for (;;) {
    console.flush();
    std::vector<Key> keys;
    const std::string bytes = terminal.readBytes(keys);
    std::string text = "byte [" + hex(bytes) + "] tasti:";
    bool end = false;
    for (const Key& k : keys) {
      if (k.kind == Key::Kind::Break) {
        text += " Ctrl-C";
        end = true;
      } else {
        text += " " + std::to_string(k.code);
      }
    }
    console.write(text);
    console.endLine();
    if (end) {
      console.flush();
      return 0;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "screen";
  std::string error;
  const std::unique_ptr<Terminal> terminal = Terminal::open(error);
  if (!terminal) {
    std::fprintf(stderr, "console_demo: %s\n", error.c_str());
    return 2;
  }
  Console console(*terminal, terminal.get());
  int status = 0;
  try {
    if (mode == "line") {
      status = runLine(console);
    } else if (mode == "keys") {
      status = runKeys(console, *terminal);
    } else if (mode == "fatal") {
      drawScreen(console);
      console.readKey();
      throw std::runtime_error("a fatal error, on purpose");
    } else if (mode == "plain") {
      console.write("Testo semplice \x85\xF8");
      console.endLine();
    } else {
      status = runScreen(console);
    }
    console.flush();
  } catch (const BreakRequested&) {
    status = 255;
  }
  terminal->giveBack();
  return status;
}
