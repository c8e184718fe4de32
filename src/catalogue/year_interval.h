// The year interval of a search, as numbers and as texts: the years the events must lie in, and
// the same interval as the titles and the page headings show it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/text.h"

struct YearInterval {
  static constexpr size_t kTextLength = 4;  // a year text keeps at most 4 characters

  int16_t yearFrom = 0;
  int16_t yearTo = 0;
  std::string yearFromText;  // code page 437, at most 4 characters each
  std::string yearToText;

  // The interval of two texts as typed: each kept to its first 4 characters, the years their
  // values (parseInteger: 0 for a text that is not a number).
  static YearInterval fromTexts(std::string_view from, std::string_view to) {
    YearInterval years;
    years.yearFromText = std::string(cutText(from, kTextLength));
    years.yearToText = std::string(cutText(to, kTextLength));
    years.yearFrom = parseInteger(years.yearFromText);
    years.yearTo = parseInteger(years.yearToText);
    return years;
  }
};
