// Decimal numbers read exactly from their text: no binary floating point in between, so "6.75"
// rounds to 6.8 and "0.45" to 0.5 the way a reader of the text expects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class Rounding {
  HalfAwayFromZero,  // 6.75 -> 6.8, -2.5 -> -3
  TowardZero,        // 47.90 -> 47
};

// The value of `text` times 10 to the power `decimals` (0..6), as an integer. The text is an
// optional "+" or "-", digits, and optionally "." and further digits, with at least one digit in
// all and nothing else (no blanks, no exponent). Digits beyond `decimals` are rounded as asked.
// Empty when the text is not such a number or its scaled value has more than 15 digits.
std::optional<int64_t> scaledDecimal(std::string_view text, int decimals, Rounding rounding);

// An optional sign and digits only; empty for anything else (a point included).
std::optional<int64_t> wholeNumber(std::string_view text);

// `value` divided by 10 to the power `decimals`, written with exactly that many decimals:
// (-2345, 3) is "-2.345", (65, 1) is "6.5", (7, 0) is "7".
std::string formatScaled(int64_t value, int decimals);
