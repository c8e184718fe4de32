// Cutting a catalogue line into its fields, and the year that makes a line an event.
// Pure: texts are code page 437 byte strings, and nothing here allocates.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "catalogue/parameter_table.h"
#include "text/text.h"

inline constexpr size_t kMaxLine = 255;  // a catalogue line is cut here

// The characters of `line` from the field's start column, at most its width of them.
// Shorter when the line ends inside the field, empty when it ends before it. Blanks stay.
// The caller guarantees 1 <= k <= 27.
inline std::string_view fieldText(std::string_view line, int k) {
  const Parameter& p = parameter(k);
  const size_t start = static_cast<size_t>(p.startColumn - 1);
  if (line.size() <= start) return {};
  return line.substr(start, static_cast<size_t>(p.width));
}

// The general case of recordYear, out of line.
int16_t recordYearSlowly(std::string_view line);

// The year of columns 11-14 when they hold four digits: `x` their bytes, the first in the
// lowest byte (on a machine that stores the lowest byte first). -1 for any other bytes.
inline int fourDigitYear(uint32_t x) {
  if (!digitBytes(x, 0xFFFFFFFFu)) return -1;
  const uint32_t d = x - 0x30303030u;        // the first digit in the low byte
  const uint32_t pairs = d * 10 + (d >> 8);  // bytes 0 and 2: the two pairs of digits
  return static_cast<int>((pairs & 0xFF) * 100 + ((pairs >> 16) & 0xFF));
}

// parseInteger of columns 11-14 (fewer when the line is shorter), blanks not removed first.
// A line is an event when its year is above 0.
inline int16_t recordYear(std::string_view line) {
  // Nearly every line holds four digits there: tested and read four at a time, the rest the
  // long way.
  if constexpr (std::endian::native == std::endian::little) {
    if (line.size() >= 14) {
      uint32_t x;
      std::memcpy(&x, line.data() + 10, 4);
      if (const int year = fourDigitYear(x); year >= 0) return static_cast<int16_t>(year);
    }
  }
  return recordYearSlowly(line);
}
