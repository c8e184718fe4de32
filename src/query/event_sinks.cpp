/*
 * Turns catalogue lines into CSV rows or GeoJSON features, written straight into a BlockOutput.
 * Both sinks read the numbered fields through an ExportReader of their own, and the kind it
 * reports (blank, number or text) decides how a value is written. Text goes through writeUtf8,
 * with the characters special to the format escaped on the way. The constructors write the
 * opening; GeoJSON also needs finish() once after the last feature, while CSV has no closing.
 */
#include "query/event_sinks.h"

#include <array>
#include <optional>
#include <string>

#include "text/cp437.h"
#include "catalogue/record.h"

namespace {

// The UTF-8 bytes of each code page 437 character, worked out once.
struct Utf8Form {
  char bytes[4];
  uint8_t length;
};

// Built on the first call; a local static is initialised under the language's own lock, so several
// threads may ask for it at once.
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

}  // namespace

void writeUtf8(BlockOutput& out, std::string_view text) {
  const std::array<Utf8Form, 256>& forms = utf8Forms();
  // A code page 437 character takes at most 3 bytes in UTF-8, so this room holds the longest
  // result; commit() is then given the n bytes really filled.
  char* p = out.room(text.size() * 3);
  size_t n = 0;
  for (const char c : text) {
    const Utf8Form& f = forms[static_cast<uint8_t>(c)];
    for (uint8_t i = 0; i < f.length; ++i) p[n++] = f.bytes[i];
  }
  out.commit(n);
}

namespace {

// The position of the first of the two characters `a` and `b` in `text`, or its size.
size_t firstOf(std::string_view text, char a, char b) {
  size_t i = 0;
  while (i < text.size() && text[i] != a && text[i] != b) ++i;
  return i;
}

// A text without comma or quote goes out bare. Otherwise each pass writes up to the next quote,
// then two quotes: a "b", c becomes "a ""b"", c".
void writeCsvText(BlockOutput& out, std::string_view text) {
  if (firstOf(text, ',', '"') == text.size()) {
    writeUtf8(out, text);
    return;
  }
  out.put('"');
  for (size_t quote; (quote = firstOf(text, '"', '"')) < text.size(); text.remove_prefix(quote + 1)) {
    writeUtf8(out, text.substr(0, quote));
    out.write("\"\"");
  }
  writeUtf8(out, text);
  out.put('"');
}

// Only the quote and the backslash need escaping, because writeUtf8 turns control codes into
// glyphs.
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

// ""record":", ","type":" and so on: each property's key with what stands before its value.
const std::array<std::string, kParameterCount>& propertyKeys() {
  static const std::array<std::string, kParameterCount> keys = [] {
    std::array<std::string, kParameterCount> table;
    for (int k = 1; k <= kParameterCount; ++k)
      table[static_cast<size_t>(k - 1)] = std::string(k > 1 ? "," : "") + "\"" + std::string(columnName(k)) + "\":";
    return table;
  }();
  return keys;
}

void writeJsonValue(BlockOutput& out, const ExportedValue& v) {
  switch (v.kind) {
    case ExportedValue::Kind::Blank: out.write("null"); break;
    case ExportedValue::Kind::Number: out.write(v.text); break;
    case ExportedValue::Kind::Text: writeJsonString(out, v.text); break;
  }
}

// True when the plain decimal `plain` lies between -limit and limit (limit below 1000).
bool withinLimit(std::string_view plain, int limit) {
  if (!plain.empty() && plain.front() == '-') plain.remove_prefix(1);
  const size_t point = plain.find('.');
  const std::string_view whole = plain.substr(0, point);
  // Four or more digits exceed a limit below 1000; leaving here also keeps value from overflowing.
  if (whole.size() > 3) return false;
  int value = 0;
  // With limit 90, "90" gives value 90 and no point, so it passes; "90.5" also gives 90 but has a
  // point, so it fails.
  for (const char c : whole) value = value * 10 + (c - '0');
  // A plain decimal has no trailing zeros: anything after the point makes it larger.
  return value < limit || (value == limit && point == std::string_view::npos);
}

// A coordinate that reads as a number between -limit and limit, as a plain decimal.
std::optional<std::string_view> coordinate(ExportReader& reader, std::string_view line, int k, int limit) {
  const ExportedValue v = reader.read(k, fieldText(line, k));
  if (v.kind != ExportedValue::Kind::Number || !withinLimit(v.text, limit)) return std::nullopt;
  return v.text;
}

}  // namespace

CsvSink::CsvSink(BlockOutput& out) : out_(out) {
  for (int k = 1; k <= kParameterCount; ++k) {
    if (k > 1) out_.put(',');
    out_.write(columnName(k));
  }
  out_.write("\r\n");
}

bool CsvSink::match(std::string_view line) {
  for (int k = 1; k <= kParameterCount; ++k) {
    if (k > 1) out_.put(',');
    const ExportedValue v = reader_.read(k, fieldText(line, k));
    // A blank value matches neither branch and leaves its column empty, so the row keeps its
    // number of commas.
    if (v.kind == ExportedValue::Kind::Number) out_.write(v.text);
    else if (v.kind == ExportedValue::Kind::Text) writeCsvText(out_, v.text);
  }
  out_.write("\r\n");
  return !out_.failed();
}

GeoJsonSink::GeoJsonSink(BlockOutput& out) : out_(out) { out_.write("{\"type\":\"FeatureCollection\",\"features\":["); }

// The result reports the state of the output, not whether the event was written: a left-out event
// must not end the scan.
bool GeoJsonSink::match(std::string_view line) {
  separate_ = true;
  feature(line);
  separate_ = false;
  return !out_.failed();
}

void GeoJsonSink::separator() {
  out_.write(first_ ? "\n" : ",\n");
  first_ = false;
}

// Both coordinates are checked before anything is written, so a left-out event leaves neither a
// stray comma nor half a feature.
bool GeoJsonSink::feature(std::string_view line) {
  // Latitude first: its text must outlive the reading of the longitude, so keep it aside.
  const std::optional<std::string_view> lat = coordinate(reader_, line, field::Latitude, 90);
  if (!lat) {
    ++leftOut_;
    return false;
  }
  char latitude[kPlainDecimalMax];
  const size_t latitudeLength = lat->size();
  lat->copy(latitude, latitudeLength);
  const std::optional<std::string_view> lon = coordinate(reader_, line, field::Longitude, 180);
  if (!lon) {
    ++leftOut_;
    return false;
  }
  if (separate_) separator();
  out_.write("{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[");
  // The longitude still views the reader's text, so it must go out before the loop below reads
  // other fields.
  out_.write(*lon);
  out_.put(',');
  out_.write(std::string_view(latitude, latitudeLength));
  out_.write("]},\"properties\":{");
  for (int k = 1; k <= kParameterCount; ++k) {
    out_.write(propertyKeys()[static_cast<size_t>(k - 1)]);
    writeJsonValue(out_, reader_.read(k, fieldText(line, k)));
  }
  out_.write("}}");
  return true;
}

void GeoJsonSink::finish() { out_.write("\n]}\n"); }
