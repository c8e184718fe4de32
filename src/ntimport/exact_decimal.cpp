/*
 * Turns decimal text into scaled integers and back without floating point. scaledDecimal splits
 * the text into sign, integer digits and fraction digits, then builds the magnitude digit by
 * digit. wholeNumber narrows it to text without a point, and formatScaled goes the other way.
 */
#include "ntimport/exact_decimal.h"

namespace {

constexpr int64_t kLimit = 1'000'000'000'000'000;  // scaled values stay below 10^15

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<int64_t> scaledDecimal(std::string_view text, int decimals, Rounding rounding) {
  if (decimals < 0 || decimals > 6) return std::nullopt;
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t intStart = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  const std::string_view intDigits = text.substr(intStart, i - intStart);
  std::string_view fracDigits;
  if (i < text.size() && text[i] == '.') {
    const size_t fracStart = ++i;
    while (i < text.size() && isDigit(text[i])) ++i;
    fracDigits = text.substr(fracStart, i - fracStart);
  }
  if (i != text.size() || (intDigits.empty() && fracDigits.empty())) return std::nullopt;

  int64_t value = 0;
  // The limit is checked after each digit, so the value multiplied next is below 10^15 and cannot
  // overflow; leading zeros cost nothing.
  auto push = [&value](char digit) {
    value = value * 10 + (digit - '0');
    return value < kLimit;
  };
  for (char c : intDigits)
    if (!push(c)) return std::nullopt;
  // Missing decimals count as zeros: "6.7" with two decimals gives 670.
  for (size_t d = 0; d < static_cast<size_t>(decimals); ++d)
    if (!push(d < fracDigits.size() ? fracDigits[d] : '0')) return std::nullopt;
  // Half away from zero looks at the first dropped digit only: 5 or more rounds the magnitude up.
  const size_t dropped = static_cast<size_t>(decimals);
  if (rounding == Rounding::HalfAwayFromZero && dropped < fracDigits.size() && fracDigits[dropped] >= '5')
    if (++value >= kLimit) return std::nullopt;
  // The sign comes last, so rounding works on the magnitude: "-2.5" goes 2, 3, -3.
  return negative ? -value : value;
}

std::optional<int64_t> wholeNumber(std::string_view text) {
  // Needed because scaledDecimal accepts "7." and would cut "7.9" to 7.
  if (text.find('.') != std::string_view::npos) return std::nullopt;
  return scaledDecimal(text, 0, Rounding::TowardZero);
}

std::string formatScaled(int64_t value, int decimals) {
  const bool negative = value < 0;
  std::string digits = std::to_string(negative ? -value : value);
  if (decimals > 0) {
    const size_t places = static_cast<size_t>(decimals);
    // Keeps a digit before the point: (5, 3) is padded to "0005" and becomes "0.005".
    if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
    digits.insert(digits.size() - places, 1, '.');
  }
  return negative ? "-" + digits : digits;
}
