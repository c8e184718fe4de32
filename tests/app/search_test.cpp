#include "app/search.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/fixture_catalogue.h"
#include "support/failing_source.h"
#include "support/session.h"
#include "sys/files.h"

using testsupport::fixtureCatalogue;
using testsupport::Session;

namespace {

// Runs one search with the keys given; the menu's colours are set first, as the menu leaves them.
void run(Session& s, int parameter, const std::string& keys) {
  s.console.setAttribute(kMenuAttribute);
  s.console.setTextColor(colour::White);
  s.state.selectedParameter = parameter;
  s.keys.type(keys);
  runSearch(s.state, s.console, s.printer);
  EXPECT_EQ(s.keys.remaining(), 0u);
}

std::string cells(const Screen& screen, int column, int row, size_t length) {
  return screen.rowText(row).substr(static_cast<size_t>(column - 1), length);
}

}  // namespace

TEST(Search, ChoiceScreenAsksAgainUntilTheAnswerIsAParameter) {
  Session s(fixtureCatalogue());
  run(s, 0, "0\r28\rabc\r8\r1\r59\rS");
  const Screen& first = s.display.drawn.front();
  EXPECT_EQ(cells(first, 9, 2, 69), "Ricerca per parametro specifico su catalogo terremoti italiani NT 4.1");
  EXPECT_EQ(cells(first, 29, 4, 26), "Anni selezionati 1005-2020");
  EXPECT_EQ(first.cells[3][28].attribute, 0x1E);  // yellow on blue
  EXPECT_EQ(cells(first, 23, 7, 37), "Sono diponibili i seguenti parametri:");
  EXPECT_EQ(first.cells[6][22].attribute, 0x1F);  // white on blue
  EXPECT_EQ(cells(first, 2, 9, 11), "1-N\xF8 Record");
  EXPECT_EQ(cells(first, 28, 9, 18), "2-Tipo Record (Tr)");
  EXPECT_EQ(cells(first, 54, 9, 11), "3-Anno (Ye)");
  EXPECT_EQ(cells(first, 2, 17, 22), "25-Dev.Std. di Ms (Sd)");
  EXPECT_EQ(cells(first, 54, 17, 17), "27-Profondit\x85 (H)");
  EXPECT_EQ(first.cells[16][53].attribute, 0x1E);
  EXPECT_EQ(first.rowText(19), std::string(9, ' ') + "Quale parametro scegli [1-27] ? " + std::string(39, ' '));

  // Each wrong answer is gone when the question is asked again.
  for (size_t i = 1; i < s.display.drawn.size(); ++i) {
    const Screen& screen = s.display.drawn[i];
    if (screen.row == 19 && screen.column == 42) {
      SCOPED_TRACE(i);
      EXPECT_EQ(screen.rowText(19).substr(41), std::string(39, ' '));
      EXPECT_EQ(screen.rowText(20), std::string(80, ' '));
    }
  }
  EXPECT_EQ(s.state.value1, "1");
  EXPECT_EQ(s.state.value2, "59");
  EXPECT_EQ(s.state.selectedParameter, 8);  // Secondo keeps the extra column
  EXPECT_NE(s.printed().find("Secondo compreso fra 1 e 59 negli anni 1005-2020\r\n"), std::string::npos);
}

TEST(Search, ValuePromptsOfTheChoiceScreen) {
  {
    Session s(fixtureCatalogue());
    run(s, 0, "9\rmessina\rS");
    const Screen& asked = s.display.drawn[s.display.drawn.size() - 2];
    const std::string prompt = "Parametro Area Epicentrale (Ax): Valore ? messina";
    EXPECT_EQ(asked.rowText(21).substr(3, prompt.size()), prompt);
    EXPECT_NE(s.printed().find("* TOTALE EVENTI: 2 *  \x0C"), std::string::npos);
  }
  {
    Session s(fixtureCatalogue());
    run(s, 0, "16\r38\r39\rS");
    const Screen& last = s.display.drawn.back();
    EXPECT_EQ(last.rowText(21).substr(3, 47), "Latitudine: da un minimo di 38 a un massimo di ");
    EXPECT_EQ(s.state.selectedParameter, 0);  // Latitudine is in the standard layout
    EXPECT_NE(s.printed().find("* TOTALE EVENTI: 3 *  \x0C"), std::string::npos);
  }
  {
    // A first answer that would put the second prompt past column 80: it follows the cursor.
    Session s(fixtureCatalogue());
    // The answer wraps onto row 22 and Enter leaves the cursor at column 1 of row 23.
    run(s, 0, "12\r" + std::string(60, '1') + "\r2\rS");
    bool seen = false;
    for (const Screen& screen : s.display.drawn) {
      if (screen.row != 23 || screen.column != 18) continue;
      EXPECT_EQ(screen.rowText(23).substr(0, 17), " a un massimo di ");
      seen = true;
    }
    EXPECT_TRUE(seen);
  }
}

TEST(Search, PrinterQuestion) {
  struct Case {
    std::string key;
    bool toPrinter;
    std::string shown;
  } cases[] = {{"s", true, "S"}, {"S", true, "S"}, {"n", false, "N"}, {"x", false, "X"}, {"\x85", false, "\x85"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Session s(fixtureCatalogue());
    s.keys.type(c.key);
    askPrinter(s.state, s.console);
    EXPECT_EQ(s.state.toPrinter, c.toPrinter);
    EXPECT_EQ(s.console.screen().rowText(23).substr(9, 56), "Invio i risultati della ricerca alla stampante (s/N) ? " + c.shown);
    EXPECT_EQ(s.console.whereY(), 24);
    EXPECT_EQ(s.console.whereX(), 1);
  }
}

TEST(Search, ScreenReportOfTheMenuSearches) {
  struct Case {
    int parameter;
    std::string value1, value2;
    std::string heading;
    int events;
  } cases[] = {
      {9, "messina", "", "Area Epicentrale (Ax)=MESSINA negli anni 1005-2020", 2},
      {19, "70", "80", "Zona Sismogenetica(Sz) compreso fra 70 e 80 negli anni 1005-2020", 3},
      {14, "6", "8", "Intens.Max.Oss.(Ix) compreso fra 6 e 8 negli anni 1005-2020", 1},
      {26, "5,5", "7", "Magnit. Macrosism.(Mm) compreso fra 5,5 e 7 negli anni 1005-2020", 3},
      {3, "1005", "2020", "Tutti i terremoti  negli anni 1005-2020", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    Session s(fixtureCatalogue());
    s.state.value1 = c.value1;
    s.state.value2 = c.value2;
    run(s, c.parameter, "N ");
    const Screen& total = s.display.drawn.back();
    const std::string row1 = total.rowText(1);
    EXPECT_EQ(row1.substr(row1.find_first_not_of(' '), c.heading.size()), c.heading);
    const std::string expected = "* TOTALE EVENTI: " + std::to_string(c.events) + " *  Premi un tasto...";
    EXPECT_EQ(total.rowText(4 + c.events).substr(0, expected.size()), expected);
  }
}

TEST(Search, YearIntervalLimitsEverySearch) {
  Session s(fixtureCatalogue());
  s.state.yearFrom = 1349;
  s.state.yearFromText = "1349";
  s.state.yearTo = 1915;
  s.state.yearToText = "1915";
  s.state.value1 = "0";
  s.state.value2 = "100";
  run(s, 19, "S");  // every zone: only the events from 1349 to 1915
  EXPECT_NE(s.printed().find("* TOTALE EVENTI: 5 *  "), std::string::npos);
  EXPECT_EQ(s.printed().find("ARE"), std::string::npos);
}

TEST(Search, CatalogueRemovedAfterStartUp) {
  Session s(fixtureCatalogue());
  std::remove(s.cataloguePath.c_str());
  s.state.value1 = "MESSINA";
  run(s, 9, "S ");
  EXPECT_EQ(s.display.drawn.back().rowText(24).substr(0, 20), "Catalogo non trovato");
  EXPECT_EQ(s.printed(), "");  // nothing printed
}

TEST(Search, CatalogueBytesAreShownNeverObeyed) {
  // BEL, BS, a form feed, a tab and Esc are bytes of the area. On the screen they are glyphs:
  // no bell, no cursor move, the layout intact.
  const std::string area = std::string("AB\x07\x08\x0C\t") + "CD\x1B[2J";
  std::string catalogue = "header\r\n";
  catalogue += testsupport::eventLine({{11, "1908"}, {32, area}}) + "\r\n";
  Session s(catalogue);
  s.state.value1 = "ab";
  run(s, 9, "N ");
  const Screen& total = s.display.drawn.back();
  EXPECT_EQ(total.rowText(4).substr(17, area.size()), area);
  EXPECT_EQ(total.rowText(5).substr(0, 20), "* TOTALE EVENTI: 1 *");
  EXPECT_EQ(s.console.bellCount(), 0);
}

TEST(Search, PrepareFoldsValue1AndLeavesTheLayout) {
  ProgramState state;
  state.selectedParameter = 9;
  state.value1 = "messina \x85";
  const SearchCriteria c = prepareSearch(state);
  EXPECT_EQ(state.value1, "MESSINA \x85");
  EXPECT_EQ(c.text, "MESSINA \x85");
  EXPECT_EQ(state.selectedParameter, 0);
  state.selectedParameter = 12;
  prepareSearch(state);
  EXPECT_EQ(state.selectedParameter, 12);
}

// A catalogue that cannot be read to its end, or that changed while it was read: the report
// stops there, and in place of the total the screen tells why and waits for a key (the printout
// ends with the same line and a form feed); then the menu comes back.
TEST(Search, AReadErrorStopsTheReportAndSaysWhy) {
  std::string catalogue = "Catalogo di prova\r\n";
  for (int i = 0; i < 30; ++i) catalogue += testsupport::eventLine({{11, std::to_string(1500 + i)}, {32, "MESSINA"}}) + "\r\n";
  const struct {
    CatalogueOpener open;
    std::string why;
    std::string pageKeys;  // one key for each full page shown on the screen before the failure
  } failures[] = {{failingOpener(catalogue.size() / 2), "Input/output error", ""},
                  {failingOpener(catalogue.size() / 2, kChangedWhileRead), "the catalogue changed while it was read", ""},
                  {changedOpener(kChangedWhileRead), "the catalogue changed while it was read", " "}};
  for (const auto& failure : failures)
    for (const char* keys : {"N ", "S "}) {
      SCOPED_TRACE(failure.why + ", " + keys);
      Session s(catalogue);
      s.state.openCatalogue = failure.open;
      s.state.value1 = "messina";
      // Every key taken: the printer's question, the pages' and the one after the reason.
      run(s, 9, std::string(1, keys[0]) + (keys[0] == 'N' ? failure.pageKeys : "") + " ");
      const Screen& last = s.display.drawn.back();
      EXPECT_EQ(last.rowText(11).find("Errore di lettura del catalogo:"), 24u);
      EXPECT_NE(last.rowText(12).find(failure.why), std::string::npos);
      if (keys[0] == 'S') {
        const std::string printed = s.printed();
        EXPECT_EQ(printed.find("TOTALE"), std::string::npos);
        const std::string end = "Errore di lettura del catalogo: " + failure.why + "\r\n\f";
        ASSERT_GE(printed.size(), end.size());
        EXPECT_EQ(printed.substr(printed.size() - end.size()), end);
        EXPECT_NE(printed.find("MESSINA"), std::string::npos);  // the events read before it
      }
    }
}
