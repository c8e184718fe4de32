// The pieces the output formats are written from: texts in UTF-8 with each format's escaping,
// dates as ISO 8601 and XML Schema take them, and the values of an event as plain decimals.
// Nothing here allocates.
#pragma once

#include <cstdint>
#include <string_view>

#include "query/event_values.h"
#include "query/exported_fields.h"
#include "sys/block_output.h"

// Writes the code page 437 `text` as UTF-8. Codes 0-31 and 127 come out as their glyphs, so no
// control character reaches the output.
void writeUtf8(BlockOutput& out, std::string_view text);
// Code page 437 text as UTF-8 with the characters XML reserves escaped.
void writeXml(BlockOutput& out, std::string_view text);
// A CSV field (RFC 4180): quoted when it holds a comma or a double quote, the quote doubled; a
// text that starts with =, +, -, @, a tab or a CR is quoted with an apostrophe before it, so that
// no spreadsheet reads it as a formula.
void writeCsvText(BlockOutput& out, std::string_view text);
// A JSON string, its quotes included.
void writeJsonString(BlockOutput& out, std::string_view text);
void writeNumber(BlockOutput& out, int64_t n);

// The date as the exchange formats write it. Their calendar (ISO 8601, XML Schema) is the
// Gregorian one; a catalogue's day that it lacks (29 February 1400 of a Julian date, a 31st of a
// 30-day month) is written as its month alone, never as another day.
EventDate exchangeDate(std::string_view line);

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

// Reads the values of one event for the exchange formats: plain decimals in real units.
class EventReader {
 public:
  // The plain decimal of number field k, copied into `out` (which must hold kPlainDecimalMax
  // bytes); empty when unknown.
  std::string_view value(std::string_view line, int k, char* out);
  // A coordinate within -limit..limit, or empty.
  std::string_view coordinate(std::string_view line, int k, double limit, char* out);
  // Field k as the CSV and GeoJSON columns read it; valid until the next call.
  ExportedValue field(std::string_view line, int k) { return reader_.read(k, fieldText(line, k)); }

 private:
  ExportReader reader_;
};
