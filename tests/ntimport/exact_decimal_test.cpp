/*
 * Checks how decimal text becomes a scaled 64-bit integer and how such an integer becomes text
 * again. scaledDecimal gives the value times ten to the number of decimals asked, rounded as the
 * caller chooses, or nothing when the text is refused. wholeNumber reads integers alone, and
 * formatScaled goes the other way. The tests share no state.
 */
#include "ntimport/exact_decimal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

// The expected value is the number times ten to the decimals: "43.4645" at 3 is 43464.5, which
// rounds away from zero to 43465. The 15-digit limit applies to the scaled result, so
// 99999999999999.9 fits at 1 decimal and is refused at 2.
TEST(ScaledDecimal, RoundsFromTheTextNotFromABinaryApproximation) {
  struct Case {
    std::string text;
    int decimals;
    Rounding rounding;
    std::optional<int64_t> expected;
  } cases[] = {
      // 6.65 and 0.15 have no exact binary form and would round down through a double.
      {"6.65", 1, Rounding::HalfAwayFromZero, 67},
      {"0.15", 1, Rounding::HalfAwayFromZero, 2},
      {"6.75", 1, Rounding::HalfAwayFromZero, 68},
      {"6.74999", 1, Rounding::HalfAwayFromZero, 67},
      {"-2.5", 0, Rounding::HalfAwayFromZero, -3},
      {"-2.4", 0, Rounding::HalfAwayFromZero, -2},
      {"-0.2", 0, Rounding::HalfAwayFromZero, 0},
      {"99.5", 0, Rounding::HalfAwayFromZero, 100},
      {"47.90", 0, Rounding::TowardZero, 47},
      {"-47.90", 0, Rounding::TowardZero, -47},
      {"43.4645", 3, Rounding::HalfAwayFromZero, 43465},
      {"7.3", 3, Rounding::HalfAwayFromZero, 7300},
      {"+5", 1, Rounding::HalfAwayFromZero, 50},
      {".5", 1, Rounding::HalfAwayFromZero, 5},
      {"5.", 1, Rounding::HalfAwayFromZero, 50},
      {"007", 0, Rounding::HalfAwayFromZero, 7},
      {"999999999999999", 0, Rounding::HalfAwayFromZero, 999999999999999},  // 15 digits: the most
      {"1000000000000000", 0, Rounding::HalfAwayFromZero, std::nullopt},
      {"999999999999999.5", 0, Rounding::HalfAwayFromZero, std::nullopt},  // rounds up to 16 digits
      {"99999999999999.9", 1, Rounding::HalfAwayFromZero, 999999999999999},
      {"99999999999999.9", 2, Rounding::HalfAwayFromZero, std::nullopt},
      {"", 1, Rounding::HalfAwayFromZero, std::nullopt},
      {".", 1, Rounding::HalfAwayFromZero, std::nullopt},
      {"-", 1, Rounding::HalfAwayFromZero, std::nullopt},
      {"1e2", 0, Rounding::HalfAwayFromZero, std::nullopt},
      {" 5", 0, Rounding::HalfAwayFromZero, std::nullopt},
      {"5,5", 1, Rounding::HalfAwayFromZero, std::nullopt},
      {"1.2.3", 1, Rounding::HalfAwayFromZero, std::nullopt},
      {"--1", 0, Rounding::HalfAwayFromZero, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\" to " + std::to_string(c.decimals) + " decimals");
    EXPECT_EQ(scaledDecimal(c.text, c.decimals, c.rounding), c.expected);
  }
}

// A leading zero is accepted, but "12.0" is refused although its fraction is zero.
TEST(ScaledDecimal, WholeNumbersRefuseAPoint) {
  EXPECT_EQ(wholeNumber("04"), 4);
  EXPECT_EQ(wholeNumber("-12"), -12);
  EXPECT_EQ(wholeNumber("12.0"), std::nullopt);
  EXPECT_EQ(wholeNumber("12a"), std::nullopt);
}

// Small values need padding and a sign of their own: -5 at 3 decimals has a whole part of 0, which
// carries no minus, yet must give "-0.005". With 0 decimals no point is written.
TEST(ScaledDecimal, FormatsWithExactlyTheDecimalsAsked) {
  EXPECT_EQ(formatScaled(-2345, 3), "-2.345");
  EXPECT_EQ(formatScaled(-5, 3), "-0.005");
  EXPECT_EQ(formatScaled(43464, 3), "43.464");
  EXPECT_EQ(formatScaled(65, 1), "6.5");
  EXPECT_EQ(formatScaled(0, 3), "0.000");
  EXPECT_EQ(formatScaled(-3, 0), "-3");
}
