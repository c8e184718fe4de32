/*
 * Checks, from two tables of cases, how a typed bound becomes a number and how a parameter with
 * its two values becomes a search's title and layout.
 */
#include "query/criteria.h"

#include <gtest/gtest.h>

#include <string>

TEST(TypedBound, DecimalsCommasAndExactTenths) {
  struct Case {
    std::string typed;
    // When true the result is in tenths, so "6.75" gives 67.5, unrounded; otherwise "45,67" stays
    // 45.67.
    bool tenths;
    double value;
  } cases[] = {
      {"7", true, 70},         {"5.5", true, 55},       {"5,5", true, 55},       {"6.7", true, 67},  {"1.1", true, 11},
      {" 1 . 1 ", true, 11},   {"5.", true, 50},        {".5", true, 5},         {"-0.5", true, -5}, {"6.75", true, 67.5},
      {"5e-1", true, 5},       {"", true, 0},           {"abc", true, 0},        {"5,5,5", true, 0}, {"45.67", false, 45.67},
      {"45,67", false, 45.67}, {"40000", false, 40000}, {"32768", false, 32768}, {"", false, 0},     {"1e2", false, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("typed \"" + c.typed + "\"" + (c.tenths ? " tenths" : ""));
    // Doubles compared exactly: "6.7" must give 67 itself, not a neighbour. Blank or unreadable
    // text gives 0, and "5,5,5" is not cut to 5.5.
    EXPECT_EQ(typedBound(c.typed, c.tenths), c.value);
  }
}

TEST(Criteria, TitlesAndLayouts) {
  struct Case {
    int parameter;
    std::string value1, value2;
    // Values appear as typed, comma or blank included; parameter 3 shows neither.
    std::string title;
    int layout;
  } cases[] = {
      {9, "MESSINA", "", "Area Epicentrale (Ax)=MESSINA", 0},
      {14, "6", "8", "Intens.Max.Oss.(Ix) compreso fra 6 e 8", 0},
      {26, "5,5", "7", "Magnit. Macrosism.(Mm) compreso fra 5,5 e 7", 0},
      {3, "1005", "2020", "Tutti i terremoti ", 0},
      {8, "1", "2", "Secondo compreso fra 1 e 2", 8},
      {16, "45", "46", "Latitudine compreso fra 45 e 46", 0},
      {15, "", "", "Intensit\x85 Epic.(Io) compreso fra  e ", 15},
      {2, "MA", "", "Tipo Record (Tr)=MA", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter);
    const SearchCriteria s = buildCriteria(c.parameter, c.value1, c.value2);
    EXPECT_EQ(s.title, c.title);
    EXPECT_EQ(s.layout, c.layout);
    EXPECT_EQ(s.searchParameter, c.parameter);
  }
  // The 22-character label and 300 letters make 322, cut to 255.
  EXPECT_EQ(buildCriteria(9, std::string(300, 'A'), "").title.size(), 255u);
}
