#include "query/query_engine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "query/output_formats.h"
#include "query/parallel_scan.h"
#include "query/query_parameters.h"
#include "query/query_parser.h"
#include "support/catalogue_lines.h"
#include "support/temp_dir.h"
#include "support/string_stream.h"

namespace {

using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;

// The query of NAME=VALUE pairs, as the service spells them.
Query serviceQuery(const Pairs& pairs) {
  QueryParser parser;
  for (const auto& [name, value] : pairs) {
    const QueryParameter* p = findQueryParameter(name);
    if (!p) {
      ADD_FAILURE() << "no parameter " << name;
      continue;
    }
    const std::string_view values[] = {value};
    EXPECT_EQ(parser.add(*p, name, values), "") << name << "=" << value;
  }
  QueryParser::Result r = parser.finish();
  EXPECT_TRUE(r.query) << r.error;
  return r.query ? *r.query : Query{};
}

std::string parseError(const Pairs& pairs) {
  QueryParser parser;
  for (const auto& [name, value] : pairs) {
    const std::string_view values[] = {value};
    if (std::string e = parser.add(*findQueryParameter(name), name, values); !e.empty()) return e;
  }
  return parser.finish().error;
}

// An event line: record number, date parts, and any further fields.
std::string event(std::string_view record, std::string_view year, std::string_view month = "", std::string_view day = "",
                  std::string_view hour = "", std::string_view minute = "", std::string_view second = "",
                  std::initializer_list<FieldValue> more = {}) {
  std::string line = catalogueLine({{field::Record, record},
                                    {field::Year, year},
                                    {field::Month, month},
                                    {field::Day, day},
                                    {field::Hour, hour},
                                    {field::Minute, minute},
                                    {field::Second, second},
                                    {field::Area, "AREA " + std::string(record)}});
  for (const FieldValue& f : more) {
    const Parameter& p = parameter(f.k);
    std::string cell(f.text.substr(0, static_cast<size_t>(p.width)));
    cell.insert(0, static_cast<size_t>(p.width) - cell.size(), ' ');  // numbers right-aligned
    line.replace(static_cast<size_t>(p.startColumn - 1), cell.size(), cell);
  }
  return line;
}

class Catalogue {
 public:
  explicit Catalogue(const std::vector<std::string>& events) {
    std::string text = "* a header line\r\n";
    for (const std::string& e : events) text += e + "\r\n";
    path_ = dir_.file("test.cat", text);
  }
  const std::string& path() const { return path_; }

  std::string run(Query q, OutputFormat format = OutputFormat::Text) const {
    q.format = format;
    StringStream out;
    const QueryRun r = runQuery(q, path_, out);
    EXPECT_EQ(r.status, QueryRun::Status::Done);
    return out.bytes;
  }
  // The record numbers the query finds, in the order written (from the CSV, which has every
  // event found, with or without an epicentre).
  std::string records(const Pairs& pairs) const {
    std::istringstream lines(run(serviceQuery(pairs), OutputFormat::Csv));
    std::string line, found;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) found += (found.empty() ? "" : " ") + line.substr(0, line.find(','));
    return found;
  }

 private:
  TempDir dir_;
  std::string path_;
};

}  // namespace

TEST(QueryEngine, APartialDateIsInsideWhenItsPeriodOverlapsTheWindow) {
  const Catalogue c({
      event("1", "1005"),                          // the whole of 1005
      event("2", "1328", "12"),                    // December 1328
      event("3", "1328", "12", "01"),              // 1 December 1328
      event("4", "1599", "11", "06", "01", "25"),  // 01:25 on 6 November 1599
      event("5", "2016", "10", "30", "06", "40", "17"),
      event("6", "2016", "", "30"),  // a day without its month: only the year is known
  });
  struct Case {
    Pairs window;
    std::string found;
  } cases[] = {
      {{{"starttime", "1005-06-01"}}, "1 2 3 4 5 6"},  // 1005 may be June or later
      {{{"endtime", "1005-06-01"}}, "1"},              // or earlier
      {{{"starttime", "1006"}}, "2 3 4 5 6"},
      {{{"endtime", "1005"}}, "1"},                           // an end year is all of that year
      {{{"starttime", "1328"}, {"endtime", "1328"}}, "2 3"},  // the whole year: the year alone decides
      {{{"starttime", "1328-01-01T00:00:00.001"}, {"endtime", "1599-12-31T23:59:59.998"}}, "2 3 4"},
      {{{"starttime", "1328-12-31"}, {"endtime", "1328-12-31T23:59:59"}}, "2"},
      {{{"starttime", "1328-12-01T12:00"}, {"endtime", "1328-12-02"}}, "2 3"},
      {{{"starttime", "1329"}, {"endtime", "1328-12"}}, ""},  // never: checked below as an error
      {{{"starttime", "1599-11-06T01:25:59"}, {"endtime", "1599-11-06T01:25:59"}}, "4"},
      {{{"starttime", "1599-11-06T01:26"}}, "5 6"},
      {{{"starttime", "2016-10-30T06:40:17.999Z"}, {"endtime", "2016-10-30T06:40:17.999Z"}}, "5 6"},
      {{{"starttime", "2016-10-30T06:40:18"}}, "6"},
      {{{"endtime", "2016-10-30T06:40:16"}}, "1 2 3 4 6"},
      {{{"start", "2016-12-31T23:59:59"}}, "6"},
      // A zone: Z, or an offset from UTC (what Python's isoformat() writes), converted to UTC.
      {{{"starttime", "2016-10-30T06:40:17+00:00"}, {"endtime", "2016-10-30T06:40:17+00:00"}}, "5 6"},
      {{{"starttime", "2016-10-30T07:40:17+01:00"}, {"endtime", "2016-10-30T07:40:17+01:00"}}, "5 6"},
      {{{"starttime", "2016-10-30T01:40:18-05:00"}}, "6"},                                        // 06:40:18 UTC
      {{{"endtime", "2016-10-29T23:40:17-07:00"}}, "1 2 3 4 5 6"},                                // 06:40:17 UTC
      {{{"starttime", "1328-12-01T23:30+00:30"}, {"endtime", "1328-12-01T23:30+00:30"}}, "2 3"},  // 23:00 UTC
      {{{"starttime", "1329-01-01T00:30+01:00"}}, "2 4 5 6"},  // 1328-12-31T23:30 UTC: in December
      {{{"endtime", "1328-12-31T23:30-01:00"}}, "1 2 3"},      // 1329-01-01T00:30 UTC
  };
  for (const Case& k : cases) {
    std::string label;
    for (const auto& [n, v] : k.window) label += std::string(n) + "=" + std::string(v) + " ";
    SCOPED_TRACE(label);
    if (k.window.size() == 2 && k.window[0].second == "1329") {
      EXPECT_EQ(parseError(k.window), "starttime is after endtime");
      continue;
    }
    EXPECT_EQ(c.records(k.window), k.found);
  }
}

TEST(QueryEngine, ZonesThatAreNotOffsetsAreRefused) {
  for (const std::string_view t :
       {"2016-10-30+01:00", "2016-10-30T06:40+24:00", "2016-10-30T06:40+01:60", "2016-10-30T06:40+1:00", "2016-10-30T06:40:17ZZ",
        "0001-01-01T00:00+01:00", "9999-12-31T23:59-01:00"}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(parseError({{"starttime", t}}),
              "starttime: \"" + std::string(t) + "\" is not a time (YYYY[-MM[-DD[THH[:MM[:SS]]]]])");
  }
}

// The type a magnitude is asked by is the one the catalogue's header names: where both fields
// have it, the preferred; a type of one field alone, that field; a type the catalogue lacks, no
// event. Without the header line the format's names hold.
TEST(QueryEngine, AMagnitudeTypeMeansTheFieldsTheHeaderGivesIt) {
  const std::vector<std::string> events = {
      event("1", "2000", "", "", "", "", "", {{field::MacroseismicMagnitude, "61"}, {field::InstrumentalMagnitude, "58"}}),
      event("2", "2001", "", "", "", "", "", {{field::InstrumentalMagnitude, "63"}}),
      event("3", "2002", "", "", "", "", "", {{field::MacroseismicMagnitude, "55"}}),
  };
  TempDir dir;
  std::string stated = "* Magnitudes: field 26 Mw preferred; field 22 Mw instrumental\r\n", plain = "* a header line\r\n";
  std::string mixed = "* Magnitudes: field 26 Mw preferred; field 22 ML local\r\n";
  for (const std::string& e : events) {
    stated += e + "\r\n";
    plain += e + "\r\n";
    mixed += e + "\r\n";
  }
  const std::string paths[] = {dir.file("stated.cat", stated), dir.file("plain.cat", plain), dir.file("mixed.cat", mixed)};
  const auto found = [&](size_t catalogue, const Pairs& pairs) {
    Query q = serviceQuery(pairs);
    q.format = OutputFormat::Csv;
    StringStream out;
    runQuery(q, paths[catalogue], out);
    std::istringstream lines(out.bytes);
    std::string line, records;
    std::getline(lines, line);
    while (std::getline(lines, line)) records += (records.empty() ? "" : " ") + line.substr(0, line.find(','));
    return records;
  };
  struct Case {
    size_t catalogue;
    Pairs pairs;
    std::string found;
  } cases[] = {
      {0, {{"minmagnitude", "6"}}, "1 2"},                           // the preferred: 6.1, 6.3
      {0, {{"minmagnitude", "6"}, {"magnitudetype", "Mw"}}, "1 2"},  // both Mw: the preferred
      {0, {{"minmagnitude", "6"}, {"magtype", "mW"}}, "1 2"},        // any case
      {0, {{"magnitudetype", "Ms"}}, ""},                            // no field is Ms here
      {0, {{"magnitudetype", "mw"}, {"orderby", "magnitude"}}, "2 1 3"},
      {1, {{"minmagnitude", "6"}, {"magnitudetype", "Mm"}}, "1"},      // field 26 alone
      {1, {{"minmagnitude", "5.7"}, {"magnitudetype", "ms"}}, "1 2"},  // field 22 alone
      {1, {{"magnitudetype", "Mw"}}, ""},
      {2, {{"minmagnitude", "5.7"}, {"magnitudetype", "ML"}}, "1 2"},  // the one field of its type
      {2, {{"maxmagnitude", "5.9"}, {"magnitudetype", "Mw"}}, "3"},
  };
  for (const Case& k : cases) {
    std::string label = std::to_string(k.catalogue) + ": ";
    for (const auto& [n, v] : k.pairs) label += std::string(n) + "=" + std::string(v) + " ";
    SCOPED_TRACE(label);
    EXPECT_EQ(found(k.catalogue, k.pairs), k.found);
  }
}

// eventtype takes every event or none; an event without a record number is found by the
// identifier of its content, which the outputs give it, and by nothing else.
TEST(QueryEngine, EventTypesAndContentIdentifiers) {
  const std::string unnumbered =
      event("", "1700", "", "", "", "", "", {{field::Latitude, "42.000"}, {field::Longitude, "13.000"}});
  const Catalogue c({event("1", "1600"), unnumbered, event("3", "1800")});
  EXPECT_EQ(c.records({{"eventtype", "earthquake"}}), "1  3");
  EXPECT_EQ(c.records({{"eventtype", "explosion,Earth*"}}), "1  3");
  EXPECT_EQ(c.records({{"eventtype", "?arthquake"}}), "1  3");
  EXPECT_EQ(c.records({{"eventtype", "explosion"}}), "");
  EXPECT_EQ(c.records({{"eventtype", "earth"}}), "");
  const std::string text = c.run(serviceQuery({{"starttime", "1700"}, {"endtime", "1700"}}));
  const std::string id = text.substr(text.find('\n') + 1, 17);
  ASSERT_EQ(id[0], 'h') << text;
  EXPECT_EQ(c.run(serviceQuery({{"eventid", id}})), text);
  EXPECT_EQ(c.records({{"eventid", "h0000000000000000"}}), "");
  EXPECT_EQ(c.records({{"eventid", "1"}}), "1");
}

TEST(QueryEngine, ABlankFieldIsUnknownAndNeverMeetsABound) {
  const Catalogue c({
      event("1", "1900", "", "", "", "", "", {{field::Depth, "0"}, {field::MacroseismicMagnitude, "60"}}),
      event("2", "1900", "", "", "", "", "", {{field::Depth, ""}, {field::InstrumentalMagnitude, "66"}}),
      event("3", "1900", "", "", "", "", "",
            {{field::Depth, "12"}, {field::MacroseismicMagnitude, "45"}, {field::InstrumentalMagnitude, "62"}}),
      event("4", "1900", "", "", "", "", "", {{field::Depth, "-3"}, {field::MaxIntensity, "65"}}),
      event("5", "1900", "", "", "", "", "", {{field::Depth, "x"}, {field::MaxIntensity, "0"}}),
  });
  struct Case {
    Pairs q;
    std::string found;
  } cases[] = {
      {{{"mindepth", "0"}, {"maxdepth", "0"}}, "1"},
      {{{"maxdepth", "5"}}, "1 4"},  // above sea level too; "x" is not a depth
      {{{"mindepth", "-10"}}, "1 3 4"},
      // The preferred magnitude: Mm where known, else Ms.
      {{{"minmagnitude", "6"}}, "1 2"},
      {{{"maxmagnitude", "5"}}, "3"},
      {{{"minmagnitude", "0"}}, "1 2 3"},  // never an event without a magnitude
      {{{"minmagnitude", "6"}, {"magnitudetype", "Ms"}}, "2 3"},
      {{{"magtype", "mm"}}, "1 3"},  // a type alone: the events that have it
      {{{"maxmagnitude", "6.5"}, {"magnitudetype", "Ms"}}, "3"},
      {{{"minintensity", "6-7"}}, "4"},
      {{{"minintensity", "6.5"}, {"maxintensity", "6.5"}}, "4"},
      {{{"maxintensity", "12"}}, "4 5"},  // a known 0 is a value
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.q[0].first) + "=" + std::string(k.q[0].second));
    EXPECT_EQ(c.records(k.q), k.found);
  }
}

TEST(QueryEngine, BoxesCirclesAndRecordNumbers) {
  const Catalogue c({
      event("1", "1900", "", "", "", "", "", {{field::Latitude, "42.350"}, {field::Longitude, "13.400"}}),
      event("2", "1900", "", "", "", "", "", {{field::Latitude, "42.800"}, {field::Longitude, "13.400"}}),  // 50.0 km north
      event("3", "1900", "", "", "", "", "", {{field::Latitude, "-17.000"}, {field::Longitude, "179.500"}}),
      event("4", "1900", "", "", "", "", "", {{field::Latitude, "-17.000"}, {field::Longitude, "-179.500"}}),
      event("5", "1900", "", "", "", "", "", {{field::Latitude, "42.350"}}),  // no longitude
      event("6", "1900"),
  });
  struct Case {
    Pairs q;
    std::string found;
  } cases[] = {
      {{{"minlatitude", "42"}}, "1 2 5"},  // a latitude bound reads the latitude alone
      {{{"minlat", "42.35"}, {"maxlat", "42.35"}}, "1 5"},
      {{{"minlongitude", "179"}, {"maxlongitude", "-179"}}, "3 4"},  // across the 180th meridian
      {{{"minlongitude", "-179"}, {"maxlongitude", "179"}}, "1 2"},
      {{{"lat", "42.35"}, {"lon", "13.4"}, {"maxradiuskm", "49.9"}}, "1"},
      {{{"lat", "42.35"}, {"lon", "13.4"}, {"maxradiuskm", "50.1"}}, "1 2"},
      {{{"lat", "42.35"}, {"lon", "13.4"}, {"minradiuskm", "10"}}, "2 3 4"},
      {{{"lat", "42.35"}, {"lon", "13.4"}, {"maxradius", "0.5"}}, "1 2"},  // 0.5 degrees is 55.6 km
      {{{"lat", "-17"}, {"lon", "180"}, {"maxradiuskm", "60"}}, "3 4"},
      {{{"latitude", "0"}, {"longitude", "0"}}, "1 2 3 4"},  // no radius: the whole globe, known places
      {{{"eventid", "3"}}, "3"},
      {{{"eventid", "3"}, {"minlatitude", "0"}}, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.q[0].first) + "=" + std::string(k.q[0].second));
    EXPECT_EQ(c.records(k.q), k.found);
  }
}

TEST(QueryEngine, OrderLimitAndOffset) {
  const Catalogue c({
      event("1", "1900", "", "", "", "", "", {{field::MacroseismicMagnitude, "50"}}),
      event("2", "1950", "03", "", "", "", "", {{field::MacroseismicMagnitude, "62"}}),
      event("3", "1950", "", "", "", "", "", {{field::InstrumentalMagnitude, "62"}}),
      event("4", "1800"),
      event("5", "2000", "", "", "", "", "", {{field::MacroseismicMagnitude, "41"}}),
  });
  struct Case {
    Pairs q;
    std::string found;
  } cases[] = {
      {{{"orderby", "time"}}, "5 2 3 1 4"},  // a period sorts by its start: 1950 before March 1950
      {{{"orderby", "time-asc"}}, "4 1 3 2 5"},
      {{{"orderby", "magnitude"}}, "2 3 1 5 4"},  // ties in the file's order, unknown last
      {{{"orderby", "magnitude-asc"}}, "5 1 2 3 4"},
      {{{"orderby", "magnitude"}, {"magnitudetype", "Ms"}}, "3"},
      {{{"limit", "2"}}, "1 2"},
      {{{"offset", "4"}}, "4 5"},
      {{{"offset", "2"}, {"limit", "2"}}, "2 3"},
      {{{"offset", "9"}}, ""},
      {{{"orderby", "magnitude"}, {"limit", "2"}}, "2 3"},
      {{{"orderby", "magnitude"}, {"limit", "1"}, {"offset", "3"}}, "1"},
      {{{"orderby", "time-asc"}, {"limit", "9"}, {"offset", "5"}}, "5"},
  };
  for (const Case& k : cases) {
    std::string label;
    for (const auto& [n, v] : k.q) label += std::string(n) + "=" + std::string(v) + " ";
    SCOPED_TRACE(label);
    Pairs q = k.q;
    q.emplace_back("minlatitude", "-90");  // a criterion that every event here fails
    EXPECT_EQ(c.records(q), "");
    EXPECT_EQ(c.records(k.q), k.found);
  }
}

TEST(QueryEngine, OneTitleNamesEveryCriterion) {
  const auto title = [](const Pairs& pairs) { return serviceQuery(pairs).title; };
  EXPECT_EQ(title({{"area", "valnerina"}}), "Area Epicentrale (Ax)=VALNERINA");
  EXPECT_EQ(title({{"area", "valnerina"}, {"minmagnitude", "6"}, {"start", "1900"}}),
            "Area Epicentrale (Ax)=VALNERINA, minmagnitude=6, starttime=1900");
  EXPECT_EQ(title({{"minmag", "5"}, {"orderby", "magnitude"}, {"limit", "20"}, {"format", "csv"}}),
            "minmagnitude=5, orderby=magnitude, limit=20");
}

TEST(QueryEngine, TheSameBadValuesFromTheServiceSpelling) {
  struct Case {
    Pairs q;
    std::string error;
  } cases[] = {
      {{{"minmag", "x"}}, "minmag: \"x\" is not a magnitude"},
      {{{"start", "2016-13"}}, "start: \"2016-13\" is not a time (YYYY[-MM[-DD[THH[:MM[:SS]]]]])"},
      {{{"lat", "1e2"}, {"lon", "0"}}, "lat: \"1e2\" is not a latitude (-90 to 90)"},
      {{{"limit", "1.5"}}, "limit: \"1.5\" is not a whole number of 1 or more"},
      {{{"limit", "18446744073709551615"}},
       "limit: \"18446744073709551615\" is too large (the largest accepted is 9223372036854775807)"},
      {{{"offset", "+9223372036854775808"}},
       "offset: \"+9223372036854775808\" is too large (the largest accepted is 9223372036854775807)"},
      {{{"limit", "-99999999999999999999"}}, "limit: \"-99999999999999999999\" is not a whole number of 1 or more"},
      {{{"area", "\xE6\x97\xA5"}}, "area: \"\xE6\x97\xA5\": the character \"\xE6\x97\xA5\" (U+65E5) has no code page 437 form"},
      {{{"format", "jsn"}}, "unknown format \"jsn\" (report, csv, geojson, text, quakeml, kml, hmtk, count, stats or json)"},
  };
  for (const Case& k : cases) EXPECT_EQ(parseError(k.q), k.error);
}

TEST(QueryEngine, WritesNothingBeforeTheEndWhenNothingIsFound) {
  std::vector<std::string> events;
  for (int n = 1; n <= 5000; ++n) events.push_back(event(std::to_string(n), "1900"));
  const Catalogue c(events);
  for (const OutputFormatRow& f : outputFormats()) {
    SCOPED_TRACE(f.name);
    Query q = serviceQuery({{"minmagnitude", "9"}});
    q.format = f.format;
    StringStream out;
    const QueryRun r = runQuery(q, c.path(), out);
    EXPECT_EQ(r.written, 0);
    EXPECT_EQ(out.writes, 1);  // the opening and the closing together, at the end
  }
  StringStream out;
  EXPECT_EQ(runQuery(serviceQuery({}), "no/such.cat", out).status, QueryRun::Status::CannotOpen);
  EXPECT_EQ(out.writes, 0);
}

namespace {

// The bytes this process has read so far (rchar of /proc/self/io).
int64_t bytesRead() {
  std::ifstream io("/proc/self/io");
  std::string name;
  int64_t value = 0;
  while (io >> name >> value)
    if (name == "rchar:") return value;
  return -1;
}

}  // namespace

TEST(QueryEngine, ALimitWithoutAnOrderStopsReading) {
  std::vector<std::string> events;
  for (int n = 1; n <= 100000; ++n) events.push_back(event(std::to_string(n), "1900"));
  const Catalogue c(events);
  const int64_t size = static_cast<int64_t>(events.size() * 136);
  const auto readBy = [&](const Pairs& pairs, OutputFormat format = OutputFormat::Count) {
    const int64_t before = bytesRead();
    const std::string out = c.run(serviceQuery(pairs), format);
    if (format == OutputFormat::Count) {
      EXPECT_EQ(out, pairs.size() == 1 ? "100000\n" : "10\n");
    }
    return bytesRead() - before;
  };
  if (bytesRead() < 0) GTEST_SKIP() << "no /proc/self/io here";
  const int64_t all = readBy({{"starttime", "1000"}});
  const int64_t limited = readBy({{"limit", "10"}, {"offset", "5"}});
  const int64_t ordered = readBy({{"limit", "10"}, {"orderby", "time"}}, OutputFormat::Csv);
  const int64_t counted = readBy({{"limit", "10"}, {"orderby", "time"}});  // any order counts the same
  // The search itself reads the whole file, or a block of it with a limit (the start-up survey
  // reads the same in both).
  EXPECT_LT(limited, all - size / 2);
  EXPECT_GT(ordered, all - size / 10);
  EXPECT_LT(counted, all - size / 2);
}

namespace {

// A budget of `room` bytes that records the most held at once.
struct CountingBudget final : MemoryBudget {
  explicit CountingBudget(size_t bytes) : room(bytes) {}
  bool take(size_t bytes, size_t) override {
    if (used + bytes > room) return false;
    used += bytes;
    most = std::max(most, used);
    return true;
  }
  void give(size_t bytes, size_t) override { used -= bytes; }
  size_t limit() const override { return room; }
  size_t room, used = 0, most = 0;
};

}  // namespace

TEST(QueryEngine, AnOrderKeepsWithinItsSortMemoryOrStopsWritingNothing) {
  std::vector<std::string> events;
  for (int k = 1; k <= 2000; ++k)
    events.push_back(event(std::to_string(k), std::to_string(1000 + k % 900), "", "", "", "", "",
                           {{field::MacroseismicMagnitude, std::to_string(40 + k % 31)}}));
  const Catalogue c(events);
  // The budget holds the search's buffers too, and its thread team's: a team runs only as far as
  // they fit, and a search without room for one reads alone.
  const size_t buffers = searchBufferBytes(QueryRunSetup{});
  constexpr size_t kBlock = 4096;
  const size_t team = 4 * workerBufferBytes(kBlock);
  struct Case {
    Pairs q;
    size_t budget;
    QueryRun::Status status;
    int threads = 1;
    size_t leastHeld = 0;  // what the budget must have held at once
  } cases[] = {
      {{{"orderby", "magnitude"}}, buffers + (1 << 20), QueryRun::Status::Done},  // every event: about 400 KB
      {{{"orderby", "magnitude"}}, buffers + (64 << 10), QueryRun::Status::TooLarge},
      {{{"orderby", "magnitude"}}, 64 << 10, QueryRun::Status::TooLarge},                           // not even the buffers
      {{{"orderby", "magnitude"}, {"limit", "10"}}, buffers + (64 << 10), QueryRun::Status::Done},  // ten slots only
      {{{"orderby", "time"}, {"limit", "1000"}}, buffers + (64 << 10), QueryRun::Status::TooLarge},
      {{{"limit", "1000"}}, 1, QueryRun::Status::Done},  // no order: nothing kept
      {{{"orderby", "magnitude"}}, 8 * (buffers + team), QueryRun::Status::Done, 4, buffers + team},
      {{{"orderby", "magnitude"}}, buffers + (1 << 20), QueryRun::Status::Done, 4},  // no room for a team
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.q[0].second) + (k.q.size() > 1 ? " limit" : "") + " within " + std::to_string(k.budget) + " on " +
                 std::to_string(k.threads) + " threads");
    CountingBudget budget(k.budget);
    QueryRunSetup setup;
    setup.threads = k.threads;
    setup.blockBytes = kBlock;
    setup.sortMemory = &budget;
    Query q = serviceQuery(k.q);
    q.format = OutputFormat::Text;
    StringStream out;
    const QueryRun r = runQuery(q, c.path(), out, setup);
    EXPECT_EQ(r.status, k.status);
    EXPECT_LE(budget.most, k.budget);
    EXPECT_GE(budget.most, k.leastHeld);
    EXPECT_EQ(budget.used, 0u) << "everything given back";
    if (k.status == QueryRun::Status::TooLarge) EXPECT_EQ(out.bytes, "");
    else EXPECT_EQ(out.bytes, c.run(serviceQuery(k.q)));
  }
}
