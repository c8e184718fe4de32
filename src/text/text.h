// Texts and the numbers written in them: cutting, blanks, upper case, integer and decimal
// conversions. Everything here is pure: texts are code page 437 byte strings, nothing allocates unless it
// returns a std::string, and no conversion depends on the locale.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

inline constexpr size_t kMaxText = 255;            // the longest text the program keeps
inline constexpr size_t kTypedLineCapacity = 126;  // the most a typed line holds; more keys are ignored

// The first `max` characters of `text`.
constexpr std::string_view cutText(std::string_view text, size_t max = kMaxText) {
  return text.substr(0, text.size() < max ? text.size() : max);
}

// The text without the blanks (character 32) at either end.
constexpr std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The text without any of `characters` at either end (" \t" for blanks and tabs).
constexpr std::string_view trimAnyOf(std::string_view text, std::string_view characters) {
  while (!text.empty() && characters.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
  while (!text.empty() && characters.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
  return text;
}

// Appends `more` to `text`, never letting it grow past `max` characters.
void appendCut(std::string& text, std::string_view more, size_t max = kMaxText);

// The text with every blank (character 32) removed.
std::string stripSpaces(std::string_view text);

// Leading blanks, an optional sign, then decimal digits or "$" and hexadecimal digits up to the
// very end. The digits must fit 32 bits (a signed decimal, or at most 32 bits of hexadecimal).
// Empty optional when the text is invalid.
std::optional<int32_t> parseInteger32(std::string_view text);

// parseInteger32 cut to its low 16 bits taken as signed (values wrap); 0 when invalid.
int16_t parseInteger(std::string_view text);

// Leading blanks, an optional sign, digits with an optional point and further digits (or a point
// and digits), then optionally "E"/"e" and an exponent written as for parseInteger, without
// blanks, between -63 and 63. Empty optional when invalid or out of range.
std::optional<double> parseDecimalChecked(std::string_view text);

// parseDecimalChecked, with 0 for an invalid text.
double parseDecimal(std::string_view text);

// Whether every byte of `x` that `which` selects (0xFF in each such byte, 0 in the others) is a
// digit character: its high half 3, and still 3 with 6 added, which carries out of no digit.
// Bytes not selected may hold anything.
constexpr bool digitBytes(uint64_t x, uint64_t which) {
  const uint64_t high = which & 0xF0F0F0F0F0F0F0F0ull, zeros = which & 0x3030303030303030ull;
  return (x & high) == zeros && ((x + (which & 0x0606060606060606ull)) & high) == zeros;
}

// Reads a numeric field of `width` columns (1 to 8) from the 8 bytes that end where it ends
// (`fieldEnd`; the caller guarantees all 8 can be read), when it holds a whole number between
// blanks, the form of nearly every numeric field. The number comes back as its eight digits,
// zero-padded on the left, as characters ("00000075", the first in the lowest byte); blanks
// alone give "00000000". All at once, without a branch on the bytes, so that a field with more
// or fewer digits than the one before costs nothing extra. False for any other form (a sign, a
// point, a blank between digits), and on machines that store the lowest byte last: the caller
// then reads the field the general way.
inline bool digitsField8(const char* fieldEnd, size_t width, uint64_t& digits) {
  if constexpr (std::endian::native != std::endian::little) return false;
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  constexpr uint64_t kZeros = 0x3030303030303030ull;
  uint64_t x;
  std::memcpy(&x, fieldEnd - 8, 8);  // the field's first character is in byte 8 - width
  // The bytes before the field become blanks: an 8-column field of the same value.
  const uint64_t before = (uint64_t{1} << (8 * (8 - width))) - 1;
  uint64_t y = (x & ~before) | (kBlanks & before);
  uint64_t notBlank = y ^ kBlanks;
  if (notBlank == 0) {
    digits = kZeros;
    return true;
  }
  // Blanks after the number: the number moves to the end, blanks come in front.
  const unsigned after = static_cast<unsigned>(__builtin_clzll(notBlank)) & ~7u;
  y = (y << after) | (kBlanks & ((uint64_t{1} << after) - 1));
  notBlank <<= after;
  // The blanks in front become zeros; then every byte must be a digit.
  const uint64_t front = (uint64_t{1} << (static_cast<unsigned>(__builtin_ctzll(notBlank)) & ~7u)) - 1;
  digits = (y & ~front) | (kZeros & front);
  return digitBytes(digits, ~uint64_t{0});
}

// The value of eight digit characters as digitsField8 gives them: pairs, then fours, then all.
inline uint64_t digits8Value(uint64_t digits) {
  uint64_t d = digits - 0x3030303030303030ull;
  d = d * 10 + (d >> 8);
  return (((d & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
          (((d >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
         32;
}

// digitsField8 and digits8Value together: the field's whole number.
inline bool wholeField8(const char* fieldEnd, size_t width, uint64_t& value) {
  uint64_t digits;
  if (!digitsField8(fieldEnd, width, digits)) return false;
  value = digits8Value(digits);
  return true;
}

// fieldDecimal for any text: decimals of up to 15 digits in one pass, the rest the long way.
double fieldDecimalSlowly(std::string_view field);

// parseDecimal of the field text with every blank removed (stripSpaces), without allocating.
inline double fieldDecimal(std::string_view field) {
  // Most numeric fields hold a whole number between blanks: read here.
  const char* p = field.data();
  const char* const end = p + field.size();
  while (p != end && *p == ' ') ++p;
  const char* const digits = p;
  uint64_t value = 0;
  for (; p != end && static_cast<unsigned char>(*p) - unsigned{'0'} < 10; ++p)
    value = value * 10 + (static_cast<unsigned char>(*p) - unsigned{'0'});
  const char* const digitsEnd = p;
  while (p != end && *p == ' ') ++p;
  if (p == end && digitsEnd - digits <= 15) return static_cast<double>(value);  // a blank field is 0
  return fieldDecimalSlowly(field);
}

// "a"-"z" become "A"-"Z"; every other character, accented letters included, is unchanged.
constexpr char upperCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// upperCase of every character.
std::string upperCase(std::string_view text);
