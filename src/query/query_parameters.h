// The one table of query parameters: ntsearch takes them as `--NAME VALUE...`, ntserve as
// `NAME=VALUE`; both spellings also take the short forms. Where the FDSN event service has the
// parameter, NAME is the standard's long name. Parsing (query_parser.h), ntsearch --help, the
// service's parameter list and the man page all follow this table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "query/query.h"

enum class ValueKind {
  MenuText,       // a text looked for in a field, by the menu's rules (area)
  MenuRange,      // MIN MAX by the menu's rules: an empty bound is 0, blank fields count as 0
  MenuParameter,  // N, then TEXT or MIN MAX as parameter N takes them
  MenuEvery,      // no value: every event of the year interval
  Years,          // FROM TO, at most 4 characters each
  Time,           // YYYY[-MM[-DD[THH[:MM[:SS[.s...]]]]]][Z, or +HH:MM / -HH:MM after an hour]
  Latitude,       // degrees, -90..90
  Longitude,      // degrees, -180..180
  RadiusDegrees,  // degrees of arc, 0..180
  RadiusKm,       // kilometres, 0 or more
  Depth,          // kilometres, any sign
  Magnitude,      // a decimal
  MagnitudeType,  // a type name (Mw, Ms, Mm...), resolved against the catalogue's header
  Intensity,      // MCS degrees, 1..12, "6-7" for 6.5
  EventType,      // an event type, or a comma list of them, "*" and "?" as wildcards
  EventId,        // a record number (a whole number, 0 or more), or a content identifier "h..."
  Count,          // a whole number, 1 or more
  OrderBy,        // time, time-asc, magnitude, magnitude-asc
  Format,         // a name of the table of formats (output_formats.h)
  Boolean,        // true or false
  Flag,           // no value (--count)
  // The statistics of the events found (seismicity_report.h); ntserve's stats method takes them.
  Statistics,      // no value (--stats)
  FixedMc,         // a magnitude
  BinWidth,        // a magnitude step, 0.01 to 1, in hundredths
  BMethodName,     // tinti-mulargia or utsu
  Completeness,    // a table "1980 4.0, 1900 5.0"
  StatisticsFlag,  // no value (--stepp, --histogram)
  Declustering,    // gk, gruenthal or uhrhammer (a criterion: the service's query and count take it)
};

// True for the parameters of the statistics alone (ntserve's stats method takes them beside
// the service's own).
constexpr bool statisticsOnly(ValueKind kind) { return kind >= ValueKind::Statistics && kind < ValueKind::Declustering; }

// Which end of a range a parameter gives.
enum class Bound : uint8_t { None, Low, High };

// Where a parameter's value goes. The kind says how the value is read and checked; this says
// what it sets:
// - a menu-style criterion: the field it searches (`field`);
// - a bound of a range of the query (`range`, `bound`), or of its time window (`time`, `bound`:
//   the first millisecond of the moment for Low, the last for High); the parser checks that a
//   low end is not above its high end, but for longitudes, where it crosses the 180th meridian;
// - the circle's centre (a Latitude or Longitude without a range) and its radii (`bound`),
//   which the parser sets together once all are given;
// - the window of results: the offset (Low) and the limit (High).
struct QuerySets {
  int field = 0;
  Range Query::*range = nullptr;
  std::optional<TimeKey> Query::*time = nullptr;
  Bound bound = Bound::None;
};

struct QueryParameter {
  std::string_view name;
  std::string_view shortForm;  // the standard's short form, or empty
  ValueKind kind;
  int values;                   // values after the name on the command line (--param: 1 + its own)
  bool service;                 // ntserve takes it too (parameters of one value only)
  std::string_view metavar;     // the values as the help shows them
  std::string_view help;        // one line, ASCII
  std::string_view schemaType;  // the XML Schema type of its value, for application.wadl
  QuerySets sets;
};

// Every parameter, in the order the help lists them.
std::span<const QueryParameter> queryParameters();

// The parameter named `name` (its name or its short form, exactly), or null.
const QueryParameter* findQueryParameter(std::string_view name);
