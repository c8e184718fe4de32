#include "query/exported_fields.h"

#include <array>

#include "catalogue/record.h"

namespace {

constexpr std::array<std::string_view, kParameterCount> kColumnNames = {
    "record", "type", "year", "month", "day", "hour", "minute", "second", "area",
    "dataset", "dataset_status", "nmo", "nip", "ix", "io", "lat", "lon", "pa",
    "zone", "ta", "agm", "ms", "td", "nio", "sd", "mm", "depth",
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::string_view columnName(int k) { return kColumnNames[static_cast<size_t>(k - 1)]; }

size_t plainDecimal(std::string_view text, int shift, char (&out)[kPlainDecimalMax]) {
  if (text.size() > kWidestField) return 0;
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The significant digits, and where the point stands among them (it may lie outside them).
  char digits[kWidestField];
  size_t count = 0;
  size_t seen = 0;  // digits read, zeros included
  long point = 0;
  bool seenPoint = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !seenPoint) {
      seenPoint = true;
      continue;
    }
    if (!isDigit(c)) break;
    ++seen;
    if (count == 0 && c == '0') {
      if (seenPoint) --point;  // a leading zero after the point moves the point, not the digits
      continue;
    }
    digits[count++] = c;
    if (!seenPoint) ++point;
  }
  if (seen == 0 && !seenPoint) return 0;
  if (i < text.size()) {
    // Only an exponent may follow; its rules are the reader's own, so let the reader judge.
    if ((text[i] != 'E' && text[i] != 'e') || !parseDecimalChecked(text)) return 0;
    point += parseInteger32(text.substr(i + 1)).value_or(0);
  }
  point -= shift;
  while (count > 0 && digits[count - 1] == '0') --count;

  size_t n = 0;
  if (count == 0) {
    out[n++] = '0';
    return n;
  }
  if (negative) out[n++] = '-';
  if (point <= 0) {
    out[n++] = '0';
    out[n++] = '.';
    for (long z = point; z < 0; ++z) out[n++] = '0';
    for (size_t d = 0; d < count; ++d) out[n++] = digits[d];
  } else {
    const size_t whole = static_cast<size_t>(point);
    for (size_t d = 0; d < whole; ++d) out[n++] = d < count ? digits[d] : '0';
    if (whole < count) {
      out[n++] = '.';
      for (size_t d = whole; d < count; ++d) out[n++] = digits[d];
    }
  }
  return n;
}

ExportedValue ExportReader::read(int k, std::string_view field) {
  const std::string_view trimmed = trimBlanks(field);
  if (trimmed.empty()) return {};
  const Parameter& p = parameter(k);
  if (p.kind == ParameterKind::Number) {
    // Read as the search reads it: every blank removed first.
    char packed[kWidestField];
    size_t n = 0;
    for (const char c : trimmed)
      if (c != ' ' && n < sizeof packed) packed[n++] = c;
    const size_t length = plainDecimal(std::string_view(packed, n), p.tenths ? 1 : 0, number_);
    if (length > 0) return {ExportedValue::Kind::Number, std::string_view(number_, length)};
  }
  return {ExportedValue::Kind::Text, trimmed};
}
