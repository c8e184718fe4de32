// The 27 fields of a line as exported values (exported_fields.h), each cut at its fixed
// columns once: the columns, widths and kinds are constants here, so the common forms of a
// number (blanks, a sign, digits and a point) are read and written by code made for their
// width. Anything else in a number field (an exponent, blanks inside, letters) is read by
// ExportReader, so the values are always exactly the ones it gives.
#pragma once

#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#include "catalogue/parameter_table.h"
#include "query/exported_fields.h"

// A line padded with blanks to the last field's column, so that every field can be cut at its
// columns: a field past a short line's end is blank, as fieldText leaves it empty.
class FixedLine {
 public:
  const char* operator()(std::string_view line) {
    if (line.size() >= static_cast<size_t>(kLastFieldColumn)) return line.data();
    std::memcpy(padded_, line.data(), line.size());
    std::memset(padded_ + line.size(), ' ', sizeof padded_ - line.size());
    return padded_;
  }

 private:
  char padded_[kLastFieldColumn];
};

enum class FixedForm { Blank, Number, Other };

// The W bytes at `f` of a number field: Blank, or Number with its plain decimal (moved `shift`
// places, as plainDecimal moves it) written at `out`, which must hold kPlainDecimalMax bytes;
// or Other, when the field is not [sign] digits [point digits] between blanks. Returns the end
// of what is written.
template <size_t W>
inline char* fixedNumber(const char* f, long shift, char* out, FixedForm& form) {
  size_t i = 0;
  while (i < W && f[i] == ' ') ++i;
  if (i == W) {
    form = FixedForm::Blank;
    return out;
  }
  form = FixedForm::Number;
  // The commonest form, a whole number between blanks, the short way.
  const bool negative = f[i] == '-';
  size_t first = i + negative, end = first;
  while (end < W && f[end] >= '0' && f[end] <= '9') ++end;
  size_t after = end;
  while (after < W && f[after] == ' ') ++after;
  if (after == W && end > first && (shift == 0 || shift == 1)) {
    while (first < end && f[first] == '0') ++first;  // leading zeros
    if (first == end) {
      *out++ = '0';
      return out;
    }
    const size_t whole = end - first - static_cast<size_t>(shift);  // digits before the point
    const bool tenth = shift == 1 && f[end - 1] != '0';
    if (shift == 1 && !tenth && whole == 0) {
      *out++ = '0';
      return out;
    }
    if (negative) *out++ = '-';
    if (whole == 0) *out++ = '0';
    for (size_t k = 0; k < whole; ++k) *out++ = f[first + k];
    if (tenth) {
      *out++ = '.';
      *out++ = f[end - 1];
    }
    return out;
  }
  DecimalDigits d;
  end = i + readDecimalDigits(f + i, W - i, d);
  while (end < W && f[end] == ' ') ++end;
  if (end != W || d.seen == 0) {
    form = FixedForm::Other;
    return out;
  }
  return writePlainDecimal(d, shift, out);
}

// The value of the W bytes at `f` of a number field when they are digits between blanks; -1
// when they are blank, -2 when they are anything else (the caller reads them the general way).
template <size_t W>
inline int fixedWhole(const char* f) {
  size_t i = 0;
  while (i < W && f[i] == ' ') ++i;
  if (i == W) return -1;
  int value = 0;
  size_t end = i;
  for (; end < W && f[end] >= '0' && f[end] <= '9'; ++end) value = value * 10 + (f[end] - '0');
  if (end == i) return -2;
  while (end < W && f[end] == ' ') ++end;
  return end == W ? value : -2;
}

// The W bytes at `f` without the blanks at both ends.
template <size_t W>
inline std::string_view fixedText(const char* f) {
  size_t from = 0, to = W;
  while (from < to && f[from] == ' ') ++from;
  while (to > from && f[to - 1] == ' ') --to;
  return {f + from, to - from};
}

// Field K of the padded line `line`, as ExportReader::read(K, fieldText(line, K)) gives it. A
// number's text is written at `scratch` (kPlainDecimalMax bytes: it may be where the caller
// wants it written), or is the reader's own: valid until the next call with either.
template <int K>
inline ExportedValue fixedField(const char* line, char* scratch, ExportReader& reader) {
  constexpr Parameter p = ParameterTable[K - 1];
  constexpr size_t width = static_cast<size_t>(p.width);
  const char* f = line + p.startColumn - 1;
  if constexpr (p.kind == ParameterKind::Number) {
    FixedForm form;
    const char* end = fixedNumber<width>(f, p.tenths ? 1 : 0, scratch, form);
    if (form == FixedForm::Blank) return {};
    if (form == FixedForm::Number)
      return {ExportedValue::Kind::Number, std::string_view(scratch, static_cast<size_t>(end - scratch))};
    return reader.read(K, std::string_view(f, width));
  } else {
    const std::string_view text = fixedText<width>(f);
    if (text.empty()) return {};
    return {ExportedValue::Kind::Text, text};
  }
}

// Calls `each(k)` for the fields k = 1 ... 27 in order, k a std::integral_constant, so that
// `each` can take fixedField<k>.
template <typename F>
inline void forEachField(F&& each) {
  [&]<int... K>(std::integer_sequence<int, K...>) { (each(std::integral_constant<int, K + 1>{}), ...); }
  (std::make_integer_sequence<int, kParameterCount>{});
}

// The most bytes one exported field can take in any of the text forms (UTF-8 of up to 3 bytes a
// character, every one of them doubled or escaped, the quotes and an apostrophe), or as a number.
inline constexpr size_t kMostFieldBytes = kPlainDecimalMax > 3 * kWidestField + 3 ? kPlainDecimalMax : 3 * kWidestField + 3;
