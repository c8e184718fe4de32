// The output forms of a query: each one writes an opening, one piece per event and a closing
// into a BlockOutput. Formatting an event touches nothing but the format's own state and the
// output, so the events of a block can be formatted into a buffer of their own.
//
// - report: the bytes the printer gets (code page 437, CR LF, a form feed after every page of
//   59 events and after the total), as the menu prints the same search;
// - csv: a header row of the 27 column names (exported_fields.h), then one row per event with
//   all 27 fields: RFC 4180 (a field holding a comma or a double quote is quoted, the quote
//   doubled), CR LF;
// - geojson: a FeatureCollection, one Point feature per event, [longitude, latitude] from fields
//   17 and 16 with the 27 fields as properties (numbers as JSON numbers, texts as strings, blank
//   fields as null); an event whose coordinates are blank, unreadable or outside the globe is
//   left out;
// - text: the FDSN event text format, a header line and one "|"-separated line of 14 columns per
//   event (LF). A date known in part is written to the precision known (ISO 8601: "1005",
//   "1328-12-01", "1599-11-06T01:25"); an unknown value is an empty column; a "|" in a text
//   becomes U+00A6 so that every line keeps its 14 columns;
// - quakeml: QuakeML 1.2, one event per line with its area, an origin (time, latitude,
//   longitude, depth in metres) and its magnitudes, public IDs from the record number. A date
//   known in part has a compositeTime of the parts known only, and a time that is the first
//   second of the period with an upperUncertainty reaching its end; an unknown depth or
//   magnitude is left out; an event without coordinates has no origin;
// - kml: one Placemark per event with coordinates, its name the area, its time a TimeStamp to
//   the precision known (or a TimeSpan when the hour is known but not the second), its
//   magnitude in the description and the extended data;
// - hmtk: the CSV catalogue a hazard modeller's toolkit reads, one row per event of eventID
//   (the record number), Agency (the dataset the values come from), year, month, day, hour,
//   minute, second (the date to the precision known, as the exchange formats have it),
//   longitude, latitude, depth, magnitude and magnitudeType (the preferred one's, as the header names it); an
//   unknown value is an empty column; RFC 4180, CR LF;
// - count: the number of events, and a line end.
// Everything but report and count is UTF-8.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/year_interval.h"
#include "sys/block_output.h"
#include "query/output_formats.h"
#include "query/query.h"

class EventFormat {
 public:
  virtual ~EventFormat() = default;
  virtual void begin(BlockOutput& out) = 0;
  // Writes the event of `line`; false when the format leaves it out (geojson and kml: an event
  // without coordinates).
  virtual bool event(std::string_view line, BlockOutput& out) = 0;
  // `written`: the events written.
  virtual void end(BlockOutput& out, int64_t written) = 0;
  // Events formatted apart, in blocks (a search over several threads): piece() writes what
  // event() writes for the event alone; the run writes before() and after() around each piece
  // written, in file order, with the format it began and will end. event() is before(), piece()
  // and after() in one.
  virtual bool piece(std::string_view line, BlockOutput& out) { return event(line, out); }
  virtual void before(BlockOutput&) {}
  virtual void after(BlockOutput&) {}
  // Takes a piece that piece() wrote: writes it out (a format that gathers its events, such as
  // the statistics, keeps it instead).
  virtual void put(std::string_view piece, BlockOutput& out) { out.write(piece); }
  // The cluster and role of the event that event() writes next, when the search declusters
  // (CSV and GeoJSON write them as the columns cluster and role; the others ignore them).
  virtual void mark(int32_t /*cluster*/, std::string_view /*role*/) {}
  // How many pieces from here may be written one after another as they stand, with after() for
  // them all at once (afterRun) : 0 when before() writes something, else as many as after()
  // lets pass before it writes (a page break, after the last of them).
  virtual int64_t plainRun() const { return std::numeric_limits<int64_t>::max(); }
  virtual void afterRun(BlockOutput&, int64_t) {}
  // A format whose before() writes nothing but a separator, the same before every event but the
  // first: from here on piece() writes it before each event it writes, as between two events,
  // and it is returned (the run writes such pieces as they stand, the first of the output with
  // before() in place of that separator). Empty, and nothing changes, for the other formats.
  virtual std::string_view separateInPieces() { return {}; }
  // The format of a worker of a search over several threads, or none for one made as this one
  // was. A format that gathers its events (the statistics) may have each worker gather apart
  // into what this one reads at its end: gatheredApart() then tells how many events the workers
  // gathered (otherwise empty), and forgetApart() drops them, for the stretch to be read again.
  // Called from the workers' threads.
  virtual std::unique_ptr<EventFormat> forWorker() { return nullptr; }
  virtual std::optional<int64_t> gatheredApart() const { return std::nullopt; }
  virtual void forgetApart() {}

  // In place of end() when the catalogue could not be read to its end (`reason` in UTF-8): the
  // output is left unclosed, so that no reader takes it for a whole answer; the report tells why.
  virtual void readFailed(BlockOutput&, std::string_view) {}
};

// The format `query.format` names, through its row (output_formats.h); the report's page
// headings show the texts of `years`, the search's interval.
std::unique_ptr<EventFormat> makeEventFormat(const Query& query, const FormatContext& context);

// The formats' classes, as their rows make them. A new format derives from EventFormat and
// writes begin(), event() and end(); the rest has defaults that fit a format of independent
// events that leaves none out.
std::unique_ptr<EventFormat> makeReportFormat(const Query& query, const FormatContext& context);
std::unique_ptr<EventFormat> makeCsvFormat(const Query& query, const FormatContext& context);
std::unique_ptr<EventFormat> makeGeoJsonFormat(const Query& query, const FormatContext& context);
std::unique_ptr<EventFormat> makeTextFormat(const Query& query, const FormatContext& context);
std::unique_ptr<EventFormat> makeQuakeMlFormat(const Query& query, const FormatContext& context);
std::unique_ptr<EventFormat> makeKmlFormat(const Query& query, const FormatContext& context);
std::unique_ptr<EventFormat> makeHmtkFormat(const Query& query, const FormatContext& context);
std::unique_ptr<EventFormat> makeCountFormat(const Query& query, const FormatContext& context);
