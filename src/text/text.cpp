#include "text/text.h"

#include <charconv>
#include <cstring>

void appendCut(std::string& text, std::string_view more, size_t max) {
  if (text.size() >= max) return;
  text.append(cutText(more, max - text.size()));
}

std::string stripSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ') out.push_back(c);
  return out;
}

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An optional sign, then decimal digits or "$" and hexadecimal digits, up to the end of `text`.
std::optional<int32_t> parseSignedDigits(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i < text.size() && text[i] == '$') {
    ++i;
    if (i == text.size()) return std::nullopt;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
      const int d = hexDigit(text[i]);
      if (d < 0) return std::nullopt;
      value = value * 16 + static_cast<uint64_t>(d);
      if (value > 0xFFFFFFFFu) return std::nullopt;  // more than 32 bits
    }
    // Hexadecimal digits give the 32-bit pattern; the sign then negates it, wrapping.
    uint32_t bits = static_cast<uint32_t>(value);
    if (negative) bits = 0u - bits;
    return static_cast<int32_t>(bits);
  }
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > int64_t{1} << 31) return std::nullopt;  // outside the 32-bit signed range
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<int32_t>(value);
}

size_t skipBlanks(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return i;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Up to 15 decimal digits make an integer that a double holds exactly, and the powers of ten up
// to 10^15 are exact doubles too: one division then rounds once, correctly, giving the same value
// as the general conversion, much faster.
constexpr size_t kExactDigits = 15;

double exactDecimal(uint64_t mantissa, size_t decimals) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const double value = static_cast<double>(mantissa);
  return decimals == 0 ? value : value / kPowers[decimals];
}

}  // namespace

std::optional<int32_t> parseInteger32(std::string_view text) { return parseSignedDigits(text.substr(skipBlanks(text))); }

int16_t parseInteger(std::string_view text) {
  const std::optional<int32_t> value = parseInteger32(text);
  if (!value) return 0;
  // Values wrap to 16 bits, they are not clamped.
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(*value) & 0xFFFFu));
}

std::optional<double> parseDecimalChecked(std::string_view text) {
  size_t i = skipBlanks(text);
  const size_t signAt = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t mantissaStart = i;
  size_t digits = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  bool point = false;
  if (i < text.size() && text[i] == '.') {
    point = true;
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0 && !point) return std::nullopt;
  const size_t mantissaEnd = i;
  int32_t exponent = 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    const std::optional<int32_t> e = parseSignedDigits(text.substr(i + 1));
    if (!e || *e < -63 || *e > 63) return std::nullopt;
    exponent = *e;
  } else if (i != text.size()) {
    return std::nullopt;
  }
  const bool negative = signAt < text.size() && text[signAt] == '-';
  if (digits == 0) return negative ? -0.0 : 0.0;  // a point alone reads as 0

  if (exponent == 0 && digits <= kExactDigits) {
    uint64_t mantissa = 0;
    size_t decimals = 0;
    bool afterPoint = false;
    for (size_t j = mantissaStart; j < mantissaEnd; ++j) {
      const char c = text[j];
      if (c == '.') {
        afterPoint = true;
        continue;
      }
      mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
      decimals += afterPoint;
    }
    const double value = exactDecimal(mantissa, decimals);
    return negative ? -value : value;
  }

  // std::from_chars is exact and locale-free; give it the mantissa and a plain exponent.
  char small[128];
  std::string large;
  const size_t mantissaLength = mantissaEnd - mantissaStart;
  const size_t needed = mantissaLength + 8;
  char* buffer = small;
  if (needed > sizeof small) {
    large.resize(needed);
    buffer = large.data();
  }
  std::memcpy(buffer, text.data() + mantissaStart, mantissaLength);
  char* end = buffer + mantissaLength;
  *end++ = 'e';
  end = std::to_chars(end, buffer + needed, exponent).ptr;
  double value = 0;
  const std::from_chars_result r = std::from_chars(buffer, end, value);
  if (r.ec != std::errc{} || r.ptr != end) return std::nullopt;
  return negative ? -value : value;
}

double parseDecimal(std::string_view text) { return parseDecimalChecked(text).value_or(0.0); }

namespace {

double fieldDecimalInGeneral(std::string_view field) {
  char packed[kMaxText];
  size_t n = 0;
  for (const char c : field) {
    if (c == ' ') continue;
    if (n == sizeof packed) return parseDecimal(stripSpaces(field));  // never for a field
    packed[n++] = c;
  }
  return parseDecimal({packed, n});
}

}  // namespace

double fieldDecimalSlowly(std::string_view field) {
  // Blanks anywhere, a sign before the first digit or point, digits and at most one point: read
  // in one pass. Anything else (an exponent, a second point, a letter) and numbers of many
  // digits take the general path.
  const char* p = field.data();
  const char* const end = p + field.size();
  while (p != end && *p == ' ') ++p;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  uint64_t mantissa = 0;
  size_t digits = 0;
  size_t decimals = 0;
  bool point = false;
  for (; p != end; ++p) {
    const unsigned d = static_cast<unsigned char>(*p) - unsigned{'0'};
    if (d < 10) {
      mantissa = mantissa * 10 + d;
      ++digits;
      decimals += point;
    } else if (*p == '.' && !point) {
      point = true;
    } else if (*p != ' ') {
      return fieldDecimalInGeneral(field);
    }
  }
  if (digits > kExactDigits) return fieldDecimalInGeneral(field);
  if (digits == 0) return point && negative ? -0.0 : 0.0;  // a point alone reads as 0
  const double value = exactDecimal(mantissa, decimals);
  return negative ? -value : value;
}

std::string upperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upperCase(c);
  return out;
}
