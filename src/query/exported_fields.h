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

// The two halves of plainDecimal, for callers that cut fields themselves (exported_line.h).
// A decimal's significant digits and where its point stands among them: the value is
// 0.DIGITS x 10^point, negative when `negative`.
struct DecimalDigits {
  char digits[kWidestField];
  size_t count = 0;  // significant digits kept
  size_t seen = 0;   // digits read, zeros included
  long point = 0;
  bool negative = false;
  bool seenPoint = false;
};

// Reads a sign, then digits with at most one point, from text[0..n) (n <= kWidestField) into
// `d`; returns where it stopped (n, or the first character that is none of these).
inline size_t readDecimalDigits(const char* text, size_t n, DecimalDigits& d) {
  size_t i = 0;
  if (i < n && (text[i] == '+' || text[i] == '-')) d.negative = text[i++] == '-';
  for (; i < n; ++i) {
    const char c = text[i];
    if (c == '.' && !d.seenPoint) {
      d.seenPoint = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    ++d.seen;
    if (d.count == 0 && c == '0') {
      if (d.seenPoint) --d.point;  // a leading zero after the point moves the point, not the digits
      continue;
    }
    d.digits[d.count++] = c;
    if (!d.seenPoint) ++d.point;
  }
  return i;
}

// Writes `d`, its point moved `shift` places left, at `out` as a plain decimal (see
// plainDecimal); returns the end. `out` must hold kPlainDecimalMax bytes.
inline char* writePlainDecimal(DecimalDigits& d, long shift, char* out) {
  const long point = d.point - shift;
  size_t count = d.count;
  while (count > 0 && d.digits[count - 1] == '0') --count;
  if (count == 0) {
    *out++ = '0';
    return out;
  }
  if (d.negative) *out++ = '-';
  if (point <= 0) {
    *out++ = '0';
    *out++ = '.';
    for (long z = point; z < 0; ++z) *out++ = '0';
    for (size_t k = 0; k < count; ++k) *out++ = d.digits[k];
  } else {
    const size_t whole = static_cast<size_t>(point);
    for (size_t k = 0; k < whole; ++k) *out++ = k < count ? d.digits[k] : '0';
    if (whole < count) {
      *out++ = '.';
      for (size_t k = whole; k < count; ++k) *out++ = d.digits[k];
    }
  }
  return out;
}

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
