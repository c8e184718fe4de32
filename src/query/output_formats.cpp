/*
 * Holds a constant table of output formats and answers questions about it: lookup by enum value,
 * by command name or by service name, and the texts built from its rows for help and messages.
 * Lookups scan the table from the top and hand out references or pointers into it, which stay
 * valid for the whole run because the table is static and never changes. The service's functions
 * go through the offer column, and serviceFormats() sets the order that the service's name list
 * and summary follow.
 */
#include "query/output_formats.h"

#include <array>
#include <vector>

#include "query/event_formats.h"
#include "query/statistics_format.h"

namespace {

using enum ServiceOffer;

// Shared by the csv and hmtk rows; header=present tells a client that the first line holds column
// names.
constexpr std::string_view kCsvType = "text/csv; charset=UTF-8; header=present";
constexpr std::string_view kTextType = "text/plain; charset=UTF-8";

// Row order is visible: help and name lists follow it, and the first row is what outputFormat()
// falls back to. A row marked No leaves its service name empty. A help text has no line end after
// its last line, since formatHelpLines() adds that one.
constexpr std::array kFormats = {
    OutputFormatRow{OutputFormat::Report, "report", "", No, "", "text/plain; charset=IBM437", "",
                    "the printed report, the bytes the printer gets (default;\n"
                    "code page 437, CR LF, a form feed after every page)",
                    makeReportFormat},
    OutputFormatRow{OutputFormat::Csv, "csv", "", Yes, "csv", kCsvType, "",
                    "a header row, then one row per event with all 27 fields and\n"
                    "each magnitude's type beside it (UTF-8, RFC 4180, CR LF;\n"
                    "tenths in real units: 7.5, not 75; a text starting with\n"
                    "= + - @ gets an apostrophe, so no spreadsheet runs it)",
                    makeCsvFormat},
    OutputFormatRow{OutputFormat::GeoJson, "geojson", "", Yes, "geojson", "application/geo+json", "",
                    "a FeatureCollection of points (longitude, latitude) with\n"
                    "the same fields and the event's identifier as id; events\n"
                    "without coordinates are left out and counted on standard error",
                    makeGeoJsonFormat},
    OutputFormatRow{OutputFormat::Text, "text", "", Yes, "text", kTextType, "the FDSN text format",
                    "the FDSN event text format, 14 columns separated by \"|\",\n"
                    "times in full (1005-01-01T00:00:00); events without\n"
                    "coordinates are left out and counted",
                    makeTextFormat},
    OutputFormatRow{OutputFormat::QuakeMl, "quakeml", "xml", Default, "xml", "application/xml", "QuakeML 1.2",
                    "QuakeML 1.2 (also named xml); a date known in part as a\n"
                    "compositeTime, an unknown depth or magnitude left out; each\n"
                    "magnitude's type, method and comment from the header",
                    makeQuakeMlFormat},
    OutputFormatRow{OutputFormat::Kml, "kml", "", Yes, "kml", "application/vnd.google-earth.kml+xml", "",
                    "placemarks for a globe viewer (events without coordinates\n"
                    "left out and counted)",
                    makeKmlFormat},
    OutputFormatRow{OutputFormat::Hmtk, "hmtk", "", Yes, "hmtk", kCsvType, "the hazard modeller's CSV",
                    "the CSV catalogue a hazard modeller's toolkit reads: eventID,\n"
                    "Agency (the dataset), year ... second, longitude, latitude,\n"
                    "depth, magnitude, magnitudeType (the preferred one's type);\n"
                    "an unknown value is an empty column",
                    makeHmtkFormat},
    OutputFormatRow{OutputFormat::Count, "count", "", No, "", kTextType, "", "the number of events found", makeCountFormat},
    OutputFormatRow{OutputFormat::Stats, "stats", "", No, "", kTextType, "",
                    "the statistics of the events found (the same as --stats)", makeStatisticsFormat},
    OutputFormatRow{OutputFormat::StatsJson, "json", "", No, "", "application/json", "",
                    "the statistics as one JSON object (with --stats or alone)", makeStatisticsFormat},
};

// "a, b or c".
std::string sentenceList(const std::vector<std::string>& items) {
  std::string list;
  for (size_t i = 0; i < items.size(); ++i) {
    // The separator goes before an item, so one item stands alone, two give "a or b" and three
    // give "a, b or c"; an empty list gives an empty text.
    if (i > 0) list += i + 1 == items.size() ? " or " : ", ";
    list += items[i];
  }
  return list;
}

}  // namespace

std::span<const OutputFormatRow> outputFormats() { return kFormats; }

const OutputFormatRow& outputFormat(OutputFormat format) {
  for (const OutputFormatRow& row : kFormats)
    if (row.format == format) return row;
  // Reached only by a value without a row, which then gets the report's.
  return kFormats.front();
}

const OutputFormatRow* findOutputFormat(std::string_view name) {
  for (const OutputFormatRow& row : kFormats)
    if (row.name == name || (!row.alias.empty() && row.alias == name)) return &row;
  return nullptr;
}

std::vector<const OutputFormatRow*> serviceFormats() {
  std::vector<const OutputFormatRow*> rows;
  // Two passes put the default first wherever it stands in the table: xml, then csv, geojson,
  // text, kml and hmtk.
  for (const OutputFormatRow& row : kFormats)
    if (row.offer == Default) rows.push_back(&row);
  for (const OutputFormatRow& row : kFormats)
    if (row.offer == Yes) rows.push_back(&row);
  return rows;
}

const OutputFormatRow* findServiceFormat(std::string_view name) {
  for (const OutputFormatRow& row : kFormats)
    if (row.offer != No && row.serviceName == name) return &row;
  return nullptr;
}

std::string formatNameList(bool service) {
  std::vector<std::string> names;
  if (service)
    for (const OutputFormatRow* row : serviceFormats()) names.emplace_back(row->serviceName);
  else
    for (const OutputFormatRow& row : kFormats) names.emplace_back(row.name);
  return sentenceList(names);
}

std::string formatHelpLines(size_t indent) {
  std::string text;
  for (const OutputFormatRow& row : kFormats) {
    text += std::string(indent, ' ') + std::string(row.name) + ": ";
    for (const char c : row.help) {
      text += c;
      // Continued lines sit two blanks deeper than the name: with an indent of 2 they start after
      // 4 blanks.
      if (c == '\n') text += std::string(indent + 2, ' ');
    }
    text += '\n';
  }
  return text;
}

std::string serviceFormatSummary() {
  std::vector<std::string> items;
  for (const OutputFormatRow* row : serviceFormats()) {
    std::string note(row->summary);
    // The quakeml row's note becomes "QuakeML 1.2, the default"; a default row without a summary
    // would read just "the default".
    if (row->offer == Default) note += note.empty() ? "the default" : ", the default";
    // A row with neither summary nor default mark, such as csv, is listed by its bare name,
    // without empty parentheses.
    items.push_back(std::string(row->serviceName) + (note.empty() ? "" : " (" + note + ")"));
  }
  return sentenceList(items);
}
