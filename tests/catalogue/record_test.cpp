/*
 * Checks how a catalogue line is cut into fields and how their text becomes numbers, years and
 * trimmed strings. The number parsers answer 0 for text they can't read, so the tables set bad
 * text beside good and expect 0 without an error. Where a quick way of reading exists, it is
 * compared with the general one over many random texts, drawn from fixed seeds so that a failure
 * comes back on the next run.
 */
#include "catalogue/record.h"

#include "catalogue/parameter_table.h"
#include "support/test_random.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cmath>
#include <string>
#include <vector>

// Blanks may lead but not trail, and $ starts a hexadecimal number. The value must fit 32 bits,
// else the result is 0, and then only its low 16 bits are kept: 65537 is 65536 + 1 and gives 1,
// 32768 gives -32768.
TEST(ParseInteger, Cases) {
  struct Case {
    std::string text;
    int16_t expected;
  } cases[] = {
      {"", 0},        {"   ", 0},        {"  12", 12},       {"12 ", 0},        {"+7", 7},          {"-7", -7},
      {"  -12", -12}, {"1a", 0},         {"- 1", 0},         {"+", 0},          {"$1F", 31},        {"$", 0},
      {"-$10", -16},  {"$ffff", -1},     {"$FFFFFFFF", -1},  {"$100000000", 0}, {"32767", 32767},   {"32768", -32768},
      {"65537", 1},   {"-32769", 32767}, {"2147483647", -1}, {"2147483648", 0}, {"-2147483648", 0}, {"99999999999", 0},
      {"0001", 1},    {"1.5", 0},        {"\t1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    EXPECT_EQ(parseInteger(c.text), c.expected);
  }
}

// For v = -30000 the text is 35536, which is past 32767 and comes back as -30000 once cut to 16
// bits.
TEST(ParseInteger, AddingTwoToTheSixteenthGivesTheSameValue) {
  for (int v : {-30000, -1, 0, 5, 12345, 32767}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(parseInteger(std::to_string(v + 65536)), static_cast<int16_t>(v));
  }
  // Checked in 32 bits because the 16-bit result is 0 for both texts: the low half of -2147483648
  // is zero, and 2147483648 is refused.
  EXPECT_EQ(parseInteger32("-2147483648"), INT32_MIN);
  EXPECT_FALSE(parseInteger32("2147483648").has_value());
}

// A point needs a digit on at least one side, a comma is no point, and the exponent is read as an
// integer that may be hexadecimal, so 2E$A is 2e10. Exponents are taken up to 63. A one with 400
// zeros is beyond the range of a double and gives 0.
TEST(ParseDecimal, Cases) {
  struct Case {
    std::string text;
    double expected;
  } cases[] = {
      {".5", 0.5},  {"5.", 5},      {".", 0},       {"5,5", 0},          {"", 0},
      {"   ", 0},   {"  7.5", 7.5}, {"7.5 ", 0},    {"+1.25", 1.25},     {"-45.670", -45.67},
      {"1E2", 100}, {"1e-2", 0.01}, {"2E$A", 2e10}, {"1E63", 1e63},      {"1E64", 0},
      {"1E", 0},    {"1E 2", 0},    {"E2", 0},      {".E1", 0},          {"5.e1", 50},
      {"abc", 0},   {"1.2.3", 0},   {"-", 0},       {"0045.670", 45.67}, {"1" + std::string(400, '0'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    EXPECT_EQ(parseDecimal(c.text), c.expected);
  }
}

// Short numbers take a quick path of their own: it must give exactly the correctly rounded value,
// as the general path does, for every placement of the point and up to past its digit limit.
TEST(ParseDecimal, ShortNumbersGiveTheCorrectlyRoundedValue) {
  testsupport::TestRandom next(12345);
  for (int i = 0; i < 20000; ++i) {
    const size_t length = 1 + next() % 17;
    std::string text;
    for (size_t j = 0; j < length; ++j) text += static_cast<char>('0' + next() % 10);
    // One value more than there are places for a point: with length 3, 0 gives ".123", 3 gives
    // "123." and 4 leaves the point out.
    const size_t point = next() % (length + 2);
    if (point <= length) text.insert(point, 1, '.');
    double expected = 0;
    std::from_chars(text.data(), text.data() + text.size(), expected);
    SCOPED_TRACE("text \"" + text + "\"");
    ASSERT_EQ(parseDecimal(text), expected);
    ASSERT_EQ(parseDecimal("-" + text), -expected);
  }
}

// fieldDecimal reads the usual fields in one pass of its own: whatever the text, it must give
// exactly parseDecimal(stripSpaces(text)), the sign of a zero included.
TEST(FieldDecimal, SameAsParseDecimalOfTheStrippedText) {
  // The order matters: the first twelve characters are the blank, the digits and the point, which
  // the loop below picks from most of the time by taking a remainder of 12.
  static const char kAlphabet[] = " 0123456789.+-E$a";
  testsupport::TestRandom next(777);
  std::vector<std::string> texts = {"",
                                    " ",
                                    "-",
                                    "-.",
                                    " - . ",
                                    "+.",
                                    ".",
                                    "-0",
                                    "  75",
                                    "7 5",
                                    "46.480",
                                    "-12.5",
                                    "1E2",
                                    "1.2.3",
                                    "5-",
                                    "+-5",
                                    std::string(30, '9'),
                                    std::string(300, '1')};
  for (int i = 0; i < 50000; ++i) {
    std::string text;
    const size_t length = next() % 20;
    // Mostly digits and blanks, as in fields; now and then anything of the alphabet.
    for (size_t j = 0; j < length; ++j) text += kAlphabet[next() % 4 == 0 ? next() % (sizeof kAlphabet - 1) : next() % 12];
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE("text \"" + text + "\"");
    const double expected = parseDecimal(stripSpaces(text));
    const double got = fieldDecimal(text);
    ASSERT_EQ(got, expected);
    // Needed beside the comparison above, since -0.0 and 0.0 compare equal.
    ASSERT_EQ(std::signbit(got), std::signbit(expected));
  }
}

TEST(ParseDecimal, NegativeZeroKeepsItsSign) {
  EXPECT_TRUE(std::signbit(parseDecimal("-0.0")));
  EXPECT_TRUE(std::signbit(parseDecimal("-.")));
}

// stripSpaces takes out the blanks inside the text as well, unlike the trimming functions tested
// below. The brace is the character right after z, so it checks the upper end of the range of
// letters.
TEST(Record, StripSpacesAndUpperCase) {
  EXPECT_EQ(stripSpaces(" 4 5. 6 "), "45.6");
  EXPECT_EQ(stripSpaces("     "), "");
  EXPECT_EQ(upperCase("messina \x85\x8A"), "MESSINA \x85\x8A");  // accented letters unchanged
  EXPECT_EQ(upperCase('z'), 'Z');
  EXPECT_EQ(upperCase('{'), '{');
}

// Only the ends are trimmed, only of the characters asked for; what is inside stays.
TEST(Record, TrimmingTheEnds) {
  struct Case {
    std::string_view text, characters, expected;
  };
  const Case cases[] = {
      {"  Messina  ", " ", "Messina"},
      {" a  b ", " ", "a  b"},
      {"   ", " ", ""},
      {"", " ", ""},
      {"\t a \t", " ", "\t a \t"},  // a tab is not a blank
      {"\t a \t", " \t", "a"},
      {"\r\t4.5 \r", " \t\r", "4.5"},
      {"\n4.5\n", " \t\r", "\n4.5\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trimAnyOf(c.text, c.characters), c.expected) << '"' << c.text << '"';
    // trimBlanks has a fixed set of one character, so only the cases with that same set apply to
    // it.
    if (c.characters == " ") {
      EXPECT_EQ(trimBlanks(c.text), c.expected) << '"' << c.text << '"';
    }
  }
}

// A line may end anywhere: 80 characters fill fields 1 to 14, leave two characters of field 15 and
// nothing of the later ones. In a line that is too long, the last field still stops at its own
// width.
TEST(Record, FieldsOfALineOf80Characters) {
  std::string line(80, 'x');
  for (int k = 1; k <= 14; ++k) EXPECT_EQ(fieldText(line, k).size(), static_cast<size_t>(parameter(k).width)) << k;
  EXPECT_EQ(fieldText(line, 15).size(), 2u);
  for (int k = 16; k <= 27; ++k) EXPECT_TRUE(fieldText(line, k).empty()) << k;
  EXPECT_EQ(fieldText(std::string(140, 'y'), 27), "yy");
}

// A short line has no year even when its digits would parse: "19" in columns 11 and 12 gives 0,
// not 19. The slash and the colon stand just before 0 and just after 9, and 0xB0 is the digit 0
// with its top bit set.
TEST(Record, YearReadsColumns11To14WithoutStrippingBlanks) {
  struct Case {
    std::string line;
    int16_t year;
  } cases[] = {
      {"          1908 12", 1908},
      {"           908", 908},  // a blank then three digits
      {"          908 ", 0},    // three digits then a blank: not an event
      {"          19", 19},     // line shorter than column 14
      {"         ", 0},
      {"          ABCD", 0},
      {"          -100", -100},
      {"          19:8", 0},  // the bytes next to the digits are no digits
      {"          /908", 0},
      {"          190\xB0", 0},
      {"          0000", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("line \"" + c.line + "\"");
    EXPECT_EQ(recordYear(c.line), c.year);
  }
  // Goes through each four-digit year, so that a quick reading of the digits can't be wrong for
  // some of them only.
  for (int year = 0; year <= 9999; ++year) {
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04d", year);
    ASSERT_EQ(recordYear("          " + std::string(digits) + " 12"), year) << digits;
  }
}

// Of the ten characters only five fit after the first 250; a text that is already full stays as it
// is.
TEST(Record, AppendCutNeverPasses255) {
  std::string t(250, 'a');
  appendCut(t, "0123456789");
  EXPECT_EQ(t.size(), 255u);
  EXPECT_EQ(t.substr(250), "01234");
  appendCut(t, "more");
  EXPECT_EQ(t.size(), 255u);
}
