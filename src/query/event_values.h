// An event's values as the FDSN-style criteria, the orders and the exchange formats read them:
// a blank field is unknown, never 0. Pure, and nothing here allocates.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "text/text.h"
#include "catalogue/catalogue_header.h"
#include "catalogue/parameter_table.h"
#include "catalogue/record.h"
#include "query/query.h"

// knownValue for a field that is not a plain whole number between blanks.
std::optional<double> knownValueSlowly(std::string_view field);

// What number field k (1..27) of `line` holds, where that is quick to tell: all blanks, or a
// whole number between blanks (`value`); Other when the general reading must decide.
enum class QuickField { Blank, Whole, Other };
inline QuickField quickField(std::string_view line, int k, double& value) {
  const Parameter& p = parameter(k);
  const size_t width = static_cast<size_t>(p.width);
  const size_t end = static_cast<size_t>(p.startColumn - 1) + width;
  if (std::endian::native == std::endian::little && width <= 8 && end >= 8 && line.size() >= end) {
    uint64_t x;
    std::memcpy(&x, line.data() + end - 8, 8);
    const uint64_t field = width == 8 ? x : x >> (8 * (8 - width));
    const uint64_t blanks = width == 8 ? 0x2020202020202020ull : 0x2020202020202020ull >> (8 * (8 - width));
    if (field == blanks) return QuickField::Blank;
    uint64_t digits;
    if (digitsField8(line.data() + end, width, digits)) {
      value = static_cast<double>(digits8Value(digits));
      return QuickField::Whole;
    }
  }
  return QuickField::Other;
}

// The value of number field k (1..27) of `line` in the field's own units (tenths where it holds
// them), or empty when the field is blank, cut off by the line's end, or does not read as a
// number. A field is read as the search reads it: every blank removed first.
inline std::optional<double> knownValue(std::string_view line, int k) {
  double value = 0;
  switch (quickField(line, k, value)) {
    case QuickField::Blank:
      return std::nullopt;
    case QuickField::Whole:
      return value;
    case QuickField::Other:
      break;
  }
  return knownValueSlowly(fieldText(line, k));
}

// The known part of an event's date: the year always (an event's year is above 0), then month,
// day, hour, minute and second for as long as each is known and in its range (month 1-12, day
// 1-31, hour 0-23, minute 0-59, second 0-59, its decimals dropped). The first unknown part ends
// what is known: a day without its month is not used.
struct EventDate {
  int parts[6] = {0, 1, 1, 0, 0, 0};  // year, month, day, hour, minute, second
  int known = 1;                      // how many of them are known, 1 to 6

  // The first and the last millisecond of the period the known parts cover.
  TimeKey first() const { return timeKey(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5] * 1000); }
  TimeKey last() const {
    return timeKey(parts[0], known > 1 ? parts[1] : 12, known > 2 ? parts[2] : 31, known > 3 ? parts[3] : 23,
                   known > 4 ? parts[4] : 59, known > 5 ? parts[5] * 1000 + 999 : 59999);
  }
};

// The record number (field 1, without its blanks) when it is a whole number of digits, else empty.
inline std::string_view recordNumber(std::string_view line) {
  std::string_view r = fieldText(line, field::Record);
  while (!r.empty() && r.front() == ' ') r.remove_prefix(1);
  while (!r.empty() && r.back() == ' ') r.remove_suffix(1);
  for (const char c : r)
    if (c < '0' || c > '9') return {};
  return r;
}

// The identifier of an event that has no record number, from its content: FNV-1a (64 bits) of
// the line without the blanks at its end, so that the same event has it in every search and
// format. Written as "h" and 16 lower-case hex digits (kContentIdLength characters).
inline constexpr size_t kContentIdLength = 17;
inline uint64_t contentKey(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
  uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : line) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}
// Writes the identifier of `key` into `out` (kContentIdLength bytes).
inline void writeContentId(uint64_t key, char* out) {
  out[0] = 'h';
  for (int i = 0; i < 16; ++i) out[1 + i] = "0123456789abcdef"[(key >> (60 - 4 * i)) & 0xF];
}
// The key of an identifier "h" + 16 hex digits (either case), or empty.
inline std::optional<uint64_t> parseEventKey(std::string_view id) {
  if (id.size() != kContentIdLength || (id[0] != 'h' && id[0] != 'H')) return std::nullopt;
  uint64_t key = 0;
  for (size_t i = 1; i < id.size(); ++i) {
    const char c = id[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    key = key << 4 | static_cast<uint64_t>(digit);
  }
  return key;
}

// The event's magnitude field that a type name means in a catalogue whose header is `header`:
// the preferred where both fields have the type (letters of either case match), the one field
// that has it, or none.
inline MagnitudeType magnitudeTypeNamed(std::string_view name, const CatalogueHeader& header) {
  const auto same = [name](const std::string& type) {
    if (type.size() != name.size()) return false;
    for (size_t i = 0; i < type.size(); ++i)
      if (upperCase(type[i]) != upperCase(name[i])) return false;
    return true;
  };
  const bool f26 = same(header.magnitude(26).type), f22 = same(header.magnitude(22).type);
  return f26 && f22 ? MagnitudeType::Preferred
         : f26      ? MagnitudeType::Field26
         : f22      ? MagnitudeType::Field22
                    : MagnitudeType::None;
}

// The date of an event line (its year above 0).
EventDate eventDate(std::string_view line);

// The magnitude of `type`, in tenths, or empty when it is not known. The event's preferred
// magnitude is field 26 (the catalogue's preferred) where it is known, else field 22.
inline std::optional<double> eventMagnitude(std::string_view line, MagnitudeType type) {
  if (type == MagnitudeType::None) return std::nullopt;
  if (type == MagnitudeType::Field22) return knownValue(line, field::InstrumentalMagnitude);
  const std::optional<double> mm = knownValue(line, field::MacroseismicMagnitude);
  if (mm || type == MagnitudeType::Field26) return mm;
  return knownValue(line, field::InstrumentalMagnitude);
}
