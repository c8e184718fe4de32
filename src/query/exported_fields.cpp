/*
 * Turns one catalogue field into an export value: blanks are trimmed, number fields go through
 * plainDecimal, and whatever that rejects falls back to text.
 */
#include "query/exported_fields.h"

#include <array>

#include "catalogue/record.h"
#include "text/text.h"

namespace {

// Entry k - 1 names field k, so order matters; a missing name would still compile and leave an
// empty one at the end.
constexpr std::array<std::string_view, kParameterCount> kColumnNames = {
    "record", "type", "year", "month", "day",   "hour", "minute", "second", "area", "dataset", "dataset_status",
    "nmo",    "nip",  "ix",   "io",    "lat",   "lon",  "pa",     "zone",   "ta",   "agm",     "ms",
    "td",     "nio",  "sd",   "mm",    "depth",
};

}  // namespace

std::string_view columnName(int k) { return kColumnNames[static_cast<size_t>(k - 1)]; }

size_t plainDecimal(std::string_view text, int shift, char (&out)[kPlainDecimalMax]) {
  if (text.size() > kWidestField) return 0;
  DecimalDigits d;
  const size_t i = readDecimalDigits(text.data(), text.size(), d);
  // A lone point passes and is written as "0".
  if (d.seen == 0 && !d.seenPoint) return 0;
  if (i < text.size()) {
    // Only an exponent may follow; its rules are the reader's own, so let the reader judge.
    if ((text[i] != 'E' && text[i] != 'e') || !parseDecimalChecked(text)) return 0;
    // The exponent only moves the point: "1.5E2" has digits 15 and point 1, which becomes 3,
    // giving "150".
    d.point += parseInteger32(text.substr(i + 1)).value_or(0);
  }
  return static_cast<size_t>(writePlainDecimal(d, shift, out) - out);
}

ExportedValue ExportReader::read(int k, std::string_view field) {
  const std::string_view trimmed = trimBlanks(field);
  if (trimmed.empty()) return {};
  const Parameter& p = parameter(k);
  if (p.kind == ParameterKind::Number) {
    // Read as the search reads it: every blank removed first.
    char packed[kWidestField];
    size_t n = 0;
    // Inner blanks vanish too: "7 5" in a tenths field packs to "75" and comes out as "7.5".
    for (const char c : trimmed)
      if (c != ' ' && n < sizeof packed) packed[n++] = c;
    const size_t length = plainDecimal(std::string_view(packed, n), p.tenths ? 1 : 0, number_);
    if (length > 0) return {ExportedValue::Kind::Number, std::string_view(number_, length)};
  }
  // This view points into the caller's field, not number_, and keeps inner blanks.
  return {ExportedValue::Kind::Text, trimmed};
}
