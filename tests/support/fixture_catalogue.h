// A small catalogue for dialogue tests: two header lines, then seven events.
#pragma once

#include <string>

#include "support/session.h"

namespace testsupport {

// Each member is the finished text of a field, padding included, so a row can leave a field blank.
// The rows below fill the members by position: `second` comes last here, although its place on the
// line is before the area.
struct FixtureEvent {
  std::string year, month, day, hour, minute, area, ix, lat, lon, zone, mm, depth, second;
};

inline std::string fixtureLine(const FixtureEvent& e) {
  // The texts must already have their field's width. The month's three characters from 16 reach up
  // to the day at 19, and the five of `mm` from 128 reach up to the depth at 133.
  return eventLine({{11, e.year},
                    {16, e.month},
                    {19, e.day},
                    {22, e.hour},
                    {25, e.minute},
                    {28, e.second},
                    {32, e.area},
                    {75, e.ix},
                    {84, e.lat},
                    {91, e.lon},
                    {102, e.zone},
                    {128, e.mm},
                    {133, e.depth}});
}

// The rows differ in what they leave blank: the first has no date beyond the year, only the last
// three have seconds, and the last has no zone.
inline const FixtureEvent kFixtureEvents[] = {
    {"1005", "   ", "   ", "   ", "   ", "AREZZO", "  75", " 43.470", " 11.880", " 29", "   52", "  ", "    "},
    {"1349", "09 ", "09 ", "   ", "   ", "APPENNINO LAZIALE", "  90", " 41.500", " 13.880", " 56", "   61", "  ", "    "},
    {"1693", "01 ", "11 ", "13 ", "30 ", "SICILIA ORIENTALE", " 110", " 37.140", " 15.010", " 79", "   74", "  ", "    "},
    {"1783", "02 ", "05 ", "12 ", "   ", "CALABRIA", " 110", " 38.300", " 15.970", " 72", "   70", "  ", "    "},
    {"1908", "12 ", "28 ", "04 ", "20 ", "STRETTO DI MESSINA", " 110", " 38.150", " 15.680", " 72", "   71", "10", "00.0"},
    {"1915", "01 ", "13 ", "06 ", "52 ", "MARSICA", " 110", " 42.010", " 13.530", " 57", "   70", "15", "48.0"},
    {"2020", "02 ", "07 ", "13 ", "04 ", "MESSINA", "  40", " 38.200", " 15.500", "   ", "   40", "  ", "12.0"},
};

inline std::string fixtureCatalogue() {
  std::string text = "Catalogo di prova NT 4.1\r\n   anni 1005-2020\r\n";
  for (const FixtureEvent& e : kFixtureEvents) text += fixtureLine(e) + "\r\n";
  return text;
}

}  // namespace testsupport
