/*
 * Drives the text console with scripted keys and a display that records what it is given. The
 * console keeps its own screen of character cells, with a cursor counted from 1, and writing
 * changes that screen without drawing it; drawing comes with a flush or a wait for a key. Until
 * the first clearScreen, text also goes to the display as plain output. A break ends a read or a
 * write with an exception.
 */
#include "devices/console.h"
#include "support/scripted_keys.h"
#include "support/recording_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The keys and the display are declared before the console because members are built in that order
// and the console is given both.
struct ConsoleTest : ::testing::Test {
  ScriptedKeys keys;
  RecordingDisplay display;
  Console console{keys, &display};

  std::string row(int r) const { return console.screen().rowText(r); }
  const Cell& cell(int column, int r) const {
    // Tests count rows and columns from 1, the array from 0: cell(80, 25) is cells[24][79].
    return console.screen().cells[static_cast<size_t>(r - 1)][static_cast<size_t>(column - 1)];
  }
  // rowText gives the full width of a row, so expected text is filled up with blanks before it is
  // compared.
  static std::string padded(std::string text) {
    text.resize(kScreenColumns, ' ');
    return text;
  }
};

TEST_F(ConsoleTest, ClearScreenFillsInTheCurrentAttributeAndTakesOver) {
  console.write("abc");
  console.setAttribute(kMenuAttribute);
  EXPECT_FALSE(console.screen().takenOver);
  console.clearScreen();
  EXPECT_TRUE(console.screen().takenOver);
  EXPECT_EQ(console.whereX(), 1);
  EXPECT_EQ(console.whereY(), 1);
  for (int r : {1, 13, 25}) {
    EXPECT_EQ(row(r), padded(""));
    EXPECT_EQ(cell(80, r).attribute, kMenuAttribute);
  }
}

// A bad position is dropped, not moved to the nearest edge: (81, 1) leaves the cursor at (10, 5).
// Both coordinates must be in range, or neither is taken.
TEST_F(ConsoleTest, GotoOutsideTheScreenIsIgnored) {
  console.gotoXY(10, 5);
  const int outside[][2] = {{0, 1}, {81, 1}, {1, 0}, {1, 26}, {-5, -5}, {100, 100}};
  for (const auto& p : outside) {
    SCOPED_TRACE(testing::Message() << p[0] << "," << p[1]);
    console.gotoXY(p[0], p[1]);
    EXPECT_EQ(console.whereX(), 10);
    EXPECT_EQ(console.whereY(), 5);
  }
  console.gotoXY(80, 25);
  EXPECT_EQ(console.whereX(), 80);
  EXPECT_EQ(console.whereY(), 25);
}

TEST_F(ConsoleTest, AttributesAndTextColour) {
  EXPECT_FALSE(console.screen().attributeSet);
  console.setAttribute(static_cast<uint8_t>(kBlinkBit | 0x10 | colour::White));
  console.setTextColor(colour::Yellow);
  EXPECT_EQ(console.attribute(), 0x10 | colour::Yellow);  // background kept, blinking cleared
  EXPECT_TRUE(console.screen().attributeSet);
  console.setAttribute(kPlainAttribute);
  console.setTextColor(colour::White);
  EXPECT_EQ(console.attribute(), colour::White);
  console.write("x");
  EXPECT_EQ(cell(1, 1), (Cell{'x', colour::White}));
}

// The cursor moves on as soon as column 80 is filled, without waiting for another character. A
// write to the last cell therefore scrolls at once, and that character ends up on row 24.
TEST_F(ConsoleTest, WriteWrapsAfterColumn80AndScrollsPastTheLastCell) {
  console.clearScreen();
  console.write("top");
  console.gotoXY(79, 24);
  console.write("ABCD");  // A B at the end of row 24, C D at the start of row 25
  EXPECT_EQ(row(24).substr(78), "AB");
  EXPECT_EQ(row(25).substr(0, 2), "CD");
  EXPECT_EQ(console.whereX(), 3);
  EXPECT_EQ(console.whereY(), 25);

  console.setAttribute(kMenuAttribute);
  console.gotoXY(80, 25);
  console.write("Z");  // the last cell: the screen scrolls and the cursor is at (1, 25)
  EXPECT_EQ(console.whereX(), 1);
  EXPECT_EQ(console.whereY(), 25);
  EXPECT_EQ(row(1), padded(""));  // "top" scrolled away
  EXPECT_EQ(row(23).substr(78), "AB");
  EXPECT_EQ(row(24).substr(0, 2), "CD");
  EXPECT_EQ(row(24)[79], 'Z');
  EXPECT_EQ(row(25), padded(""));
  EXPECT_EQ(cell(1, 25).attribute, kMenuAttribute);  // the new row is in the current attribute
  EXPECT_EQ(cell(1, 24).attribute, kPlainAttribute);
}

// Return and line feed are separate moves: 13 changes only the column and 10 only the row. Code 8
// moves left without erasing and stops at column 1.
TEST_F(ConsoleTest, CursorCodes) {
  struct Case {
    const char* name;
    int column, row;
    uint8_t code;
    int expectedColumn, expectedRow;
    bool scrolls;
  } cases[] = {
      {"bell", 5, 5, 7, 5, 5, false},
      {"left", 5, 5, 8, 4, 5, false},
      {"left at column 1", 1, 5, 8, 1, 5, false},
      {"down keeps the column", 5, 5, 10, 5, 6, false},
      {"down below the last row", 5, 25, 10, 5, 25, true},
      {"return", 5, 5, 13, 1, 5, false},
      {"return at column 1", 1, 25, 13, 1, 25, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedKeys k;
    Console con(k);
    con.clearScreen();
    con.write("first");
    con.gotoXY(c.column, c.row);
    const int bells = con.bellCount();
    con.writeChar(c.code);
    EXPECT_EQ(con.whereX(), c.expectedColumn);
    EXPECT_EQ(con.whereY(), c.expectedRow);
    // The word on row 1 is the sign of a scroll: it disappears only if the rows moved up.
    EXPECT_EQ(con.screen().rowText(1).substr(0, 5), c.scrolls ? "     " : "first");
    EXPECT_EQ(con.bellCount(), bells + (c.code == 7 ? 1 : 0));
    for (int r = 2; r <= kScreenRows; ++r) EXPECT_EQ(con.screen().rowText(r), padded(""));  // nothing shown
  }
}

TEST_F(ConsoleTest, OtherCodesAreShownAsCharacters) {
  console.clearScreen();
  // The length is passed because the text starts with a zero byte, at which a plain literal would
  // end.
  console.write(std::string("\x00\x01\x1B\x0C\x85\xF8\xFF", 7));
  EXPECT_EQ(row(1).substr(0, 7), std::string("\x00\x01\x1B\x0C\x85\xF8\xFF", 7));
  EXPECT_EQ(console.whereX(), 8);
}

TEST_F(ConsoleTest, EndLineGoesToColumn1AndScrollsBelowTheLastRow) {
  console.clearScreen();
  console.write("one");
  console.endLine();
  EXPECT_EQ(console.whereX(), 1);
  EXPECT_EQ(console.whereY(), 2);
  // From the last row endLine can't go lower, so the rows move up, "one" leaves the screen and the
  // new row takes the attribute set just before.
  console.gotoXY(40, 25);
  console.setAttribute(kMenuAttribute);
  console.endLine();
  EXPECT_EQ(console.whereX(), 1);
  EXPECT_EQ(console.whereY(), 25);
  EXPECT_EQ(row(1), padded(""));
  EXPECT_EQ(cell(1, 25).attribute, kMenuAttribute);
}

// The bell reaches the display too, and the one flush records a screen that is not yet taken over.
// After clearScreen the plain output must stop growing, or text would appear both there and on the
// drawn screen.
TEST_F(ConsoleTest, BeforeTakingOverTextGoesToTheTerminalAsItComes) {
  console.write("Catalogo non trovato");
  console.endLine();
  console.writeChar(7);
  console.flush();
  EXPECT_EQ(display.plain, "Catalogo non trovato\r\n");
  EXPECT_EQ(display.bells, 1);
  ASSERT_EQ(display.drawn.size(), 1u);
  EXPECT_FALSE(display.drawn[0].takenOver);
  console.clearScreen();
  console.write("later");
  EXPECT_EQ(display.plain, "Catalogo non trovato\r\n");
}

TEST_F(ConsoleTest, DrawsBeforeEveryKeyWaitNotAfterWrites) {
  console.clearScreen();
  console.write("menu");
  EXPECT_TRUE(display.drawn.empty());
  keys.type("ab");
  EXPECT_EQ(console.readKey(), 'a');
  ASSERT_EQ(display.drawn.size(), 1u);
  EXPECT_EQ(display.drawn[0].rowText(1).substr(0, 4), "menu");
  EXPECT_EQ(console.readKey(), 'b');
  EXPECT_EQ(display.drawn.size(), 2u);
  EXPECT_EQ(console.screen().rowText(1).substr(0, 4), "menu");  // readKey does not echo
  // With no keys left the script throws, so a test that gives too few keys fails instead of
  // waiting for ever.
  EXPECT_THROW(console.readKey(), ScriptExhausted);
}

TEST_F(ConsoleTest, ReadLineEditing) {
  // The echo and the returned line are checked apart. With a limit of 4, "123456" is echoed in
  // full and only "1234" is returned. Erased characters leave blanks, hence "de " after a line of
  // three. Some literals are split because a following letter such as c would be read as part of
  // the hex escape.
  struct Case {
    const char* name;
    std::string keys;
    size_t limit;
    std::string line;
    std::string shown;  // row 3 from column 5
    int nextColumn;     // the cursor after Enter is on row 4
  } cases[] = {
      {"plain", "abc\r", 255, "abc", "abc", 1},
      {"backspace",
       "abx\x08"
       "c\r",
       255, "abc", "abc", 1},
      {"ctrl-s",
       "abx\x13"
       "c\r",
       255, "abc", "abc", 1},
      {"backspace at the start",
       "\x08\x08"
       "a\r",
       255, "a", "a", 1},
      {"esc erases the whole line",
       "abc\x1B"
       "de\r",
       255, "de", "de ", 1},
      {"ctrl-a erases the whole line",
       "abc\x01"
       "x\r",
       255, "x", "x  ", 1},
      {"esc on an empty line",
       "\x1B"
       "q\r",
       255, "q", "q", 1},
      {"other controls ignored",
       "a\x1A\x02\x09\x0A\x1F"
       "b\r",
       255, "ab", "ab", 1},
      {"cp437 characters taken", "\x85\xF8\xFF\r", 255, "\x85\xF8\xFF", "\x85\xF8\xFF", 1},
      {"no-character key ignored", std::string("a\0b\r", 4), 255, "ab", "ab", 1},
      {"caller keeps limit", "123456\r", 4, "1234", "123456", 1},
      {"empty line", "\r", 255, "", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedKeys k(c.keys);
    Console con(k);
    con.clearScreen();
    con.gotoXY(5, 3);
    EXPECT_EQ(con.readLine(c.limit), c.line);
    EXPECT_EQ(con.screen().rowText(3), padded("    " + c.shown));
    EXPECT_EQ(con.whereX(), c.nextColumn);
    EXPECT_EQ(con.whereY(), 4);
    // The read must stop right at the Enter: keys left over would mean that it ended too early.
    EXPECT_EQ(k.remaining(), 0u);
  }
}

// The line holds 126 characters, 80 on row 1 and 46 on row 2. The four typed after that are
// neither shown nor returned, but the Enter still ends the line, so the next read starts at
// "next".
TEST_F(ConsoleTest, ReadLineHoldsAt126CharactersAndKeepsTheRestForLater) {
  keys.type(std::string(130, 'x') + "\rnext\r");
  console.clearScreen();
  const std::string line = console.readLine(255);
  EXPECT_EQ(line, std::string(126, 'x'));
  EXPECT_EQ(row(1), std::string(80, 'x'));
  EXPECT_EQ(row(2), padded(std::string(46, 'x')));
  EXPECT_EQ(console.whereY(), 3);
  EXPECT_EQ(console.readLine(4), "next");
}

TEST_F(ConsoleTest, ReadLineEraseAcrossTheRowStartStaysAtColumn1) {
  // The echo wrapped to row 2; back-blank-back cannot go past column 1 and so rubs out in place.
  keys.type(std::string(81, 'y') + "\x08\x08\r");
  console.clearScreen();
  // Two erasures leave 79 of the 81 characters in the line, while row 1 still shows 80: here the
  // screen and the line differ.
  EXPECT_EQ(console.readLine(255), std::string(79, 'y'));
  EXPECT_EQ(row(1), std::string(80, 'y'));
  EXPECT_EQ(row(2), padded(""));
}

// The first word of the first line that isn't blank is the number, and the rest of that line is
// dropped. Of 31 zeros and "12" the cut leaves 31 zeros and a 1, hence 1. Erasing works before the
// word is read, so "12x" and a backspace give 12.
TEST_F(ConsoleTest, ReadNumber) {
  struct Case {
    std::string keys;
    int32_t expected;
  } cases[] = {
      {"42\r", 42},        {"  -17  9\r", -17},
      {"\r   \r7\r", 7},  // blank lines are skipped
      {"abc\r", 0},        {"$1F\r", 31},
      {"70000\r", 70000},                                       // not cut to 16 bits
      {"2147483648\r", 0}, {std::string(31, '0') + "12\r", 1},  // the word is cut at 32 characters
      {"12x\b\r", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ScriptedKeys k(c.keys);
    Console con(k);
    con.clearScreen();
    EXPECT_EQ(con.readNumber(), c.expected);
    EXPECT_EQ(k.remaining(), 0u);
  }
}

TEST_F(ConsoleTest, BreakInsideALineWritesCaretCAndDiscardsTypeAhead) {
  keys.type("12");
  keys.pressBreak();
  keys.type("more\r");
  console.clearScreen();
  console.setAttribute(kMenuAttribute);
  // Starting on the last row makes the line end after ^C scroll: "12" is echoed at columns 10 and
  // 11, ^C follows at 12 and 13, and all four are then on row 24.
  console.gotoXY(10, 25);
  EXPECT_THROW(console.readLine(255), BreakRequested);
  EXPECT_EQ(row(24).substr(9, 4), "12^C");  // the line end at the last row scrolled
  EXPECT_EQ(cell(12, 24).attribute, kMenuAttribute);
  EXPECT_EQ(console.whereX(), 1);
  EXPECT_EQ(console.whereY(), 25);
  EXPECT_EQ(keys.remaining(), 0u);
  ASSERT_FALSE(display.drawn.empty());
  // The last picture drawn already holds the ^C, so it is on the display when the exception leaves
  // readLine.
  EXPECT_EQ(display.drawn.back().rowText(24).substr(9, 4), "12^C");
}

// The text is written in full before the break is looked for, so ^C follows it. The b typed after
// the break is thrown away as well.
TEST_F(ConsoleTest, BreakIsNoticedAfterAWrite) {
  keys.type("a");
  console.clearScreen();
  EXPECT_EQ(console.readKey(), 'a');
  keys.pressBreak();
  keys.type("b");
  EXPECT_THROW(console.write("text"), BreakRequested);
  EXPECT_EQ(row(1), padded("text^C"));
  EXPECT_EQ(console.whereY(), 2);
  EXPECT_EQ(keys.remaining(), 0u);
}

// A break keeps its place in the script: it is pending only once the keys before it are taken.
// Reading it uses it up, and the next read finds the script empty.
TEST(ScriptedKeys, BreakWaitsBehindTheKeysTypedBeforeIt) {
  ScriptedKeys keys("ab");
  keys.pressBreak();
  EXPECT_FALSE(keys.breakPending());
  EXPECT_EQ(keys.nextKey().code, 'a');
  EXPECT_EQ(keys.nextKey().code, 'b');
  EXPECT_TRUE(keys.breakPending());
  EXPECT_EQ(keys.nextKey().kind, Key::Kind::Break);
  EXPECT_THROW(keys.nextKey(), ScriptExhausted);
}

}  // namespace
