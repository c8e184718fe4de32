// The 27 fields of an event as values for other programs: stable column names, numbers in their
// real units written as plain decimals, texts without their padding. Nothing here allocates.
#pragma once

#include <cstddef>
#include <string_view>

#include "catalogue/parameter_table.h"

// The column name of field k (1..27) in CSV headers and GeoJSON properties: short, ASCII, lower
// case, fixed for good (scripts rely on them).
std::string_view columnName(int k);

inline constexpr size_t kPlainDecimalMax = 160;  // a field of 22 digits moved by an exponent of 63

// The value of `digits` (a field's text without blanks) divided by ten to the power `shift`
// (0..2), written into `out` as a plain decimal: no exponent, no "+", a "-" only for a value that
// is not zero, no leading zeros before the units digit, no trailing zeros after the point, and no
// point for a whole number ("075" -> "75", "45.670" -> "45.67", "75" moved by 1 -> "7.5", "100"
// moved by 1 -> "10"). Exact: the digits are moved, never computed in binary. Returns the length
// written, or 0 when `digits` is not a number as parseDecimalChecked reads it.
size_t plainDecimal(std::string_view digits, int shift, char (&out)[kPlainDecimalMax]);

struct ExportedValue {
  enum class Kind {
    Blank,   // nothing but blanks
    Number,  // a Number field that reads as a number: `text` is its plain decimal in real units
    Text,    // a Text field, or a Number field that does not read as a number: the characters as
             // they stand (code page 437), blanks at both ends removed
  };
  Kind kind = Kind::Blank;
  std::string_view text;
};

// Turns field texts into values. The number forms live in the reader: a value's text stays valid
// until the next call of read().
class ExportReader {
 public:
  // `field` is fieldText(line, k) for 1 <= k <= 27. Tenths fields come out divided by ten.
  ExportedValue read(int k, std::string_view field);

 private:
  char number_[kPlainDecimalMax];
};
