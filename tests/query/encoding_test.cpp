// A catalogue saved as UTF-8 reads exactly like its code page 437 original, line by line: a line
// of code page 437 among them changes nothing for the others.
#include <gtest/gtest.h>

#include "text/cp437.h"
#include "app/search.h"
#include "support/fixture_catalogue.h"
#include "support/session.h"

using testsupport::eventLine;
using testsupport::Session;

namespace {

std::string accentedCatalogue() {
  std::string text = "Catalogo di prova\r\n";
  const char* areas[] = {"CITT\x85 DI CASTELLO", "FORL\x8D", "ALT\x8A VALLE \x82 \x97", "LO\x9A\x94 \x80\x87"};
  int year = 1500;
  for (const char* area : areas)
    text += eventLine({{11, std::to_string(year++)}, {32, area}, {84, " 43.470"}, {102, " 29"}, {128, "   52"}}) + "\r\n";
  return text;
}

std::string printedSearch(const std::string& catalogue, int parameter, const std::string& v1, const std::string& v2) {
  Session s(catalogue);
  s.state.selectedParameter = parameter;
  s.state.value1 = v1;
  s.state.value2 = v2;
  s.keys.type("S");
  runSearch(s.state, s.console, s.printer);
  return s.printed();
}

}  // namespace

TEST(Encoding, Utf8CatalogueGivesTheSamePrintout) {
  const std::string cp437 = accentedCatalogue();
  const std::string utf8 = cp437ToUtf8(cp437);
  ASSERT_NE(cp437, utf8);
  {
    Session s(utf8);
    EXPECT_EQ(s.state.yearFrom, 1500);
    EXPECT_EQ(s.state.yearTo, 1503);
  }
  // One byte that is not UTF-8, in a line of its own after the last event, in a header line
  // and in an event: the other lines read as before.
  const std::string bad = "\x85 nota\r\n";
  const std::string cp437Event = eventLine({{11, "1600"}, {32, "CITT\x85"}}) + "\r\n";
  const std::pair<std::string, std::string> mixed[] = {
      {cp437 + bad, utf8 + bad},
      {bad + cp437, bad + utf8},
      {cp437 + cp437Event, utf8 + cp437Event},
  };
  struct Case {
    int parameter;
    std::string v1, v2;
  } cases[] = {{9, "citt\x85", ""}, {9, "\x82", ""}, {3, "1500", "1503"}, {19, "29", "29"}, {26, "5", "6"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter);
    const std::string a = printedSearch(cp437, c.parameter, c.v1, c.v2);
    EXPECT_EQ(a, printedSearch(utf8, c.parameter, c.v1, c.v2));
    EXPECT_EQ(a.find("\xC3"), std::string::npos);  // code page 437 on the printer
    for (const auto& [cp437Text, utf8Text] : mixed) {
      SCOPED_TRACE(cp437Text.substr(0, 8));
      EXPECT_EQ(printedSearch(cp437Text, c.parameter, c.v1, c.v2), printedSearch(utf8Text, c.parameter, c.v1, c.v2));
    }
  }
  // The area keeps its 22 columns: the zone after it is still found.
  EXPECT_NE(printedSearch(utf8, 19, "29", "29").find("* TOTALE EVENTI: 4 *"), std::string::npos);
}
