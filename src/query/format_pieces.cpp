#include "query/format_pieces.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "catalogue/calendar.h"
#include "catalogue/record.h"
#include "text/text.h"
#include "text/cp437.h"

namespace {

// The UTF-8 bytes of each code page 437 character, worked out once.
struct Utf8Form {
  char bytes[4];
  uint8_t length;
};

const std::array<Utf8Form, 256>& utf8Forms() {
  static const std::array<Utf8Form, 256> forms = [] {
    std::array<Utf8Form, 256> table{};
    for (size_t code = 0; code < table.size(); ++code) {
      std::string bytes;
      appendUtf8(bytes, cp437ToUnicode(static_cast<uint8_t>(code)));
      for (size_t i = 0; i < bytes.size() && i < sizeof table[code].bytes; ++i) table[code].bytes[i] = bytes[i];
      table[code].length = static_cast<uint8_t>(bytes.size());
    }
    return table;
  }();
  return forms;
}

// The position of the first of the two characters `a` and `b` in `text`, or its size.
size_t firstOf(std::string_view text, char a, char b) {
  size_t i = 0;
  while (i < text.size() && text[i] != a && text[i] != b) ++i;
  return i;
}

}  // namespace

char* putUtf8(char* p, std::string_view text) {
  const std::array<Utf8Form, 256>& forms = utf8Forms();
  const char* c = text.data();
  const char* const end = c + text.size();
  if constexpr (bytewise::kWords) {
    // Eight bytes of printable ASCII at a time: they are themselves.
    for (uint64_t x; end - c >= 8; c += 8, p += 8) {
      std::memcpy(&x, c, 8);
      if (bytewise::unprintableBytes(x) != 0) break;
      bytewise::store(p, x);
    }
  }
  for (; c != end; ++c) {
    // Printable ASCII is itself; the rest (controls as their glyphs, the upper half) from the table.
    if (static_cast<unsigned char>(*c - 0x20) < 0x5F) {
      *p++ = *c;
      continue;
    }
    const Utf8Form& f = forms[static_cast<uint8_t>(*c)];
    for (uint8_t i = 0; i < f.length; ++i) *p++ = f.bytes[i];
  }
  return p;
}

std::string headerUtf8(std::string_view cp437) {
  std::string utf8(cp437.size() * 3, '\0');
  utf8.resize(static_cast<size_t>(putUtf8(utf8.data(), cp437) - utf8.data()));
  return utf8;
}

char* putCsvText(char* p, std::string_view text) {
  // A text a spreadsheet would take for a formula gets an apostrophe inside the quotes (OWASP's
  // advice against CSV injection), so "=HYPERLINK(...)" stays text.
  const bool formula = !text.empty() && kFormulaStart[static_cast<uint8_t>(text[0])];
  if (!formula && firstOf(text, ',', '"') == text.size()) return putUtf8(p, text);
  *p++ = '"';
  if (formula) *p++ = '\'';
  for (size_t quote; (quote = firstOf(text, '"', '"')) < text.size(); text.remove_prefix(quote + 1)) {
    p = putUtf8(p, text.substr(0, quote));
    *p++ = '"';
    *p++ = '"';
  }
  p = putUtf8(p, text);
  *p++ = '"';
  return p;
}

char* putJsonString(char* p, std::string_view text) {
  *p++ = '"';
  for (size_t special; (special = firstOf(text, '"', '\\')) < text.size(); text.remove_prefix(special + 1)) {
    p = putUtf8(p, text.substr(0, special));
    *p++ = '\\';
    *p++ = text[special];
  }
  p = putUtf8(p, text);
  *p++ = '"';
  return p;
}

EventDate statedDate(std::string_view line) {
  EventDate d;
  d.parts[0] = recordYear(line);
  FixedLine fixed;  // holds the padded copy of a short line: it must outlive `l`
  const char* l = fixed(line);
  // Month to second, each as eventDate reads it: the whole numbers between blanks here, any
  // other form by knownValue.
  const auto part = [&](auto k, int low, int high) {
    constexpr Parameter p = ParameterTable[k - 1];
    const int whole = fixedWhole<static_cast<size_t>(p.width)>(l + p.startColumn - 1);
    if (whole == -1) return false;
    if (whole >= 0) {
      if (whole < low || whole > high) return false;
      d.parts[d.known++] = whole;
      return true;
    }
    const std::optional<double> v = knownValue(line, k);
    if (!v || !(*v >= low && *v < high + 1)) return false;
    d.parts[d.known++] = static_cast<int>(std::floor(*v));
    return true;
  };
  using std::integral_constant;
  (void)(part(integral_constant<int, field::Month>{}, 1, 12) && part(integral_constant<int, field::Day>{}, 1, 31) &&
         part(integral_constant<int, field::Hour>{}, 0, 23) && part(integral_constant<int, field::Minute>{}, 0, 59) &&
         part(integral_constant<int, field::Second>{}, 0, 59));
  return d;
}

EventDate exchangeDate(const EventDate& stated) {
  EventDate d = stated;
  if (d.known >= 3) {
    if (d.parts[2] > gregorianMonthDays(d.parts[0], d.parts[1])) {
      d.known = 2;
      for (int i = 2; i < 6; ++i) d.parts[i] = i == 2 ? 1 : 0;
    }
  }
  return d;
}

size_t isoDate(const EventDate& d, int precision, char* out) {
  // "00" to "99", so that each part is one copy of two bytes.
  static constexpr auto kPairs = [] {
    std::array<char, 200> pairs{};
    for (int v = 0; v < 100; ++v) {
      pairs[static_cast<size_t>(2 * v)] = static_cast<char>('0' + v / 10);
      pairs[static_cast<size_t>(2 * v + 1)] = static_cast<char>('0' + v % 10);
    }
    return pairs;
  }();
  static constexpr char kSeparators[] = {'-', '-', 'T', ':', ':'};
  const auto two = [&](char* at, int v) { std::memcpy(at, &kPairs[static_cast<size_t>(2 * (v % 100))], 2); };
  const int year = d.parts[0];
  two(out, year / 100);
  two(out + 2, year);
  size_t n = 4;
  for (int i = 1; i < precision; ++i, n += 3) {
    out[n] = kSeparators[i - 1];
    two(out + n + 1, d.parts[i]);
  }
  return n;
}

int64_t periodSeconds(const EventDate& d) {
  switch (d.known) {
    case 1:
      return int64_t{86400} * (isGregorianLeapYear(d.parts[0]) ? 366 : 365);
    case 2:
      return int64_t{86400} * gregorianMonthDays(d.parts[0], d.parts[1]);
    case 3:
      return 86400;
    case 4:
      return 3600;
    case 5:
      return 60;
    default:
      return 0;
  }
}

namespace {

// fixedText for field k known only at run time, on a line that holds every field.
using FixedTextRead = std::string_view (*)(const char*);
constexpr auto kFixedTexts = []<int... K>(std::integer_sequence<int, K...>) {
  return std::array<FixedTextRead, kParameterCount>{+[](const char* line) {
    return fixedText<static_cast<size_t>(ParameterTable[K].width)>(line + ParameterTable[K].startColumn - 1);
  }...};
}
(std::make_integer_sequence<int, kParameterCount>{});

}  // namespace

std::string_view trimmedField(std::string_view line, int k) {
  if (line.size() >= static_cast<size_t>(kLastFieldColumn)) return kFixedTexts[static_cast<size_t>(k - 1)](line.data());
  return trimBlanks(fieldText(line, k));
}

PreferredMagnitude preferredMagnitude(std::string_view line, const CatalogueHeader& header) {
  for (const int k : {field::MacroseismicMagnitude, field::InstrumentalMagnitude})
    if (knownValue(line, k)) return {k, header.magnitude(k).type};
  return {};
}

std::string_view eventIdentifier(std::string_view line, char (&buffer)[kContentIdLength]) {
  if (const std::string_view record = recordNumber(line); !record.empty()) return record;
  writeContentId(contentKey(line), buffer);
  return {buffer, kContentIdLength};
}

namespace {

// fixedField<k> for k known only at run time.
using FixedRead = ExportedValue (*)(const char*, char*, ExportReader&);
constexpr auto kFixedReads = []<int... K>(std::integer_sequence<int, K...>) {
  return std::array<FixedRead, kParameterCount>{&fixedField<K + 1>...};
}
(std::make_integer_sequence<int, kParameterCount>{});

}  // namespace

std::string_view EventReader::value(std::string_view line, int k, char* out) {
  const ExportedValue v = kFixedReads[static_cast<size_t>(k - 1)](fixed_(line), out, reader_);
  if (v.kind != ExportedValue::Kind::Number) return {};
  if (v.text.data() != out) v.text.copy(out, v.text.size());
  return {out, v.text.size()};
}

bool withinLimit(std::string_view plain, int limit) {
  if (!plain.empty() && plain.front() == '-') plain.remove_prefix(1);
  size_t point = 0;
  int value = 0;
  for (; point < plain.size() && plain[point] != '.'; ++point) {
    if (point == 3) return false;
    value = value * 10 + (plain[point] - '0');
  }
  // A plain decimal has no trailing zeros: anything after the point makes it larger.
  return value < limit || (value == limit && point == plain.size());
}

std::string_view EventReader::coordinate(std::string_view line, int k, int limit, char* out) {
  // A field reads as a number exactly when knownValue reads it, and its plain decimal is its
  // exact value: the bound is tested on the digits.
  const std::string_view v = value(line, k, out);
  return withinLimit(v, limit) ? v : std::string_view();
}
