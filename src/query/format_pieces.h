// The pieces the output formats are written from: texts in UTF-8 with each format's escaping,
// dates as ISO 8601 and XML Schema take them, and the values of an event as plain decimals.
// Nothing here allocates.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "query/event_values.h"
#include "query/exported_fields.h"
#include "query/exported_line.h"
#include "sys/block_output.h"

// The room of one event in a BlockOutput, taken once (`most` bytes, at most
// BlockOutput::kBlockSize) and written without a check per write; what is written is kept when
// the span ends. It writes as a BlockOutput does, so a format writes an event into either.
class SpanOutput {
 public:
  SpanOutput(BlockOutput& out, size_t most) : out_(out), start_(out.room(most)), p_(start_), end_(start_ + most) {}
  SpanOutput(const SpanOutput&) = delete;
  SpanOutput& operator=(const SpanOutput&) = delete;
  ~SpanOutput() { out_.commit(static_cast<size_t>(p_ - start_)); }
  void write(std::string_view text) {
    assert(text.size() <= static_cast<size_t>(end_ - p_));
    copy(p_, text.data(), text.size());
    p_ += text.size();
  }
  void put(char c) {
    assert(p_ < end_);
    *p_++ = c;
  }
  char* room(size_t n) {
    assert(n <= static_cast<size_t>(end_ - p_));
    (void)n;
    return p_;
  }
  void commit(size_t n) { p_ += n; }

 private:
  // The short texts an event is mostly made of copied here, with two moves that may overlap and
  // read nothing outside the text, rather than by a call.
  static void copy(char* to, const char* from, size_t n) {
    if (n >= 8 && n <= 16) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0 && n < 4) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    } else if (n > 16) {
      std::memcpy(to, from, n);
    }
  }
  BlockOutput& out_;
  char* start_;
  char* p_;
  [[maybe_unused]] char* end_;  // read by the assertion alone
};

// f(out) on a span of `most` bytes of `block` where that is small beside a block, else f(block).
template <typename F>
bool inSpan(BlockOutput& block, size_t most, F&& f) {
  if (most <= BlockOutput::kBlockSize / 4) {
    SpanOutput span(block, most);
    return f(span);
  }
  return f(block);
}

// At `p`, where the caller has room for 3 bytes a character and 3 more, each returning the end
// of what it wrote: the code page 437 `text` as UTF-8 (codes 0-31 and 127 as their glyphs, so no
// control character reaches the output); a CSV field (RFC 4180: quoted when it holds a comma or
// a double quote, the quote doubled; a text that starts with =, +, -, @, a tab or a CR is quoted
// with an apostrophe before it, so that no spreadsheet reads it as a formula); a JSON string,
// its quotes included.
char* putUtf8(char* p, std::string_view text);
char* putCsvText(char* p, std::string_view text);
char* putJsonString(char* p, std::string_view text);

// A short text of a format's own (a key, a column with its separator) written with a copy of a
// fixed size, where the room after it is the writer's own (a span or room taken for an event).
class PieceText {
 public:
  static constexpr size_t kCopy = 32;  // the bytes written past the text's end, at most
  PieceText() = default;
  explicit PieceText(std::string_view text) : text_(text) { text.copy(bytes_, std::min(text.size(), kCopy)); }
  char* put(char* p) const {
    if (text_.size() <= kCopy) std::memcpy(p, bytes_, kCopy);
    else std::memcpy(p, text_.data(), text_.size());
    return p + text_.size();
  }
  size_t size() const { return text_.size(); }

 private:
  std::string text_;
  char bytes_[kCopy] = {};
};

// Text field K of a padded line (FixedLine) at `p` as putCsvText and putJsonString write its
// text without the blanks at its ends (a blank field: nothing, and JSON's null); a text of
// printable ASCII with nothing to quote or escape is copied whole.
inline constexpr auto kFormulaStart = [] {
  std::array<bool, 256> start{};
  for (const char c : {'=', '+', '-', '@', '\t', '\r'}) start[static_cast<uint8_t>(c)] = true;
  return start;
}();  // the first characters putCsvText quotes a text for
template <int K>
inline char* putCsvField(char* p, const char* line) {
  const PlainText t = plainText<K, ',', '"'>(line);
  if (t.plain && !kFormulaStart[static_cast<uint8_t>(t.text[0])]) {
    std::memcpy(p, t.text.data(), kCopyBytes<K>);
    return p + t.text.size();
  }
  return putCsvText(p, t.text);
}
template <int K>
inline char* putJsonField(char* p, const char* line) {
  const PlainText t = plainText<K, '"', '\\'>(line);
  if (t.text.empty()) {
    std::memcpy(p, "null", 4);
    return p + 4;
  }
  if (!t.plain) return putJsonString(p, t.text);
  *p = '"';
  std::memcpy(p + 1, t.text.data(), kCopyBytes<K>);
  p[1 + t.text.size()] = '"';
  return p + 2 + t.text.size();
}

// A text of the catalogue's header (who made the data) in UTF-8 as the events' own texts are
// written, by putUtf8: its control codes as their glyphs, so that none reaches an output.
std::string headerUtf8(std::string_view cp437);

// The same into a BlockOutput or a SpanOutput.
template <typename Out>
void writeUtf8(Out& out, std::string_view text) {
  char* p = out.room(text.size() * 3);
  out.commit(static_cast<size_t>(putUtf8(p, text) - p));
}
template <typename Out>
void writeCsvText(Out& out, std::string_view text) {
  char* p = out.room(text.size() * 3 + 3);
  out.commit(static_cast<size_t>(putCsvText(p, text) - p));
}
template <typename Out>
void writeJsonString(Out& out, std::string_view text) {
  char* p = out.room(text.size() * 3 + 2);
  out.commit(static_cast<size_t>(putJsonString(p, text) - p));
}
// Code page 437 text as UTF-8 with the characters XML reserves escaped.
template <typename Out>
void writeXml(Out& out, std::string_view text) {
  // The usual text, printable ASCII without a reserved character, as it stands.
  static constexpr auto kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x7F; ++c) plain[static_cast<size_t>(c)] = c != '&' && c != '<' && c != '>' && c != '"';
    return plain;
  }();
  size_t plain = 0;
  while (plain < text.size() && kPlain[static_cast<uint8_t>(text[plain])]) ++plain;
  if (plain == text.size()) {
    out.write(text);
    return;
  }
  size_t from = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    std::string_view entity;
    switch (text[i]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      default:
        continue;
    }
    writeUtf8(out, text.substr(from, i - from));
    out.write(entity);
    from = i + 1;
  }
  writeUtf8(out, text.substr(from));
}
template <typename Out>
void writeNumber(Out& out, int64_t n) {
  char text[24];
  const auto r = std::to_chars(text, text + sizeof text, n);
  out.write(std::string_view(text, static_cast<size_t>(r.ptr - text)));
}

// eventDate(line), the date as the catalogue states it, read at the fields' fixed columns.
EventDate statedDate(std::string_view line);

// The date as the exchange formats write it. Their calendar (ISO 8601, XML Schema) is the
// Gregorian one; a catalogue's day that it lacks (29 February 1400 of a Julian date, a 31st of a
// 30-day month) is written as its month alone, never as another day.
EventDate exchangeDate(const EventDate& stated);
inline EventDate exchangeDate(std::string_view line) { return exchangeDate(statedDate(line)); }

// ISO 8601 text of the first `precision` parts of `d` (1 year ... 6 second) into `out` (at least
// 20 bytes); returns the length. Hours alone are written "T01", as ISO 8601 allows.
size_t isoDate(const EventDate& d, int precision, char* out);
// A date with every part: the first second of the period the known parts cover.
inline size_t fullIsoDate(const EventDate& d, char* out) { return isoDate(d, 6, out); }

// The length in seconds of the period the known parts of `d` cover; 0 when every part is known.
int64_t periodSeconds(const EventDate& d);

// Field k of `line` without the blanks at its ends.
std::string_view trimmedField(std::string_view line, int k);

// The event's preferred magnitude: its field (26 where known, else 22) and its type's name as the
// catalogue's header gives it, or field 0.
struct PreferredMagnitude {
  int k = 0;
  std::string_view type;
};
PreferredMagnitude preferredMagnitude(std::string_view line, const CatalogueHeader& header);

// The event's identifier in every format: its record number, or for an event without one the
// identifier of its content ("h" and 16 hex digits, see contentKey), written into `buffer`.
std::string_view eventIdentifier(std::string_view line, char (&buffer)[kContentIdLength]);

// True when the plain decimal `plain` lies between -limit and limit (limit below 1000).
bool withinLimit(std::string_view plain, int limit);

// Reads the values of one event for the exchange formats: plain decimals in real units.
class EventReader {
 public:
  // The plain decimal of number field k, copied into `out` (which must hold kPlainDecimalMax
  // bytes); empty when unknown.
  std::string_view value(std::string_view line, int k, char* out);
  // A coordinate within -limit..limit, or empty.
  std::string_view coordinate(std::string_view line, int k, int limit, char* out);
  // The same for a field known where it is asked for: read in place.
  template <int K>
  std::string_view value(std::string_view line, char* out) {
    const ExportedValue v = fixedField<K>(fixed_(line), out, reader_);
    if (v.kind != ExportedValue::Kind::Number) return {};
    if (v.text.data() != out) v.text.copy(out, v.text.size());
    return {out, v.text.size()};
  }
  // The value of magnitude field k (22 or 26).
  std::string_view magnitude(std::string_view line, int k, char* out) {
    assert(k == field::MacroseismicMagnitude || k == field::InstrumentalMagnitude);
    return k == field::MacroseismicMagnitude ? value<field::MacroseismicMagnitude>(line, out)
                                             : value<field::InstrumentalMagnitude>(line, out);
  }
  template <int K>
  std::string_view coordinate(std::string_view line, int limit, char* out) {
    const std::string_view v = value<K>(line, out);
    return withinLimit(v, limit) ? v : std::string_view();
  }
  // Field k as the CSV and GeoJSON columns read it; valid until the next call.
  ExportedValue field(std::string_view line, int k) { return reader_.read(k, fieldText(line, k)); }

 private:
  FixedLine fixed_;
  ExportReader reader_;
};
