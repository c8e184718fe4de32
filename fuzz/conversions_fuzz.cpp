// Text-to-number conversions, field cutting and the field test of a search, on any bytes.
// The integer reading is compared with a second, plainly written reading of the same rules;
// the rest is held to what its contract promises.
//
// Input: one byte choosing the parameter, then the text. The text is used as a field text, as a
// catalogue line and as the typed values (split at its first NUL into the two bounds).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/parameter_table.h"
#include "catalogue/record.h"
#include "fuzz_check.h"
#include "query/criteria.h"
#include "query/scan.h"

namespace {

// The integer rules read digit by digit with leading zeros dropped, so that the range test is a
// count of significant digits and a comparison, not an overflow test on the running value.
std::optional<int32_t> referenceInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  if (i == text.size()) return std::nullopt;
  std::string digits;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    const bool ok = hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : (c >= '0' && c <= '9');
    if (!ok) return std::nullopt;
    if (!digits.empty() || c != '0') digits.push_back(c);
  }
  if (digits.size() > (hex ? 8u : 10u)) return std::nullopt;
  const uint64_t magnitude = digits.empty() ? 0 : std::stoull(digits, nullptr, hex ? 16 : 10);
  if (hex) {
    const uint32_t bits = static_cast<uint32_t>(magnitude);
    return static_cast<int32_t>(negative ? 0u - bits : bits);
  }
  if (magnitude > (negative ? 2147483648ull : 2147483647ull)) return std::nullopt;
  return static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
}

void checkIntegers(std::string_view text) {
  const std::optional<int32_t> value = parseInteger32(text);
  FUZZ_CHECK(value == referenceInteger(text));
  const int16_t wrapped = parseInteger(text);
  FUZZ_CHECK(wrapped == (value ? static_cast<int16_t>(static_cast<uint32_t>(*value) & 0xFFFFu) : 0));
}

void checkDecimal(std::string_view text) {
  const std::optional<double> value = parseDecimalChecked(text);
  if (value) FUZZ_CHECK(std::isfinite(*value));
  FUZZ_CHECK(parseDecimal(text) == value.value_or(0.0));
  // Every valid integer text is a valid decimal text of the same value (the "$" form aside).
  if (text.find('$') == std::string_view::npos) {
    if (const std::optional<int32_t> whole = parseInteger32(text)) {
      FUZZ_CHECK(value.has_value());
      FUZZ_CHECK(*value == static_cast<double>(*whole));
    }
  }
}

void checkFields(std::string_view line) {
  for (int k = 1; k <= kParameterCount; ++k) {
    const Parameter& p = parameter(k);
    const std::string_view f = fieldText(line, k);
    FUZZ_CHECK(f.size() <= static_cast<size_t>(p.width));
    const size_t start = static_cast<size_t>(p.startColumn - 1);
    if (line.size() <= start) {
      FUZZ_CHECK(f.empty());
    } else {
      FUZZ_CHECK(f.data() == line.data() + start);
      FUZZ_CHECK(f.size() == std::min(line.size() - start, static_cast<size_t>(p.width)));
    }
  }
  const std::string_view year = line.size() > 10 ? line.substr(10, 4) : std::string_view();
  FUZZ_CHECK(recordYear(line) == parseInteger(year));
  const std::string stripped = stripSpaces(line);
  FUZZ_CHECK(stripped.find(' ') == std::string::npos);
  FUZZ_CHECK(stripped.size() + static_cast<size_t>(std::count(line.begin(), line.end(), ' ')) == line.size());
}

void checkCriteria(int k, std::string_view typed, std::string_view line) {
  const size_t nul = typed.find('\0');
  const std::string_view value1 = typed.substr(0, nul);
  const std::string_view value2 = nul == std::string_view::npos ? std::string_view() : typed.substr(nul + 1);
  const Parameter& p = parameter(k);

  const double plain = typedBound(value1, false);
  FUZZ_CHECK(std::isfinite(plain));
  const double tenths = typedBound(value1, true);
  FUZZ_CHECK(std::isfinite(tenths));
  // Moving the point one digit is multiplying by ten, unless that leaves the range of a double.
  if (tenths != 0 || plain == 0) {
    FUZZ_CHECK(std::fabs(tenths - 10 * plain) <= 1e-12 * std::fabs(10 * plain) + 1e-300);
  } else {
    FUZZ_CHECK(!std::isfinite(10 * plain) || std::fabs(plain) > 1e306);
  }

  const std::string upper = upperCase(value1);
  const SearchCriteria c = buildCriteria(k, upper, value2);
  FUZZ_CHECK(c.searchParameter == k);
  FUZZ_CHECK(c.kind == p.kind);
  FUZZ_CHECK(c.title.size() <= kMaxText);
  FUZZ_CHECK(c.layout == (p.inStandardLayout ? 0 : k));
  FUZZ_CHECK(std::isfinite(c.low) && std::isfinite(c.high));

  const std::string_view f = fieldText(line, k);
  const bool matches = fieldMatches(c, line);
  if (p.kind == ParameterKind::Text) {
    FUZZ_CHECK(matches == (!c.text.empty() && f.find(c.text) != std::string_view::npos));
  } else {
    const double v = parseDecimal(stripSpaces(f));
    FUZZ_CHECK(matches == (c.low <= v && v <= c.high));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int k = 1 + data[0] % kParameterCount;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  checkIntegers(text);
  checkDecimal(text);
  checkFields(cutText(text, kMaxLine));
  checkCriteria(k, cutText(text, 2 * kMaxText + 1), cutText(text, kMaxLine));
  return 0;
}
