// One search as both front ends ask for it: the menu-style criteria (each kept by the menu's
// own rules), the criteria named as the FDSN event service names them (where a blank field is
// unknown and never meets a bound), the order, the window of results and the output form.
// A Query comes out of QueryParser (query_parser.h) already checked: its bounds are in range and
// agree with each other.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/year_interval.h"
#include "query/criteria.h"
#include "query/output_formats.h"
#include "seismicity/seismicity_report.h"

enum class OrderBy {
  File,          // the catalogue's own order (the default)
  Time,          // newest first
  TimeAsc,       // oldest first
  Magnitude,     // largest first; events without the magnitude last
  MagnitudeAsc,  // smallest first; events without the magnitude last
};

// Which magnitude the magnitude bounds and the magnitude order read. The catalogue's header names
// the type of each field (catalogue_header.h); a type name given is resolved against it.
enum class MagnitudeType {
  Preferred,  // the event's preferred magnitude: field 26 where it is known, else field 22
  Field26,    // field 26 alone (Mm in a catalogue that does not say)
  Field22,    // field 22 alone (Ms in a catalogue that does not say)
  None,       // a type the catalogue has no field of: no event has it
};

// A moment as a number that orders like the time: year, month, day, hour, minute, second and
// millisecond side by side in decimal digits (YYYYMMDDhhmmssmmm). Only comparisons are made on
// it, so a day 31 in a 30-day month does no harm.
using TimeKey = int64_t;

constexpr TimeKey timeKey(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t millisecond) {
  return ((((year * 100 + month) * 100 + day) * 100 + hour) * 100 + minute) * 100000 + millisecond;
}

// An inclusive range; either end may be open.
struct Range {
  std::optional<double> low;
  std::optional<double> high;
  bool given() const { return low || high; }
};

struct Circle {
  double latitude = 0;
  double longitude = 0;
  double minKm = 0;
  double maxKm = 0;  // great-circle distance on a sphere of 6371 km
};

// One menu-style criterion: buildCriteria(parameter, value1, value2) gives its test, except that
// --all (wholeInterval) takes the interval's texts as its values.
struct MenuCriterion {
  int parameter = 0;
  std::string value1;  // code page 437, as a typed line keeps it; a text already in capitals
  std::string value2;
  bool wholeInterval = false;
};

struct Query {
  // Menu-style criteria, in the order given: the values the menu's search would be given.
  std::vector<MenuCriterion> menuCriteria;

  // The year interval, as the menu's interval dialogue keeps it. Without it the catalogue's span
  // is used, and it then limits only the menu-style criteria.
  std::optional<YearInterval> years;

  // FDSN-style criteria. Time bounds are the first and the last millisecond of the moment
  // given: --starttime 1900 starts at 1900-01-01T00:00:00.000, --endtime 1900 ends at
  // 1900-12-31T23:59:59.999. An event is inside when the period its known date covers overlaps
  // [start, end].
  std::optional<TimeKey> start;
  std::optional<TimeKey> end;
  Range latitude;   // degrees
  Range longitude;  // degrees; a low above the high crosses the 180th meridian
  std::optional<Circle> circle;
  Range depth;      // km
  Range magnitude;  // in tenths, as the fields hold them
  MagnitudeType magnitudeType = MagnitudeType::Preferred;
  bool magnitudeTypeGiven = false;   // then only events with that magnitude known
  std::string magnitudeTypeName;     // as given ("mw"); the engine resolves it for the catalogue
  bool allMagnitudes = true;         // every magnitude of an event in QuakeML; false: the preferred
  Range intensity;                   // maximum observed intensity (field 14), in tenths
  std::optional<int64_t> eventId;    // the record number (field 1)
  std::optional<uint64_t> eventKey;  // an event without a record number: its content key
                                     //   (contentKey, the "h..." identifier of the outputs)
  bool eventTypeGiven = false;       // eventtype: every event is an earthquake, so the types
  bool earthquakesWanted = true;     //   given either take every event or none

  OrderBy orderBy = OrderBy::File;
  std::optional<int64_t> limit;  // at most this many events
  int64_t offset = 1;            // the first event written is the offset-th found (1: the first)

  OutputFormat format = OutputFormat::Report;

  // The statistics' options, and declustering: with `statistics.decluster` every format gets
  // only the independent events and the mainshocks of the events found; with
  // `statistics.markClusters` every event, with its cluster and role in CSV and GeoJSON.
  SeismicityOptions statistics;
  bool declusters() const { return statistics.decluster || statistics.markClusters; }
  bool isStatistics() const { return format == OutputFormat::Stats || format == OutputFormat::StatsJson; }

  // The report's title: the menu's title of a single menu-style criterion, else every criterion
  // named, at most 255 characters, code page 437.
  std::string title;
  // The report layout: 0 standard, else the parameter of the extra column.
  int layout = 0;

  // True when some FDSN-style criterion is set (blank fields are then unknown for it).
  bool hasServiceCriteria() const {
    return start || end || latitude.given() || longitude.given() || circle || depth.given() || magnitude.given() ||
           magnitudeTypeGiven || intensity.given() || eventId || eventKey || eventTypeGiven;
  }
  bool hasCriteria() const { return !menuCriteria.empty() || hasServiceCriteria(); }
};
