/*
 * Reads the year where recordYear's four-digit shortcut does not apply.
 */
#include "catalogue/record.h"

int16_t recordYearSlowly(std::string_view line) {
  // substr would throw on a line under 10 characters.
  if (line.size() <= 10) return parseInteger({});
  return parseInteger(line.substr(10, 4));
}
