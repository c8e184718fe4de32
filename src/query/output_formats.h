// The one table of output formats: each row names a format (and its other name), says whether
// and under which name the web service offers it, its media type, its help and how to make it.
// ntsearch's parser and --help, the service's checks, content types and application.wadl, and
// through the help the shell completion, all read this table; a format is one row here and one
// EventFormat class (event_formats.h).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue_header.h"
#include "catalogue/year_interval.h"

struct Query;
class EventFormat;

// Stats and StatsJson: the seismicity statistics of the events found (statistics_format.h), as
// text for a person or as one JSON object, in place of the events.
enum class OutputFormat { Report, Csv, GeoJson, Text, QuakeMl, Kml, Hmtk, Count, Stats, StatsJson };

// What a format needs beside the query: the year interval for the report's page headings, what
// the catalogue's header says (the magnitude types, the contributor) and the catalogue's file name.
struct FormatContext {
  YearInterval years;
  CatalogueHeader catalogue;
  std::string catalogName;
};

enum class ServiceOffer {
  No,       // ntsearch only
  Yes,      // format=SERVICE-NAME
  Default,  // and the answer when no format is asked for
};

struct OutputFormatRow {
  OutputFormat format;
  std::string_view name;   // as --format and format= take it
  std::string_view alias;  // a second name ntsearch takes, or empty
  ServiceOffer offer;
  std::string_view serviceName;  // the name the service takes (the standard's, where it has one)
  std::string_view mediaType;    // the service's Content-Type
  std::string_view summary;      // a few words for the service's parameter list, or empty
  std::string_view help;         // ntsearch --help, after "NAME: "; lines of at most 64 characters
  std::unique_ptr<EventFormat> (*make)(const Query&, const FormatContext&);
};

// Every format, in the order the help and the service list them.
std::span<const OutputFormatRow> outputFormats();

// The row of `format` (every value has one).
const OutputFormatRow& outputFormat(OutputFormat format);

// The format named `name` (its name or its alias, exactly), or null.
const OutputFormatRow* findOutputFormat(std::string_view name);

// The formats the service offers: its default first, then in the table's order.
std::vector<const OutputFormatRow*> serviceFormats();

// The format `name` as the service takes it (serviceName exactly), or null.
const OutputFormatRow* findServiceFormat(std::string_view name);

// The format names joined as a sentence lists them: "a, b or c"; only the service's, by their
// service names, when `service`.
std::string formatNameList(bool service);

// The formats for ntsearch --help: one "NAME: help" a line (help lines continued below it),
// each line indented by `indent` blanks.
std::string formatHelpLines(size_t indent);

// The formats the service offers, for its parameter list: "xml (QuakeML 1.2, the default),
// text (...), ...".
std::string serviceFormatSummary();
