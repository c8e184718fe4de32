/*
 * Holds the constant table that ties each query option's spellings, value kind and help to the
 * place in Query its value sets, and looks rows up by name. QueryParser::add picks the reading
 * rules from a row's kind and stores the result through its sets, so most range options need a row
 * here and no parser code of their own. QueryParser::finish walks the same table again to check
 * low ends against high ends. The table is constexpr and never changes, so its callers share it
 * without copies or any set-up order.
 */
#include "query/query_parameters.h"

#include <array>

#include "catalogue/parameter_table.h"

namespace {

using enum ValueKind;

// The field number becomes MenuCriterion::parameter in addMenu, where that field's own kind
// decides between one text and a MIN MAX pair. The "all" row names a numeric field too, but its
// wholeInterval mark means no bounds are asked for.
constexpr QuerySets searches(int field) { return {field, nullptr, nullptr, Bound::None}; }
// A pointer to member keeps the table constant while serving any Query: the parser applies it as
// query_.*range. finish() pairs this row with the Bound::High row of the same kind and the same
// range, so mindepth 30 with maxdepth 10 is refused, while equal ends pass.
constexpr QuerySets low(Range Query::* range) { return {0, range, nullptr, Bound::Low}; }
// An end that is not given stays empty and is not compared. Longitudes skip the order check:
// minlongitude 170 with maxlongitude -170 is a range across the 180th meridian.
constexpr QuerySets high(Range Query::* range) { return {0, range, nullptr, Bound::High}; }
// Bound::Low stores the moment's first millisecond: starttime 1900 becomes 1900-01-01
// 00:00:00.000.
constexpr QuerySets from(std::optional<TimeKey> Query::* time) { return {0, nullptr, time, Bound::Low}; }
// Bound::High stores the moment's last millisecond: endtime 1900 becomes 1900-12-31 23:59:59.999,
// so 1900 given for both ends covers the whole year.
constexpr QuerySets to(std::optional<TimeKey> Query::* time) { return {0, nullptr, time, Bound::High}; }
// For values with no range in Query, where the kind and the bound together choose the target.
// Radii in degrees and in kilometres share one slot per bound, so minradius and minradiuskm
// exclude each other; for a Count, High is the limit and Low the offset.
constexpr QuerySets end(Bound bound) { return {0, nullptr, nullptr, bound}; }

// Row order is visible: finish() reports the first reversed pair it meets in this order. Names and
// short forms must be unique across rows, since a lookup stops at the first match. The empty sets
// of latitude and longitude are meaningful: having no range sends their values to the circle's
// centre. Renaming "stepp" or "decluster" also needs a change in addStatistics, which compares
// those names.
constexpr std::array kParameters = {
    // Menu-style criteria: the menu's own searches, with the menu's rules.
    QueryParameter{"area", "", MenuText, 1, true, "TEXT", "epicentral areas holding TEXT (parameter 9)", "xs:string", searches(field::Area)},
    QueryParameter{"zone", "", MenuRange, 2, false, "MIN MAX", "seismogenic zones from MIN to MAX (parameter 19)", "", searches(field::Zone)},
    QueryParameter{"intensity", "", MenuRange, 2, false, "MIN MAX", "maximum observed intensity from MIN to MAX (parameter 14; 6-7 is 6.5)", "", searches(field::MaxIntensity)},
    QueryParameter{"magnitude", "", MenuRange, 2, false, "MIN MAX", "the magnitude of parameter 26 from MIN to MAX, as the menu reads it", "", searches(field::MacroseismicMagnitude)},
    QueryParameter{"all", "", MenuEvery, 0, false, "", "every event of the year interval (parameter 3)", "", searches(field::Year)},
    QueryParameter{"param", "", MenuParameter, 1, false, "N TEXT|MIN MAX", "parameter N holding TEXT (a text parameter) or from MIN to MAX (a number)", "", {}},
    QueryParameter{"years", "", Years, 2, false, "FROM TO", "the year interval (default: the catalogue's first and last years)", "", {}},
    // Criteria as the FDSN event service names them: a blank field is unknown.
    QueryParameter{"starttime", "start", Time, 1, true, "T", "events on or after T (YYYY[-MM[-DD[THH[:MM[:SS]]]]], UTC; Z or +HH:MM taken)", "xs:dateTime", from(&Query::start)},
    QueryParameter{"endtime", "end", Time, 1, true, "T", "events on or before T (to the end of what T gives: 1900 is all of 1900)", "xs:dateTime", to(&Query::end)},
    QueryParameter{"minlatitude", "minlat", Latitude, 1, true, "DEG", "latitude at least DEG (-90 to 90)", "xs:double", low(&Query::latitude)},
    QueryParameter{"maxlatitude", "maxlat", Latitude, 1, true, "DEG", "latitude at most DEG (-90 to 90)", "xs:double", high(&Query::latitude)},
    QueryParameter{"minlongitude", "minlon", Longitude, 1, true, "DEG", "longitude at least DEG (-180 to 180; above the maximum: across 180)", "xs:double", low(&Query::longitude)},
    QueryParameter{"maxlongitude", "maxlon", Longitude, 1, true, "DEG", "longitude at most DEG (-180 to 180)", "xs:double", high(&Query::longitude)},
    QueryParameter{"latitude", "lat", Latitude, 1, true, "DEG", "the centre of a circle (with --longitude and a radius)", "xs:double", {}},
    QueryParameter{"longitude", "lon", Longitude, 1, true, "DEG", "the centre of a circle (with --latitude and a radius)", "xs:double", {}},
    QueryParameter{"minradius", "", RadiusDegrees, 1, true, "DEG", "at least DEG degrees of arc from the centre (0 to 180)", "xs:double", end(Bound::Low)},
    QueryParameter{"maxradius", "", RadiusDegrees, 1, true, "DEG", "at most DEG degrees of arc from the centre (0 to 180)", "xs:double", end(Bound::High)},
    QueryParameter{"minradiuskm", "", RadiusKm, 1, true, "KM", "at least KM kilometres from the centre", "xs:double", end(Bound::Low)},
    QueryParameter{"maxradiuskm", "", RadiusKm, 1, true, "KM", "at most KM kilometres from the centre", "xs:double", end(Bound::High)},
    QueryParameter{"mindepth", "", Depth, 1, true, "KM", "depth at least KM kilometres", "xs:double", low(&Query::depth)},
    QueryParameter{"maxdepth", "", Depth, 1, true, "KM", "depth at most KM kilometres", "xs:double", high(&Query::depth)},
    QueryParameter{"minmagnitude", "minmag", Magnitude, 1, true, "M", "the preferred magnitude (or the one --magnitudetype names) at least M", "xs:double", low(&Query::magnitude)},
    QueryParameter{"maxmagnitude", "maxmag", Magnitude, 1, true, "M", "the preferred magnitude (or the one --magnitudetype names) at most M", "xs:double", high(&Query::magnitude)},
    QueryParameter{"magnitudetype", "magtype", MagnitudeType, 1, true, "Mw|Ms|Mm", "the magnitude the bounds and the order read, by the type the outputs name (Mw, any case; a type both fields have: the preferred; default: the preferred, field 26 where known, else 22)", "xs:string", {}},
    QueryParameter{"minintensity", "", Intensity, 1, true, "I", "maximum observed intensity at least I (1 to 12; 6-7 is 6.5)", "xs:string", low(&Query::intensity)},
    QueryParameter{"maxintensity", "", Intensity, 1, true, "I", "maximum observed intensity at most I", "xs:string", high(&Query::intensity)},
    QueryParameter{"eventtype", "", EventType, 1, true, "TYPES", "event types, comma-separated, * and ? as wildcards (earthquake: every event; others: none)", "xs:string", {}},
    QueryParameter{"eventid", "", EventId, 1, true, "ID", "the event whose identifier is ID (its record number; h... for one without)", "xs:string", {}},
    // What is done with the events found.
    QueryParameter{"orderby", "", OrderBy, 1, true, "time|time-asc|magnitude|magnitude-asc", "newest, oldest, largest or smallest first (default: the catalogue's order)", "xs:string", {}},
    QueryParameter{"limit", "", Count, 1, true, "N", "at most N events", "xs:integer", end(Bound::High)},
    QueryParameter{"offset", "", Count, 1, true, "N", "start at the N-th event found (1: the first)", "xs:integer", end(Bound::Low)},
    QueryParameter{"includeallmagnitudes", "", Boolean, 1, true, "true|false", "true (default): every magnitude of an event in QuakeML; false: the preferred one", "xs:boolean", {}},
    QueryParameter{"format", "", Format, 1, true, "FORMAT", "one of:", "xs:string", {}},
    QueryParameter{"count", "", Flag, 0, false, "", "only the number of events found (the same as --format count)", "", {}},
    // The statistics of the events found, in place of the events.
    QueryParameter{"stats", "", Statistics, 0, false, "", "the statistics of the events found: N, Mc, b, a, rates, FMD (text; --format json)", "", {}},
    QueryParameter{"mc", "", FixedMc, 1, false, "M", "a fixed magnitude of completeness, in place of the estimates", "xs:double", {}},
    QueryParameter{"dm", "", BinWidth, 1, false, "DM", "the magnitude bins' width (default 0.1; 0.01 to 1)", "xs:double", {}},
    QueryParameter{"bmethod", "", BMethodName, 1, false, "tinti-mulargia|utsu", "the b-value's estimate (default: tinti-mulargia)", "xs:string", {}},
    QueryParameter{"completeness", "", Completeness, 1, false, "TABLE", "years from which magnitudes are complete (\"1980 4.0, 1900 5.0\" or a file): Weichert", "xs:string", {}},
    QueryParameter{"stepp", "", StatisticsFlag, 0, false, "", "Stepp's completeness table, with a suggested completeness table", "xs:boolean", {}},
    QueryParameter{"histogram", "", StatisticsFlag, 0, false, "", "the magnitudes' histogram to 0.01 as well", "xs:boolean", {}},
    QueryParameter{"decluster", "", Declustering, 1, true, "gk|gruenthal|uhrhammer", "only independent events and mainshocks, by these windows (an extension)", "xs:string", {}},
    QueryParameter{"mark-clusters", "", Declustering, 1, false, "gk|gruenthal|uhrhammer", "every event, with the columns cluster and role (csv, geojson; or with --stats)", "xs:string", {}},
};

}  // namespace

// The span views static storage, so it and pointers to its rows stay valid for the whole run.
std::span<const QueryParameter> queryParameters() { return kParameters; }

// The name comes without leading dashes and its case counts: "minmag" finds minmagnitude, but
// "MinMag" and "minmagn" find nothing.
const QueryParameter* findQueryParameter(std::string_view name) {
  // The loop variable must stay a reference, because its address is returned. Without the test for
  // an empty short form, an empty name would match the first row, area.
  for (const QueryParameter& p : kParameters)
    if (p.name == name || (!p.shortForm.empty() && p.shortForm == name)) return &p;
  // An unknown or empty name ends here, so a caller must test the result before passing the row to
  // QueryParser::add, which takes a reference.
  return nullptr;
}
