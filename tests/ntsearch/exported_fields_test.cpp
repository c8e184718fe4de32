/*
 * Checks how catalogue fields become export values. The first test turns number text into plain
 * decimals and holds each result against the search's own parser, so an export and a search agree
 * on what is a number and on its value. The second reads whole fields and checks the kind and text
 * that come out.
 */
#include "query/exported_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "catalogue/record.h"

namespace {

std::string plain(std::string_view digits, int shift) {
  // Must hold the longest plain form: "1E$3F" comes out as 64 digits.
  char out[kPlainDecimalMax];
  return std::string(out, plainDecimal(digits, shift, out));
}

}  // namespace

TEST(PlainDecimal, MovesDigitsExactly) {
  struct Case {
    std::string digits;
    // Places the decimal point moves left, on top of any exponent: "25e-1" is 2.5, and a shift of
    // 1 makes it 0.25.
    int shift;
    // Empty means the digits are refused; zero is "0".
    std::string plain;
  } cases[] = {
      {"75", 1, "7.5"},
      {"100", 1, "10"},
      {"5", 1, "0.5"},
      {"0", 1, "0"},
      {"-5", 1, "-0.5"},
      {"11", 1, "1.1"},
      {"67", 1, "6.7"},
      {"075", 0, "75"},
      {"45.670", 0, "45.67"},
      {"-12.500", 0, "-12.5"},
      {"+7", 0, "7"},
      {"-0", 0, "0"},
      {"-0.0", 1, "0"},
      {".", 0, "0"},
      {"5.", 0, "5"},
      {".5", 0, "0.5"},
      {"0.05", 1, "0.005"},
      {"12.5", 1, "1.25"},
      {"000", 0, "0"},
      {"1e2", 0, "100"},
      {"1.5E-3", 0, "0.0015"},
      {"25e-1", 1, "0.25"},
      {"1E$3F", 0, "1" + std::string(63, '0')},
      {"9999999999999999999999", 1, "999999999999999999999.9"},
      // Not numbers: the field goes out as text.
      {"", 0, ""},
      {"7-8", 0, ""},
      {"--5", 0, ""},
      {"5E", 0, ""},
      {"1.2.3", 0, ""},
      {"E5", 0, ""},
      {"$1F", 0, ""},
      {"1e64", 0, ""},
      {"-", 0, ""},
      {"XX", 0, ""},
      {"5,5", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.digits + "\" moved by " + std::to_string(c.shift));
    EXPECT_EQ(plain(c.digits, c.shift), c.plain);
    // A number exactly when the search reads one, and the same value.
    EXPECT_EQ(parseDecimalChecked(c.digits).has_value(), !c.plain.empty());
    if (!c.plain.empty()) {
      // Undoes the shift before comparing: 7.5 times 10 is 75 again.
      EXPECT_DOUBLE_EQ(parseDecimal(c.plain) * std::pow(10.0, c.shift), parseDecimal(c.digits));
    }
  }
}

TEST(ExportReader, FieldsAsValues) {
  struct Case {
    int k;
    std::string field;
    ExportedValue::Kind kind;
    // Text loses its outer blanks but keeps inner ones, while a number drops both: " 5 5 " is read
    // as 55 and gives 5.5.
    std::string text;
  } cases[] = {
      {14, "  75", ExportedValue::Kind::Number, "7.5"},
      {26, " 5 5 ", ExportedValue::Kind::Number, "5.5"},  // read as the search reads it
      {16, " 45.670", ExportedValue::Kind::Number, "45.67"},
      {19, "7-8", ExportedValue::Kind::Text, "7-8"},
      {27, " X ", ExportedValue::Kind::Text, "X"},
      {14, "    ", ExportedValue::Kind::Blank, ""},
      {14, "", ExportedValue::Kind::Blank, ""},
      {9, " SAN  MARCO      ", ExportedValue::Kind::Text, "SAN  MARCO"},
      {2, "0012", ExportedValue::Kind::Text, "0012"},  // a text field is never read as a number
  };
  // Shared by all rows, so anything left from an earlier read would show in a later one.
  ExportReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.k) + " \"" + c.field + "\"");
    const ExportedValue v = reader.read(c.k, c.field);
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.text, c.text);
  }
}
