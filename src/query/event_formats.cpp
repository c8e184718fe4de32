#include "query/event_formats.h"

#include <charconv>
#include <optional>

#include "query/event_sinks.h"
#include "query/exported_fields.h"
#include "catalogue/calendar.h"
#include "catalogue/record.h"
#include "query/event_values.h"
#include "query/report_line.h"
#include "text/control_codes.h"

namespace {

// The date as the exchange formats write it. Their calendar (ISO 8601, XML Schema) is the
// Gregorian one; a catalogue's day that it lacks (29 February 1400 of a Julian date, a 31st of a
// 30-day month) is written as its month alone, never as another day.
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

// ISO 8601 text of the first `precision` parts of `d` (1 year ... 6 second) into `out` (at least
// 20 bytes); returns the length. Hours alone are written "T01", as ISO 8601 allows.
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

// A date with every part: the first millisecond of the period the known parts cover.
size_t fullIsoDate(const EventDate& d, char* out) { return isoDate(d, 6, out); }


// The length in seconds of the period the known parts of `d` cover; 0 when every part is known.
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

// The record number when it is a whole number of digits, else empty.
std::string_view recordNumber(std::string_view line) {
  const std::string_view r = trimmedField(line, field::Record);
  if (r.empty()) return {};
  for (const char c : r)
    if (c < '0' || c > '9') return {};
  return r;
}

void writeNumber(BlockOutput& out, int64_t n) {
  char text[24];
  const auto r = std::to_chars(text, text + sizeof text, n);
  out.write(std::string_view(text, static_cast<size_t>(r.ptr - text)));
}

// Code page 437 text as UTF-8 with the characters XML reserves escaped.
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

// Reads the values of one event for the exchange formats: plain decimals in real units.
class EventReader {
 public:
  // The plain decimal of number field k, copied into `out` (which must hold kPlainDecimalMax
  // bytes); empty when unknown.
  std::string_view value(std::string_view line, int k, char* out) {
    const ExportedValue v = reader_.read(k, fieldText(line, k));
    if (v.kind != ExportedValue::Kind::Number) return {};
    v.text.copy(out, v.text.size());
    return {out, v.text.size()};
  }
  // A coordinate within -limit..limit, or empty.
  std::string_view coordinate(std::string_view line, int k, double limit, char* out) {
    const std::optional<double> v = knownValue(line, k);
    if (!v || *v < -limit || *v > limit) return {};
    return value(line, k, out);
  }

 private:
  ExportReader reader_;
};

// The preferred magnitude: its field (26 or 22) and its type's name, or field 0.
struct PreferredMagnitude {
  int k = 0;
  std::string_view type;
};
PreferredMagnitude preferredMagnitude(std::string_view line) {
  if (knownValue(line, field::MacroseismicMagnitude)) return {field::MacroseismicMagnitude, "Mm"};
  if (knownValue(line, field::InstrumentalMagnitude)) return {field::InstrumentalMagnitude, "Ms"};
  return {};
}

class ReportFormat final : public EventFormat {
 public:
  ReportFormat(const Query& q, const ReportHeading& h)
      : header_(printedPageHeader(headingText(q.title, h.yearFromText, h.yearToText), q.layout)), layout_(q.layout) {}
  void begin(BlockOutput& out) override { out.write(header_); }
  bool event(std::string_view line, BlockOutput& out) override {
    piece(line, out);
    after(out);
    return true;
  }
  bool piece(std::string_view line, BlockOutput& out) override {
    formatReportLine(line, layout_, line_);
    out.write(line_.text.view());
    out.write(kPrinterLineEnd);
    return true;
  }
  void after(BlockOutput& out) override { afterRun(out, 1); }
  int64_t plainRun() const override { return page_.room(); }
  void afterRun(BlockOutput& out, int64_t n) override {
    // As the printer's pages break (n is never more than plainRun()).
    page_.count(static_cast<int>(n));
    if (page_.breakDue()) {
      out.put(static_cast<char>(control::FormFeed));
      out.write(header_);
      page_.newPage();
    }
  }
  void end(BlockOutput& out, int64_t written) override {
    out.write(totalText(written));
    out.put(static_cast<char>(control::FormFeed));
  }
  void readFailed(BlockOutput& out, std::string_view reason) override {
    out.write(readFailureText(reason));
    out.put(static_cast<char>(control::FormFeed));
  }

 private:
  std::string header_;
  int layout_;
  ReportLine line_;
  PageRule page_{kPrinterPageLimit};
};

class CsvFormat final : public EventFormat {
 public:
  void begin(BlockOutput& out) override { sink_.emplace(out); }
  bool event(std::string_view line, BlockOutput&) override { return sink_->match(line), true; }
  void end(BlockOutput&, int64_t) override {}

 private:
  std::optional<CsvSink> sink_;
};

class GeoJsonFormat final : public EventFormat {
 public:
  void begin(BlockOutput& out) override { sink_.emplace(out); }
  bool event(std::string_view line, BlockOutput&) override {
    const int64_t before = sink_->leftOut();
    sink_->match(line);
    return sink_->leftOut() == before;
  }
  bool piece(std::string_view line, BlockOutput&) override { return sink_->feature(line); }
  void before(BlockOutput&) override { sink_->separator(); }
  int64_t plainRun() const override { return 0; }
  void end(BlockOutput&, int64_t) override { sink_->finish(); }

 private:
  std::optional<GeoJsonSink> sink_;
};

class CountFormat final : public EventFormat {
 public:
  void begin(BlockOutput&) override {}
  bool event(std::string_view, BlockOutput&) override { return true; }
  void end(BlockOutput& out, int64_t written) override {
    writeNumber(out, written);
    out.put('\n');
  }
};

class TextFormat final : public EventFormat {
 public:
  void begin(BlockOutput& out) override {
    out.write("#EventID|Time|Latitude|Longitude|Depth/km|Author|Catalog|Contributor|ContributorID|MagType|Magnitude|MagAuthor|EventLocationName\n");
  }
  bool event(std::string_view line, BlockOutput& out) override {
    char number[kPlainDecimalMax];
    out.write(recordNumber(line));
    out.put('|');
    const EventDate d = exchangeDate(line);
    char date[24];
    out.write(std::string_view(date, isoDate(d, d.known, date)));
    out.put('|');
    out.write(reader_.coordinate(line, field::Latitude, 90, number));
    out.put('|');
    out.write(reader_.coordinate(line, field::Longitude, 180, number));
    out.put('|');
    out.write(reader_.value(line, field::Depth, number));
    out.put('|');
    writeColumn(out, trimmedField(line, field::Dataset));  // Author: the study the values come from
    out.write("||||");                                     // Catalog, Contributor, ContributorID
    const PreferredMagnitude m = preferredMagnitude(line);
    if (m.k != 0) {
      out.write(m.type);
      out.put('|');
      out.write(reader_.value(line, m.k, number));
    } else {
      out.put('|');
    }
    out.write("||");  // MagAuthor
    writeColumn(out, trimmedField(line, field::Area));
    out.put('\n');
    return true;
  }
  void end(BlockOutput&, int64_t) override {}

 private:
  // A text column: UTF-8, with "|" as U+00A6 so that the columns stay 13.
  static void writeColumn(BlockOutput& out, std::string_view text) {
    for (size_t bar; (bar = text.find('|')) != std::string_view::npos; text.remove_prefix(bar + 1)) {
      writeUtf8(out, text.substr(0, bar));
      out.write("\xC2\xA6");
    }
    writeUtf8(out, text);
  }
  EventReader reader_;
};

class QuakeMlFormat final : public EventFormat {
 public:
  void begin(BlockOutput& out) override {
    out.write(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<q:quakeml xmlns:q=\"http://quakeml.org/xmlns/quakeml/1.2\" xmlns=\"http://quakeml.org/xmlns/bed/1.2\">\n"
        "<eventParameters publicID=\"smi:local/ntquery/catalogue\">\n");
  }
  bool event(std::string_view line, BlockOutput& out) override {
    ++ordinal_;
    // The event's local ID: its record number, or its place in this answer when it has none.
    char idText[32];
    std::string_view id = recordNumber(line);
    if (id.empty() || id.size() > 20) {
      const std::string_view prefix = "unnumbered-";
      prefix.copy(idText, prefix.size());
      const auto r = std::to_chars(idText + prefix.size(), idText + sizeof idText, ordinal_);
      id = std::string_view(idText, static_cast<size_t>(r.ptr - idText));
    }
    char lat[kPlainDecimalMax], lon[kPlainDecimalMax], number[kPlainDecimalMax];
    const std::string_view latitude = reader_.coordinate(line, field::Latitude, 90, lat);
    const std::string_view longitude = reader_.coordinate(line, field::Longitude, 180, lon);
    const bool origin = !latitude.empty() && !longitude.empty();
    const PreferredMagnitude preferred = preferredMagnitude(line);

    out.write("<event publicID=\"smi:local/fdsnws/event/1/query?eventid=");
    out.write(id);
    out.write("\">\n<description><text>");
    writeXml(out, trimmedField(line, field::Area));
    out.write("</text><type>region name</type></description>\n<type>earthquake</type>\n");
    if (origin) {
      out.write("<preferredOriginID>");
      writeOriginId(out, id);
      out.write("</preferredOriginID>\n");
    }
    if (preferred.k != 0) {
      out.write("<preferredMagnitudeID>");
      writeMagnitudeId(out, id, preferred.type);
      out.write("</preferredMagnitudeID>\n");
    }
    if (origin) {
      out.write("<origin publicID=\"");
      writeOriginId(out, id);
      out.write("\">\n<time><value>");
      const EventDate d = exchangeDate(line);
      const EventDate stated = eventDate(line);
      char date[24];
      out.write(std::string_view(date, fullIsoDate(d, date)));
      out.put('Z');
      out.write("</value>");
      const int64_t period = periodSeconds(d);
      if (period > 0) {
        // Known in part: the time is the period's first second, and the period is its uncertainty.
        out.write("<lowerUncertainty>0</lowerUncertainty><upperUncertainty>");
        writeNumber(out, period);
        out.write("</upperUncertainty>");
      }
      out.write("</time>\n");
      if (period > 0) {
        // The parts known, as the catalogue states them.
        static constexpr std::string_view kParts[] = {"year", "month", "day", "hour", "minute", "second"};
        out.write("<compositeTime>");
        for (int i = 0; i < stated.known; ++i) {
          out.put('<');
          out.write(kParts[i]);
          out.write("><value>");
          writeNumber(out, stated.parts[i]);
          out.write("</value></");
          out.write(kParts[i]);
          out.put('>');
        }
        out.write("</compositeTime>\n");
      }
      out.write("<latitude><value>");
      out.write(latitude);
      out.write("</value></latitude>\n<longitude><value>");
      out.write(longitude);
      out.write("</value></longitude>\n");
      if (depthMetres(line, number)) {
        out.write("<depth><value>");
        out.write(number);
        out.write("</value></depth>\n");
      }
      out.write("</origin>\n");
    }
    for (const PreferredMagnitude m : {PreferredMagnitude{field::MacroseismicMagnitude, "Mm"},
                                        PreferredMagnitude{field::InstrumentalMagnitude, "Ms"}}) {
      const std::string_view value = reader_.value(line, m.k, number);
      if (value.empty()) continue;
      out.write("<magnitude publicID=\"");
      writeMagnitudeId(out, id, m.type);
      out.write("\">\n<mag><value>");
      out.write(value);
      out.write("</value></mag>\n<type>");
      out.write(m.type);
      out.write("</type>\n");
      if (origin) {
        out.write("<originID>");
        writeOriginId(out, id);
        out.write("</originID>\n");
      }
      out.write("</magnitude>\n");
    }
    out.write("</event>\n");
    return true;
  }
  void end(BlockOutput& out, int64_t) override { out.write("</eventParameters>\n</q:quakeml>\n"); }

 private:
  static void writeOriginId(BlockOutput& out, std::string_view id) {
    out.write("smi:local/origin/");
    out.write(id);
  }
  static void writeMagnitudeId(BlockOutput& out, std::string_view id, std::string_view type) {
    out.write("smi:local/magnitude/");
    out.write(id);
    out.put('/');
    out.write(type);
  }
  // The depth in metres as a plain decimal, NUL-terminated in `out`; false when unknown.
  bool depthMetres(std::string_view line, char (&out)[kPlainDecimalMax]) {
    const std::string_view km = reader_.value(line, field::Depth, out);
    if (km.empty()) return false;
    char digits[kPlainDecimalMax];
    km.copy(digits, km.size());
    const size_t n = plainDecimal(std::string_view(digits, km.size()), -3, out);
    if (n == 0 || n >= kPlainDecimalMax) return false;
    out[n] = '\0';
    return true;
  }
  EventReader reader_;
  int64_t ordinal_ = 0;
};

class KmlFormat final : public EventFormat {
 public:
  void begin(BlockOutput& out) override {
    out.write(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n<name>ntsearch</name>\n");
  }
  bool event(std::string_view line, BlockOutput& out) override {
    char lat[kPlainDecimalMax], lon[kPlainDecimalMax], number[kPlainDecimalMax];
    const std::string_view latitude = reader_.coordinate(line, field::Latitude, 90, lat);
    const std::string_view longitude = reader_.coordinate(line, field::Longitude, 180, lon);
    if (latitude.empty() || longitude.empty()) return false;
    const EventDate d = exchangeDate(line);
    char date[24];
    const std::string_view when(date, isoDate(d, d.known, date));
    out.write("<Placemark>\n<name>");
    writeXml(out, trimmedField(line, field::Area));
    out.write("</name>\n");
    if (d.known <= 3 || d.known == 6) {
      // A year, a month, a day or a whole time: forms a TimeStamp takes as they are.
      out.write("<TimeStamp><when>");
      out.write(when);
      if (d.known == 6) out.put('Z');
      out.write("</when></TimeStamp>\n");
    } else {
      EventDate last = d;
      const bool hourOnly = d.known == 4;
      out.write("<TimeSpan><begin>");
      out.write(std::string_view(date, fullIsoDate(d, date)));
      out.write("Z</begin><end>");
      last.parts[4] = hourOnly ? 59 : d.parts[4];
      last.parts[5] = 59;
      out.write(std::string_view(date, fullIsoDate(last, date)));
      out.write("Z</end></TimeSpan>\n");
    }
    const PreferredMagnitude m = preferredMagnitude(line);
    const std::string_view magnitude = m.k != 0 ? reader_.value(line, m.k, number) : std::string_view();
    out.write("<description>");
    out.write(std::string_view(date, isoDate(d, d.known, date)));
    if (!magnitude.empty()) {
      out.write(", ");
      out.write(m.type);
      out.put(' ');
      out.write(magnitude);
    }
    out.write("</description>\n<ExtendedData>");
    if (const std::string_view r = recordNumber(line); !r.empty()) writeData(out, "record", r);
    writeData(out, "time", std::string_view(date, isoDate(d, d.known, date)));
    if (!magnitude.empty()) {
      writeData(out, "magnitude", magnitude);
      writeData(out, "magnitudetype", m.type);
    }
    if (const std::string_view depth = reader_.value(line, field::Depth, number); !depth.empty()) writeData(out, "depth", depth);
    out.write("</ExtendedData>\n<Point><coordinates>");
    out.write(longitude);
    out.put(',');
    out.write(latitude);
    out.write("</coordinates></Point>\n</Placemark>\n");
    return true;
  }
  void end(BlockOutput& out, int64_t) override { out.write("</Document>\n</kml>\n"); }

 private:
  static void writeData(BlockOutput& out, std::string_view name, std::string_view value) {
    out.write("<Data name=\"");
    out.write(name);
    out.write("\"><value>");
    out.write(value);
    out.write("</value></Data>");
  }
  EventReader reader_;
};

}  // namespace

std::string isoDateText(std::string_view line) {
  const EventDate d = exchangeDate(line);
  char date[24];
  return std::string(date, isoDate(d, d.known, date));
}

std::unique_ptr<EventFormat> makeEventFormat(const Query& query, const ReportHeading& heading) {
  switch (query.format) {
    case OutputFormat::Report: return std::make_unique<ReportFormat>(query, heading);
    case OutputFormat::Csv: return std::make_unique<CsvFormat>();
    case OutputFormat::GeoJson: return std::make_unique<GeoJsonFormat>();
    case OutputFormat::Text: return std::make_unique<TextFormat>();
    case OutputFormat::QuakeMl: return std::make_unique<QuakeMlFormat>();
    case OutputFormat::Kml: return std::make_unique<KmlFormat>();
    case OutputFormat::Count: break;
  }
  return std::make_unique<CountFormat>();
}
