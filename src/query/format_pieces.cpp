#include "query/format_pieces.h"

#include <array>
#include <charconv>
#include <optional>
#include <string>

#include "catalogue/calendar.h"
#include "catalogue/record.h"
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

void writeUtf8(BlockOutput& out, std::string_view text) {
  const std::array<Utf8Form, 256>& forms = utf8Forms();
  char* p = out.room(text.size() * 3);
  size_t n = 0;
  for (const char c : text) {
    const Utf8Form& f = forms[static_cast<uint8_t>(c)];
    for (uint8_t i = 0; i < f.length; ++i) p[n++] = f.bytes[i];
  }
  out.commit(n);
}

void writeXml(BlockOutput& out, std::string_view text) {
  size_t from = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    std::string_view entity;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      default: continue;
    }
    writeUtf8(out, text.substr(from, i - from));
    out.write(entity);
    from = i + 1;
  }
  writeUtf8(out, text.substr(from));
}

void writeCsvText(BlockOutput& out, std::string_view text) {
  // A text a spreadsheet would take for a formula gets an apostrophe inside the quotes (OWASP's
  // advice against CSV injection), so "=HYPERLINK(...)" stays text.
  const bool formula = !text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' ||
                                         text[0] == '\t' || text[0] == '\r');
  if (!formula && firstOf(text, ',', '"') == text.size()) {
    writeUtf8(out, text);
    return;
  }
  out.put('"');
  if (formula) out.put('\'');
  for (size_t quote; (quote = firstOf(text, '"', '"')) < text.size(); text.remove_prefix(quote + 1)) {
    writeUtf8(out, text.substr(0, quote));
    out.write("\"\"");
  }
  writeUtf8(out, text);
  out.put('"');
}

void writeJsonString(BlockOutput& out, std::string_view text) {
  out.put('"');
  for (size_t special; (special = firstOf(text, '"', '\\')) < text.size(); text.remove_prefix(special + 1)) {
    writeUtf8(out, text.substr(0, special));
    out.put('\\');
    out.put(text[special]);
  }
  writeUtf8(out, text);
  out.put('"');
}

void writeNumber(BlockOutput& out, int64_t n) {
  char text[24];
  const auto r = std::to_chars(text, text + sizeof text, n);
  out.write(std::string_view(text, static_cast<size_t>(r.ptr - text)));
}

EventDate exchangeDate(std::string_view line) {
  EventDate d = eventDate(line);
  if (d.known >= 3) {
    if (d.parts[2] > gregorianMonthDays(d.parts[0], d.parts[1])) {
      d.known = 2;
      for (int i = 2; i < 6; ++i) d.parts[i] = i == 2 ? 1 : 0;
    }
  }
  return d;
}

size_t isoDate(const EventDate& d, int precision, char* out) {
  static constexpr char kSeparators[] = {'-', '-', 'T', ':', ':'};
  size_t n = 0;
  const auto two = [&](int v) {
    out[n++] = static_cast<char>('0' + v / 10 % 10);
    out[n++] = static_cast<char>('0' + v % 10);
  };
  const int year = d.parts[0];
  two(year / 100);
  two(year % 100);
  for (int i = 1; i < precision; ++i) {
    out[n++] = kSeparators[i - 1];
    two(d.parts[i]);
  }
  return n;
}

int64_t periodSeconds(const EventDate& d) {
  switch (d.known) {
    case 1: return int64_t{86400} * (isGregorianLeapYear(d.parts[0]) ? 366 : 365);
    case 2: return int64_t{86400} * gregorianMonthDays(d.parts[0], d.parts[1]);
    case 3: return 86400;
    case 4: return 3600;
    case 5: return 60;
    default: return 0;
  }
}

std::string_view trimmedField(std::string_view line, int k) {
  std::string_view f = fieldText(line, k);
  while (!f.empty() && f.front() == ' ') f.remove_prefix(1);
  while (!f.empty() && f.back() == ' ') f.remove_suffix(1);
  return f;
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

std::string_view EventReader::value(std::string_view line, int k, char* out) {
  const ExportedValue v = reader_.read(k, fieldText(line, k));
  if (v.kind != ExportedValue::Kind::Number) return {};
  v.text.copy(out, v.text.size());
  return {out, v.text.size()};
}

std::string_view EventReader::coordinate(std::string_view line, int k, double limit, char* out) {
  const std::optional<double> v = knownValue(line, k);
  if (!v || *v < -limit || *v > limit) return {};
  return value(line, k, out);
}
