#include "query/event_formats.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>

#include "catalogue/record.h"
#include "query/event_values.h"
#include "query/exported_fields.h"
#include "query/exported_line.h"
#include "query/format_pieces.h"
#include "query/report_line.h"
#include "text/control_codes.h"
#include "text/cp437.h"

namespace {

// Copies `text` to `p`; returns the end.
inline char* append(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

// The end of a number fixedField wrote at `p`, or of its copy when the reader holds it.
inline char* placed(char* p, std::string_view number) {
  if (number.data() == p) return p + number.size();
  std::memmove(p, number.data(), number.size());
  return p + number.size();
}

// Room for the cluster and role columns of a marked search, and a line end.
constexpr size_t kMostMark = 128;

// The most bytes one event of the text, QuakeML, KML or hmtk form takes: its fixed texts and
// numbers, the area and the data set escaped, and each text of the catalogue's own (magnitude
// types and descriptions, names) escaped at each place it stands.
size_t mostEventBytes(const CatalogueHeader& header, std::initializer_list<std::string_view> names = {}) {
  size_t variable = 0;
  for (const MagnitudeField& m : header.magnitudes) variable += m.type.size() + m.description.size();
  for (const std::string_view name : names) variable += name.size();
  return 8192 + 16 * 6 * variable;
}

class ReportFormat final : public EventFormat {
 public:
  ReportFormat(const Query& q, const YearInterval& years)
      : header_(printedPageHeader(headingText(q.title, years.yearFromText, years.yearToText), q.layout)), layout_(q.layout) {}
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

// The magnitude fields have their type beside them: a column (or property) after field 22 and
// after field 26, named as the field's column with "_type" ("ms_type", "mm_type").
constexpr bool hasTypeColumn(int k) { return k == field::InstrumentalMagnitude || k == field::MacroseismicMagnitude; }

// Marked (a search that marks clusters): two more columns, cluster (empty for an event in
// none) and role (empty for an event that cannot be judged), from mark().
class CsvFormat final : public EventFormat {
 public:
  CsvFormat(const CatalogueHeader& header, bool marked) : header_(header), marked_(marked) {}
  void begin(BlockOutput& out) override {
    for (int k = 1; k <= kParameterCount; ++k) {
      if (k > 1) out.put(',');
      out.write(columnName(k));
      if (hasTypeColumn(k)) {
        out.put(',');
        out.write(columnName(k));
        out.write("_type");
      }
    }
    if (marked_) out.write(",cluster,role");
    out.write("\r\n");
  }
  void mark(int32_t cluster, std::string_view role) override { cluster_ = cluster, role_ = role; }
  // Every field's code in one piece (flatten), so that the end of what is written stays in a
  // register from field to field.
  [[gnu::flatten]] bool event(std::string_view line, BlockOutput& out) override {
    char* const start = out.room(most_);
    char* p = start;
    const char* l = fixed_(line);
    forEachField([&](auto k) {
      if constexpr (k > 1) *p++ = ',';
      if constexpr (ParameterTable[k - 1].kind == ParameterKind::Text) {
        p = putCsvField<k>(p, l);
      } else {
        const ExportedValue v = fixedField<k>(l, p, reader_);  // a number written in place
        if (v.kind == ExportedValue::Kind::Number) p = placed(p, v.text);
        else if (v.kind == ExportedValue::Kind::Text) p = putCsvText(p, v.text);
        if constexpr (hasTypeColumn(k)) {
          if (v.kind == ExportedValue::Kind::Number) p = types_[k == field::MacroseismicMagnitude].put(p);
          else *p++ = ',';
        }
      }
    });
    if (marked_) {
      *p++ = ',';
      if (cluster_ > 0) p = std::to_chars(p, p + 16, cluster_).ptr;
      *p++ = ',';
      p = append(p, role_);
    }
    *p++ = '\r';
    *p++ = '\n';
    out.commit(static_cast<size_t>(p - start));
    return true;
  }
  void end(BlockOutput&, int64_t) override {}

 private:
  const CatalogueHeader header_;
  FixedLine fixed_;
  ExportReader reader_;
  bool marked_;
  int32_t cluster_ = 0;
  std::string_view role_;
  // The type columns of fields 22 and 26 with the comma before them, for a magnitude known.
  const PieceText types_[2] = {PieceText("," + header_.magnitude(field::InstrumentalMagnitude).type),
                               PieceText("," + header_.magnitude(field::MacroseismicMagnitude).type)};
  const size_t most_ = kParameterCount * (kMostFieldBytes + 1) + 2 * header_.magnitudes[0].type.size() +
                       2 * header_.magnitudes[1].type.size() + kMostMark + PieceText::kCopy;
};

// ""record":", ","type":" and so on: each property's key with what stands before its value.
const std::array<PieceText, kParameterCount> kPropertyKeys = [] {
  std::array<PieceText, kParameterCount> table;
  for (int k = 1; k <= kParameterCount; ++k)
    table[static_cast<size_t>(k - 1)] = PieceText(std::string(k > 1 ? "," : "") + "\"" + std::string(columnName(k)) + "\":");
  return table;
}();

// Marked: two more properties, "cluster" (its number, null for an event in none) and "role"
// ("mainshock", "foreshock", "aftershock", "independent", or null for an event that cannot be
// judged: without a magnitude or an epicentre).
class GeoJsonFormat final : public EventFormat {
 public:
  GeoJsonFormat(const CatalogueHeader& header, bool marked) : header_(header), marked_(marked) {}
  void begin(BlockOutput& out) override { out.write("{\"type\":\"FeatureCollection\",\"features\":["); }
  void mark(int32_t cluster, std::string_view role) override { cluster_ = cluster, role_ = role; }
  bool event(std::string_view line, BlockOutput& out) override {
    separate_ = true;
    const bool written = piece(line, out);
    separate_ = false;
    return written;
  }
  // The feature alone; the separator before it comes from before() (or from event(), once the
  // feature is known to be written). Flattened as CsvFormat::event is.
  [[gnu::flatten]] bool piece(std::string_view line, BlockOutput& out) override {
    const char* l = fixed_(line);
    char lat[kPlainDecimalMax], lon[kPlainDecimalMax];
    const ExportedValue latitude = fixedField<field::Latitude>(l, lat, reader_);
    if (!within(latitude, 90)) return false;
    // The latitude's text may be the reader's own: kept aside before the longitude is read.
    char latitudeText[kPlainDecimalMax];
    const size_t latitudeLength = latitude.text.size();
    latitude.text.copy(latitudeText, latitudeLength);
    const ExportedValue longitude = fixedField<field::Longitude>(l, lon, reader_);
    if (!within(longitude, 180)) return false;
    if (separate_) before(out);
    char* const start = out.room(most_);
    char* p = start;
    // The feature's id (RFC 7946): the record number, or the identifier of an unnumbered event.
    p = append(p, "{\"type\":\"Feature\",\"id\":");
    char idText[kContentIdLength];
    const std::string_view id = eventIdentifier(line, idText);
    p = recordNumber(line).empty() ? putJsonString(p, id) : append(p, id);
    p = append(p, ",\"geometry\":{\"type\":\"Point\",\"coordinates\":[");
    p = append(p, longitude.text);
    *p++ = ',';
    p = append(p, std::string_view(latitudeText, latitudeLength));
    p = append(p, "]},\"properties\":{");
    forEachField([&](auto k) {
      p = kPropertyKeys[k - 1].put(p);
      if constexpr (ParameterTable[k - 1].kind == ParameterKind::Text) {
        p = putJsonField<k>(p, l);
      } else {
        const ExportedValue v = fixedField<k>(l, p, reader_);  // a number written in place
        switch (v.kind) {
          case ExportedValue::Kind::Blank:
            p = append(p, "null");
            break;
          case ExportedValue::Kind::Number:
            p = placed(p, v.text);
            break;
          case ExportedValue::Kind::Text:
            p = putJsonString(p, v.text);
            break;
        }
        if constexpr (hasTypeColumn(k))
          p = types_[k == field::MacroseismicMagnitude][v.kind == ExportedValue::Kind::Number].put(p);
      }
    });
    if (marked_) {
      p = append(p, ",\"cluster\":");
      p = cluster_ > 0 ? std::to_chars(p, p + 16, cluster_).ptr : append(p, "null");
      p = append(p, ",\"role\":");
      p = role_.empty() ? append(p, "null") : putJsonString(p, role_);
    }
    p = append(p, "}}");
    out.commit(static_cast<size_t>(p - start));
    return true;
  }
  // The separator before the next feature written ("\n" first, then ",\n").
  void before(BlockOutput& out) override {
    out.write(first_ ? "\n" : ",\n");
    first_ = false;
  }
  int64_t plainRun() const override { return 0; }
  std::string_view separateInPieces() override {
    first_ = false;
    separate_ = true;
    return ",\n";
  }
  void end(BlockOutput& out, int64_t) override { out.write("\n]}\n"); }

 private:
  // A coordinate that reads as a number between -limit and limit.
  static bool within(const ExportedValue& v, int limit) {
    return v.kind == ExportedValue::Kind::Number && withinLimit(v.text, limit);
  }
  const CatalogueHeader header_;
  FixedLine fixed_;
  ExportReader reader_;
  bool first_ = true;
  bool separate_ = false;  // event() is writing: the separator goes just before the feature
  bool marked_;
  int32_t cluster_ = 0;
  std::string_view role_;
  // The type properties of fields 22 and 26 with their keys: null, and the type of a magnitude known.
  static std::array<PieceText, 2> typeProperty(const CatalogueHeader& header, int k) {
    const std::string key = ",\"" + std::string(columnName(k)) + "_type\":";
    std::string type(header.magnitude(k).type.size() * 3 + 2, '\0');
    type.resize(static_cast<size_t>(putJsonString(type.data(), header.magnitude(k).type) - type.data()));
    return {PieceText(key + "null"), PieceText(key + type)};
  }
  const std::array<PieceText, 2> types_[2] = {typeProperty(header_, field::InstrumentalMagnitude),
                                              typeProperty(header_, field::MacroseismicMagnitude)};
  const size_t most_ = PieceText::kCopy + 256 + kParameterCount * (kMostFieldBytes + 32) + 6 * header_.magnitudes[0].type.size() +
                       6 * header_.magnitudes[1].type.size() + kMostMark;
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

// The FDSN text format: a line per event with an epicentre (written + left out = found, as in
// GeoJSON and KML), every time in full (the first instant of the period known), the catalogue's
// file name as Catalog, who made the data as Contributor, and the event type last.
class TextFormat final : public EventFormat {
 public:
  TextFormat(const FormatContext& heading)
      : header_(heading.catalogue),
        catalog_(printable(heading.catalogName)),
        contributor_(headerUtf8(heading.catalogue.contributor)) {}
  void begin(BlockOutput& out) override {
    out.write(
        "#EventID|Time|Latitude|Longitude|Depth/"
        "km|Author|Catalog|Contributor|ContributorID|MagType|Magnitude|MagAuthor|EventLocationName|EventType\n");
  }
  bool event(std::string_view line, BlockOutput& block) override {
    return inSpan(block, most_, [&](auto& out) { return write(line, out); });
  }
  // The event into a span of the output, or the output itself.
  template <typename Out>
  bool write(std::string_view line, Out& out) {
    char number[kPlainDecimalMax], lat[kPlainDecimalMax], lon[kPlainDecimalMax];
    const std::string_view latitude = reader_.coordinate<field::Latitude>(line, 90, lat);
    const std::string_view longitude = reader_.coordinate<field::Longitude>(line, 180, lon);
    if (latitude.empty() || longitude.empty()) return false;
    char idText[kContentIdLength];
    out.write(eventIdentifier(line, idText));
    out.put('|');
    const EventDate d = exchangeDate(line);
    char date[24];
    out.write(std::string_view(date, fullIsoDate(d, date)));
    out.put('|');
    out.write(latitude);
    out.put('|');
    out.write(longitude);
    out.put('|');
    out.write(reader_.value<field::Depth>(line, number));
    out.put('|');
    writeColumn(out, trimmedField(line, field::Dataset));  // Author: the study the values come from
    out.put('|');
    out.write(sources_);
    const PreferredMagnitude m = preferredMagnitude(line, header_);
    if (m.k != 0) {
      out.write(m.type);
      out.put('|');
      out.write(reader_.magnitude(line, m.k, number));
    } else {
      out.put('|');
    }
    out.write("||");  // MagAuthor
    writeColumn(out, trimmedField(line, field::Area));
    out.write("|earthquake\n");
    return true;
  }
  void end(BlockOutput&, int64_t) override {}

 private:
  // A text column: UTF-8, with "|" as U+00A6 so that the columns stay 14.
  template <typename Out>
  static void writeColumn(Out& out, std::string_view text) {
    if (std::none_of(text.begin(), text.end(), [](char c) { return c == '|'; })) return writeUtf8(out, text);
    for (size_t bar; (bar = text.find('|')) != std::string_view::npos; text.remove_prefix(bar + 1)) {
      writeUtf8(out, text.substr(0, bar));
      out.write("\xC2\xA6");
    }
    writeUtf8(out, text);
  }
  static std::string printable(std::string text) {
    for (char& c : text)
      if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    return text;
  }
  // A UTF-8 text as a column.
  static std::string utf8Column(std::string_view utf8) {
    std::string column;
    for (size_t bar; (bar = utf8.find('|')) != std::string_view::npos; utf8.remove_prefix(bar + 1)) {
      column += utf8.substr(0, bar);
      column += "\xC2\xA6";
    }
    return column += utf8;
  }
  const CatalogueHeader header_;
  const std::string catalog_;      // UTF-8
  const std::string contributor_;  // UTF-8
  // The columns that are the same in every line: "|" Catalog "|" Contributor "||" (ContributorID).
  const std::string sources_ = utf8Column(catalog_) + "|" + utf8Column(contributor_) + "||";
  EventReader reader_;
  const size_t most_ = mostEventBytes(header_, {catalog_, contributor_});
};

// What a magnitude's method is, as field 23 codes it for field 22.
std::string_view methodMeaning(std::string_view code) {
  if (code == "MWMT") return "moment tensor";
  if (code == "PRY_") return "proxy, converted from another magnitude";
  return {};
}

// True when `code` may stand in a QuakeML resource identifier as it is.
bool identifierSafe(std::string_view code) {
  for (const char c : code)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.'))
      return false;
  return !code.empty();
}

class QuakeMlFormat final : public EventFormat {
 public:
  QuakeMlFormat(const Query& q, const FormatContext& heading)
      : header_(heading.catalogue), contributor_(headerUtf8(heading.catalogue.contributor)), allMagnitudes_(q.allMagnitudes) {}
  void begin(BlockOutput& out) override {
    out.write(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<q:quakeml xmlns:q=\"http://quakeml.org/xmlns/quakeml/1.2\" xmlns=\"http://quakeml.org/xmlns/bed/1.2\">\n"
        "<eventParameters publicID=\"smi:local/ntquery/catalogue\">\n");
  }
  bool event(std::string_view line, BlockOutput& block) override {
    return inSpan(block, most_, [&](auto& out) { return write(line, out); });
  }
  // The event into a span of the output, or the output itself.
  template <typename Out>
  bool write(std::string_view line, Out& out) {
    // The event's local ID: its record number, or the identifier of its content.
    char idText[kContentIdLength];
    const std::string_view id = eventIdentifier(line, idText);
    char lat[kPlainDecimalMax], lon[kPlainDecimalMax], number[kPlainDecimalMax];
    const std::string_view latitude = reader_.coordinate<field::Latitude>(line, 90, lat);
    const std::string_view longitude = reader_.coordinate<field::Longitude>(line, 180, lon);
    const bool origin = !latitude.empty() && !longitude.empty();
    const PreferredMagnitude preferred = preferredMagnitude(line, header_);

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
      writeMagnitudeId(out, id, preferred.k);
      out.write("</preferredMagnitudeID>\n");
    }
    if (origin) {
      out.write("<origin publicID=\"");
      writeOriginId(out, id);
      out.write("\">\n<time><value>");
      const EventDate stated = statedDate(line);
      const EventDate d = exchangeDate(stated);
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
    for (const int k : {field::MacroseismicMagnitude, field::InstrumentalMagnitude}) {
      if (!allMagnitudes_ && k != preferred.k) continue;
      const std::string_view value = reader_.magnitude(line, k, number);
      if (value.empty()) continue;
      const MagnitudeField& type = header_.magnitude(k);
      out.write("<magnitude publicID=\"");
      writeMagnitudeId(out, id, k);
      out.write("\">\n<mag><value>");
      out.write(value);
      out.write("</value>");
      if (k == field::InstrumentalMagnitude) {
        char deviation[kPlainDecimalMax];
        if (const std::string_view sd = reader_.value<field::InstrumentalMagnitudeDeviation>(line, deviation); !sd.empty()) {
          out.write("<uncertainty>");
          out.write(sd);
          out.write("</uncertainty>");
        }
      }
      out.write("</mag>\n<type>");
      out.write(type.type);
      out.write("</type>\n");
      // The kind of magnitude (preferred, instrumental...) and, for field 22, field 23's method.
      const std::string_view method =
          k == field::InstrumentalMagnitude ? trimmedField(line, field::InstrumentalMagnitudeMode) : std::string_view();
      if (identifierSafe(type.description)) {
        out.write("<methodID>smi:local/ntquery/magnitude-method/");
        out.write(type.description);
        if (identifierSafe(method)) {
          out.put('/');
          out.write(method);
        }
        out.write("</methodID>\n");
      }
      out.write("<comment><text>");
      out.write(type.type);
      if (!type.description.empty()) {
        out.put(' ');
        writeXml(out, type.description);
      }
      if (!method.empty()) {
        out.write(", method ");
        writeXml(out, method);
        if (const std::string_view meaning = methodMeaning(method); !meaning.empty()) {
          out.write(" (");
          out.write(meaning);
          out.put(')');
        }
      }
      out.write("</text></comment>\n");
      if (origin) {
        out.write("<originID>");
        writeOriginId(out, id);
        out.write("</originID>\n");
      }
      out.write("</magnitude>\n");
    }
    // Who made the data, and the study the values come from (the text format's Contributor and
    // Author).
    const std::string_view dataset = trimmedField(line, field::Dataset);
    if (!contributor_.empty() || !dataset.empty()) {
      out.write("<creationInfo>");
      if (!contributor_.empty()) {
        out.write("<agencyID>");
        writeXmlUtf8(out, contributor_);
        out.write("</agencyID>");
      }
      if (!dataset.empty()) {
        out.write("<author>");
        writeXml(out, dataset);
        out.write("</author>");
      }
      out.write("</creationInfo>\n");
    }
    out.write("</event>\n");
    return true;
  }
  void end(BlockOutput& out, int64_t) override { out.write("</eventParameters>\n</q:quakeml>\n"); }

 private:
  template <typename Out>
  static void writeOriginId(Out& out, std::string_view id) {
    out.write("smi:local/origin/");
    out.write(id);
  }
  template <typename Out>
  static void writeMagnitudeId(Out& out, std::string_view id, int k) {
    out.write("smi:local/magnitude/");
    out.write(id);
    out.write(k == field::MacroseismicMagnitude ? "/26" : "/22");
  }
  // UTF-8 text with the characters XML reserves escaped.
  template <typename Out>
  static void writeXmlUtf8(Out& out, std::string_view text) {
    for (const char c : text) {
      switch (c) {
        case '&':
          out.write("&amp;");
          break;
        case '<':
          out.write("&lt;");
          break;
        case '>':
          out.write("&gt;");
          break;
        case '"':
          out.write("&quot;");
          break;
        default:
          out.put(c);
      }
    }
  }
  // The depth in metres as a plain decimal, NUL-terminated in `out`; false when unknown.
  bool depthMetres(std::string_view line, char (&out)[kPlainDecimalMax]) {
    const std::string_view km = reader_.value<field::Depth>(line, out);
    if (km.empty()) return false;
    char digits[kPlainDecimalMax];
    km.copy(digits, km.size());
    const size_t n = plainDecimal(std::string_view(digits, km.size()), -3, out);
    if (n == 0 || n >= kPlainDecimalMax) return false;
    out[n] = '\0';
    return true;
  }
  const CatalogueHeader header_;
  const std::string contributor_;  // UTF-8
  const bool allMagnitudes_;
  EventReader reader_;
  const size_t most_ = mostEventBytes(header_, {contributor_});
};

class KmlFormat final : public EventFormat {
 public:
  explicit KmlFormat(const CatalogueHeader& header) : header_(header) {}
  void begin(BlockOutput& out) override {
    out.write(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n<name>ntsearch</name>\n");
  }
  bool event(std::string_view line, BlockOutput& block) override {
    return inSpan(block, most_, [&](auto& out) { return write(line, out); });
  }
  // The event into a span of the output, or the output itself.
  template <typename Out>
  bool write(std::string_view line, Out& out) {
    char lat[kPlainDecimalMax], lon[kPlainDecimalMax], number[kPlainDecimalMax];
    const std::string_view latitude = reader_.coordinate<field::Latitude>(line, 90, lat);
    const std::string_view longitude = reader_.coordinate<field::Longitude>(line, 180, lon);
    if (latitude.empty() || longitude.empty()) return false;
    const EventDate d = exchangeDate(line);
    char whenText[24], date[24];
    const std::string_view when(whenText, isoDate(d, d.known, whenText));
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
    const PreferredMagnitude m = preferredMagnitude(line, header_);
    const std::string_view magnitude = m.k != 0 ? reader_.magnitude(line, m.k, number) : std::string_view();
    out.write("<description>");
    out.write(when);
    if (!magnitude.empty()) {
      out.write(", ");
      out.write(m.type);
      out.put(' ');
      out.write(magnitude);
    }
    out.write("</description>\n<ExtendedData>");
    if (const std::string_view r = recordNumber(line); !r.empty()) writeData(out, "record", r);
    writeData(out, "time", when);
    if (!magnitude.empty()) {
      writeData(out, "magnitude", magnitude);
      writeData(out, "magnitudetype", m.type);
    }
    if (const std::string_view depth = reader_.value<field::Depth>(line, number); !depth.empty()) writeData(out, "depth", depth);
    out.write("</ExtendedData>\n<Point><coordinates>");
    out.write(longitude);
    out.put(',');
    out.write(latitude);
    out.write("</coordinates></Point>\n</Placemark>\n");
    return true;
  }
  void end(BlockOutput& out, int64_t) override { out.write("</Document>\n</kml>\n"); }

 private:
  template <typename Out>
  static void writeData(Out& out, std::string_view name, std::string_view value) {
    out.write("<Data name=\"");
    out.write(name);
    out.write("\"><value>");
    out.write(value);
    out.write("</value></Data>");
  }
  const CatalogueHeader header_;
  EventReader reader_;
  const size_t most_ = mostEventBytes(header_);
};

// The columns a hazard modeller's toolkit reads from a CSV catalogue, by their header names.
class HmtkFormat final : public EventFormat {
 public:
  explicit HmtkFormat(const CatalogueHeader& header) : header_(header) {}
  void begin(BlockOutput& out) override {
    out.write("eventID,Agency,year,month,day,hour,minute,second,longitude,latitude,depth,magnitude,magnitudeType\r\n");
  }
  bool event(std::string_view line, BlockOutput& block) override {
    return inSpan(block, most_, [&](auto& out) { return write(line, out); });
  }
  // The event into a span of the output, or the output itself.
  template <typename Out>
  bool write(std::string_view line, Out& out) {
    char number[kPlainDecimalMax];
    char idText[kContentIdLength];
    out.write(eventIdentifier(line, idText));
    out.put(',');
    writeCsvText(out, trimmedField(line, field::Dataset));  // the study the values come from
    // The date to the precision known: year to minute as whole numbers, the second as the field
    // has it (with its decimals); the parts not known are empty.
    const EventDate d = exchangeDate(line);
    for (int i = 0; i < 5; ++i) {
      out.put(',');
      if (i < d.known) writeNumber(out, d.parts[i]);
    }
    out.put(',');
    if (d.known == 6) out.write(reader_.value<field::Second>(line, number));
    out.put(',');
    out.write(reader_.coordinate<field::Longitude>(line, 180, number));
    out.put(',');
    out.write(reader_.coordinate<field::Latitude>(line, 90, number));
    out.put(',');
    out.write(reader_.value<field::Depth>(line, number));
    out.put(',');
    const PreferredMagnitude m = preferredMagnitude(line, header_);
    if (m.k != 0) {
      out.write(reader_.magnitude(line, m.k, number));
      out.put(',');
      out.write(m.type);
    } else {
      out.put(',');
    }
    out.write("\r\n");
    return true;
  }
  void end(BlockOutput&, int64_t) override {}

 private:
  const CatalogueHeader header_;
  EventReader reader_;
  const size_t most_ = mostEventBytes(header_);
};

}  // namespace

std::unique_ptr<EventFormat> makeEventFormat(const Query& query, const FormatContext& context) {
  return outputFormat(query.format).make(query, context);
}

std::unique_ptr<EventFormat> makeReportFormat(const Query& q, const FormatContext& c) {
  return std::make_unique<ReportFormat>(q, c.years);
}
std::unique_ptr<EventFormat> makeCsvFormat(const Query& q, const FormatContext& c) {
  return std::make_unique<CsvFormat>(c.catalogue, q.statistics.markClusters.has_value());
}
std::unique_ptr<EventFormat> makeGeoJsonFormat(const Query& q, const FormatContext& c) {
  return std::make_unique<GeoJsonFormat>(c.catalogue, q.statistics.markClusters.has_value());
}
std::unique_ptr<EventFormat> makeTextFormat(const Query&, const FormatContext& c) { return std::make_unique<TextFormat>(c); }
std::unique_ptr<EventFormat> makeQuakeMlFormat(const Query& q, const FormatContext& c) {
  return std::make_unique<QuakeMlFormat>(q, c);
}
std::unique_ptr<EventFormat> makeKmlFormat(const Query&, const FormatContext& c) {
  return std::make_unique<KmlFormat>(c.catalogue);
}
std::unique_ptr<EventFormat> makeHmtkFormat(const Query&, const FormatContext& c) {
  return std::make_unique<HmtkFormat>(c.catalogue);
}
std::unique_ptr<EventFormat> makeCountFormat(const Query&, const FormatContext&) { return std::make_unique<CountFormat>(); }
