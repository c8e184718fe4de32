/*
 * Checks three functions that turn PC screen data into what a terminal can show: an attribute byte
 * into colours and flags, the window size into a notice, and code page 437 text into UTF-8. They
 * are compared by their results alone, so no terminal is needed.
 */
#include "terminal/terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TerminalLook, PcColoursOnTerminalsOf256And8Colours) {
  struct Case {
    uint8_t attribute;
    bool set;
    int colours;
    // The low four bits give the foreground, the next three the background, and red and blue trade
    // places between the two numberings. So 0x1E has foreground 14, bright 6, which becomes 3 + 8
    // = 11, and background 1, which becomes 4.
    TerminalLook expected;
  } cases[] = {
      {0x17, false, 256, {-1, -1, false, false, false}},  // the terminal's own colours until set
      {0x17, true, 256, {7, 4, false, false, false}},     // light grey on blue
      {0x1E, true, 256, {11, 4, false, false, false}},    // yellow: bright brown
      {0x1F, true, 256, {15, 4, false, false, false}},
      {0x07, true, 256, {7, 0, false, false, false}},
      {0x4E, true, 256, {11, 1, false, false, false}},  // PC red is the terminal's 1
      {0x63, true, 256, {6, 3, false, false, false}},   // cyan on brown
      {0x9E, true, 256, {11, 4, false, true, false}},   // the blink bit, not a bright background
      {0x1E, true, 16, {11, 4, false, false, false}},
      {0x1E, true, 8, {3, 4, true, false, false}},  // 8 colours: bold for the bright ones
      {0x17, true, 8, {7, 4, false, false, false}},
      {0x1E, true, 0, {-1, -1, true, false, true}},  // no colours at all
      {0x0F, true, 0, {-1, -1, true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "attribute " << int(c.attribute) << " colours " << c.colours);
    EXPECT_EQ(terminalLook(c.attribute, c.set, c.colours), c.expected);
  }
}

// Words wrap at the width, longer ones are cut, and lines beyond the height are dropped: at 4x3
// "Finestra" fills two lines and "trop" the last.
TEST(TerminalLook, TheNoticeFitsTheWindow) {
  struct Case {
    int columns, rows;
    std::vector<std::string> lines;
  } cases[] = {
      {79, 24, {"Finestra troppo piccola: servono 80x25 caratteri"}},
      {30, 5, {"Finestra troppo piccola:", "servono 80x25 caratteri"}},
      {10, 10, {"Finestra", "troppo", "piccola:", "servono", "80x25", "caratteri"}},
      {10, 2, {"Finestra", "troppo"}},
      {4, 3, {"Fine", "stra", "trop"}},
      {1, 1, {"F"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows);
    EXPECT_EQ(tooSmallNotice(c.columns, c.rows), c.lines);
  }
}

TEST(TerminalLook, PlainTextReachesTheTerminalOnlyAsGlyphsAndCursorMoves) {
  // The length is given because the text holds a zero byte, which would otherwise end it early.
  const std::string text(
      "Catalogo\r\n\x85\xF8\x1B]0;X\x07\x9B"
      "2J\x00\x08",
      23);
  // Escape and 0x9B come out as glyphs, the bell vanishes, zero becomes a blank, and backspace
  // stays.
  EXPECT_EQ(plainTerminalText(text),
            "Catalogo\r\n\xC3\xA0\xC2\xB0\xE2\x86\x90]0;X\xC2\xA2"
            "2J \x08");
}

}  // namespace
