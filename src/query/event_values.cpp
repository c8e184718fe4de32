/*
 * Holds the slower readings of an event's values: a number field with blanks in it, and the date
 * as far as it is known.
 */
#include "query/event_values.h"

#include <cmath>

std::optional<double> knownValueSlowly(std::string_view field) {
  char packed[kMaxText];
  size_t n = 0;
  for (const char c : field)
    if (c != ' ' && n < sizeof packed) packed[n++] = c;
  if (n == 0) return std::nullopt;
  return parseDecimalChecked(std::string_view(packed, n));
}

EventDate eventDate(std::string_view line) {
  static constexpr int kFields[] = {field::Month, field::Day, field::Hour, field::Minute, field::Second};
  static constexpr int kLow[] = {1, 1, 0, 0, 0};
  static constexpr int kHigh[] = {12, 31, 23, 59, 59};
  EventDate d;
  d.parts[0] = recordYear(line);
  for (int i = 0; i < 5; ++i) {
    const std::optional<double> v = knownValue(line, kFields[i]);
    // The upper bound is exclusive at one above the highest value, so second 59.7 counts and
    // becomes 59, while 60 ends the known part.
    if (!v || !(*v >= kLow[i] && *v < kHigh[i] + 1)) break;
    d.parts[i + 1] = static_cast<int>(std::floor(*v));
    d.known = i + 2;
  }
  return d;
}
