/*
 * Runs the main menu from queued keys and compares the screens it draws, the state it leaves and
 * the printed bytes with fixed expectations. A test builds a Session over the fixture catalogue,
 * queues its keys and only then calls mainMenu, so a script has to foresee every question. The
 * menu returns when it reads "u" or "U"; the scripts without it leave mainMenu by an exception.
 * s.display.drawn keeps the screens in order, the first menu at its front.
 */
#include "app/main_menu.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/fixture_catalogue.h"
#include "support/session.h"

using testsupport::fixtureCatalogue;
using testsupport::screenText;
using testsupport::Session;

namespace {

// Demands that the menu took the entire script: a key left over means that it returned earlier
// than the test meant. `keys` must end with "u" or "U", otherwise the wait for a further key
// throws ScriptExhausted.
void runMenu(Session& s, const std::string& keys) {
  s.keys.type(keys);
  mainMenu(s.state, s.console, s.printer);
  EXPECT_EQ(s.keys.remaining(), 0u);
}

}  // namespace

TEST(MainMenu, ScreenTextAndColours) {
  Session s(fixtureCatalogue());
  runMenu(s, "u");
  const Screen& menu = s.display.drawn.front();
  // screenText drops the blanks at the end of each row. \x85 and \xF8 are the code page 437 bytes
  // for an accented a and the degree sign.
  EXPECT_EQ(screenText(menu), "                                                                      NTQ " NTQUERY_VERSION
                              "\n"
                              "               Interrogazione catalogo terremoti italiani NT 4.1\n"
                              "\n"
                              "         0) - Set intervallo di tempo per la ricerca (Attuale: anni 1005-2020)\n"
                              "\n"
                              "         1) - Terremoti per AREA EPICENTRALE (Nomi Citt\x85, Regioni)\n"
                              "\n"
                              "         2) - Terremoti per N\xF8 ZONA SISMOGENETICA (Da 1 a 80, 91,98)\n"
                              "\n"
                              "         3) - Terremoti per INTENSITA' OSSERVATA (Ix - Scala Mercalli MCS)\n"
                              "\n"
                              "         4) - Terremoti per MAGNITUDO MACROSISMICA (Mm)\n"
                              "\n"
                              "         5) - TUTTI i Terremoti nell'intervallo di tempo: anni 1005-2020\n"
                              "\n"
                              "         6) - Terremoti per un PARAMETRO definibile dall'utente\n"
                              "\n"
                              "         U) - Termina programma\n"
                              "\n"
                              "         Scegli --->\n"
                              "\n\n\n\n\n");
  // cells counts from 0, so [0][70] is column 71 of row 1. 23 is 0x17: background 1 (blue) in the
  // high half, text colour 7 in the low half.
  EXPECT_EQ(menu.cells[0][70].attribute, 23);    // the corner label in light grey on blue
  EXPECT_EQ(menu.cells[1][15].attribute, 0x1E);  // menu lines in yellow on blue
  EXPECT_EQ(menu.cells[19][9].attribute, 0x1E);
  EXPECT_EQ(menu.cells[24][79].attribute, 23);  // cleared in light grey on blue
  // The prompt fills columns 10 to 20 and a blank follows, so the cursor waits at column 22.
  EXPECT_EQ(menu.column, 22);
  EXPECT_EQ(menu.row, 20);
  // "U" ends: light grey on black, cleared.
  const Screen& end = s.console.screen();
  EXPECT_EQ(screenText(end), std::string(25, '\n'));
  EXPECT_EQ(end.cells[12][40].attribute, kPlainAttribute);
}

// The label is made from the project's version, and is not in the program as plain text.
TEST(MainMenu, CornerLabelIsTheVersionAndNotPlainTextInTheProgram) {
  EXPECT_EQ(cornerLabel(), "NTQ " NTQUERY_VERSION);
  std::ifstream program(std::string(NTQUERY_BINARY_DIR) + "/ntquery", std::ios::binary);
  ASSERT_TRUE(program) << "the build makes ntquery beside the tests";
  const std::string bytes((std::istreambuf_iterator<char>(program)), std::istreambuf_iterator<char>());
  // Without this an empty read would let the next check pass for nothing.
  EXPECT_GT(bytes.size(), 0u);
  EXPECT_EQ(bytes.find("NTQ " NTQUERY_VERSION), std::string::npos);
  EXPECT_NE(bytes.find(NTQUERY_VERSION), std::string::npos);  // --version has it in plain text
}

TEST(MainMenu, OtherKeysOnlyDrawTheMenuAgain) {
  Session s(fixtureCatalogue());
  runMenu(s,
          "s\x1B"
          "7U");
  ASSERT_EQ(s.display.drawn.size(), 4u);
  EXPECT_EQ(s.display.drawn[1].rowText(20).substr(9, 13), "Scegli --->  ");  // drawn anew, no echo
  EXPECT_EQ(s.state.menuChoice, 'U');
}

// The answers are kept as typed and the years are their numeric values, so an empty or non-numeric
// answer stays as text but counts as year 0.
TEST(MainMenu, IntervalDialogue) {
  struct Case {
    std::string keys;
    std::string fromText, toText;
    int from, to;
    std::string shown;
  } cases[] = {
      {"1200\r1800\r", "1200", "1800", 1200, 1800, "1200-1800"},
      {"10055\r19999\r", "1005", "1999", 1005, 1999, "1005-1999"},  // five digits: four kept
      {"\r1500\r", "", "1500", 0, 1500, "0-1500"},
      {"\r\r", "", "", 0, 0, "0-0"},
      {"abc\r99\r", "abc", "99", 0, 99, "0-99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Session s(fixtureCatalogue());
    runMenu(s, "0" + c.keys + "u");
    EXPECT_EQ(s.state.yearFromText, c.fromText);
    EXPECT_EQ(s.state.yearToText, c.toText);
    EXPECT_EQ(s.state.yearFrom, c.from);
    EXPECT_EQ(s.state.yearTo, c.to);
    const Screen& again = s.display.drawn.back();
    EXPECT_EQ(again.rowText(4).substr(9, 60 + c.shown.size()),
              "0) - Set intervallo di tempo per la ricerca (Attuale: anni " + c.shown + ")");
    // The blank after the interval proves that a shorter one, such as "0-0", leaves nothing of
    // "1005-2020" behind it.
    EXPECT_EQ(again.rowText(14).substr(63, c.shown.size() + 1), c.shown + " ");
  }
}

TEST(MainMenu, IntervalPromptsAndSecondPromptColumns) {
  struct Case {
    std::string keys;
    int column;
    std::string first, second;
  } cases[] = {
      {"0", 50, "Intervallo [1005-2020]: dall'anno ", "all'anno "},
      {"2", 54, "Zona Sismogenetica [1-80,91,98]: dal N\xF8 ", "al N\xF8 "},
      {"3", 48, "Intensit\x85 [3-12]: da un minimo di ", "a un massimo di "},
      {"4", 47, "Magnitudo [3-7]: da un minimo di ", "a un massimo di "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Session s(fixtureCatalogue());
    // Only the first prompt gets an answer. The second finds no key left, mainMenu throws
    // ScriptExhausted, and the last screen drawn is the one with both prompts.
    s.keys.type(c.keys + "1\r");
    try {
      mainMenu(s.state, s.console, s.printer);
    } catch (const ScriptExhausted&) {
    }
    const Screen& asking = s.display.drawn.back();
    EXPECT_EQ(asking.rowText(22).substr(9, c.first.size()), c.first);
    // `column` counts from 1, substr from 0. For "0" the answer "1" stands at column 44, yet the
    // second prompt begins at 50.
    EXPECT_EQ(asking.rowText(22).substr(static_cast<size_t>(c.column - 1), c.second.size()), c.second);
    EXPECT_EQ(asking.cells[21][9].attribute, 0x1F);  // prompts in white
    EXPECT_EQ(asking.rowText(20).substr(21, 1), c.keys);
  }
}

// A script is the menu choice, its values ended by Enter, then "S" for the printer: "270\r80\rS"
// is choice 2 with 70 and 80. Choice 5 asks for no values; the last script first sets the years
// with choice 0.
TEST(MainMenu, EachSearchWithItsParameterAndValues) {
  struct Case {
    std::string keys;
    std::string title;
    int events;
  } cases[] = {
      {"1messina\rS", "Area Epicentrale (Ax)=MESSINA negli anni 1005-2020\r\n", 2},
      {"270\r80\rS", "Zona Sismogenetica(Sz) compreso fra 70 e 80 negli anni 1005-2020\r\n", 3},
      {"36\r8\rS", "Intens.Max.Oss.(Ix) compreso fra 6 e 8 negli anni 1005-2020\r\n", 1},
      {"47\r7.4\rS", "Magnit. Macrosism.(Mm) compreso fra 7 e 7.4 negli anni 1005-2020\r\n", 4},
      {"5s", "Tutti i terremoti  negli anni 1005-2020\r\n", 7},
      {"69\rmarsica\rS", "Area Epicentrale (Ax)=MARSICA negli anni 1005-2020\r\n", 1},
      {"01700\r2020\r5S", "Tutti i terremoti  negli anni 1700-2020\r\n", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Session s(fixtureCatalogue());
    runMenu(s, c.keys + "u");
    const std::string printed = s.printed();
    EXPECT_EQ(printed.substr(0, c.title.size()), c.title);
    const std::string total = "* TOTALE EVENTI: " + std::to_string(c.events) + " *  \x0C";
    // Output shorter than the total line is compared as it is: the subtraction would wrap around
    // and substr would throw.
    EXPECT_EQ(printed.size() >= total.size() ? printed.substr(printed.size() - total.size()) : printed, total);
    // The menu came back with the printer choice and the counters reset.
    EXPECT_FALSE(s.state.toPrinter);
    EXPECT_EQ(s.state.eventCount, 0);
    EXPECT_EQ(s.state.linesOnPage, 0);
    EXPECT_EQ(s.state.selectedParameter, 0);
  }
}

TEST(MainMenu, CtrlCAtTheMenuEndsWithCaretC) {
  Session s(fixtureCatalogue());
  s.keys.type("s");
  s.keys.pressBreak();
  s.keys.type("1");  // typed ahead: discarded
  // Typed at once, the Ctrl-C is noticed at the end of the echo of "s".
  EXPECT_THROW(mainMenu(s.state, s.console, s.printer), BreakRequested);
  EXPECT_EQ(s.console.screen().rowText(20).substr(9, 15), "Scegli ---> S^C");
  EXPECT_EQ(s.keys.remaining(), 0u);
}
