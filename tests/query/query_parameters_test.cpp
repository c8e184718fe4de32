#include "query/query_parameters.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "query/query_parser.h"

namespace {

QueryParser::Result parse(std::initializer_list<std::pair<const QueryParameter*, std::string_view>> given) {
  QueryParser parser;
  for (const auto& [p, value] : given) {
    const std::string_view values[] = {value};
    const std::string error = parser.add(*p, p->name, values);
    if (!error.empty()) return {std::nullopt, error};
  }
  return parser.finish();
}

}  // namespace

// Each row that bounds a range sets its own end of its own range, and a low end above its high
// end is refused by the two rows' names (longitudes excepted: that range crosses the 180th
// meridian). A row with its end or its range mistaken would search for something else.
TEST(QueryParameters, EachBoundSetsItsEndAndMeetsItsPartner) {
  // A value each kind takes, and what the query holds for it (magnitudes and intensities in
  // tenths); a second value, larger.
  const std::map<ValueKind, std::pair<std::string_view, double>> small = {{ValueKind::Latitude, {"10", 10}},
                                                                          {ValueKind::Longitude, {"10", 10}},
                                                                          {ValueKind::Depth, {"10", 10}},
                                                                          {ValueKind::Magnitude, {"5", 50}},
                                                                          {ValueKind::Intensity, {"6-7", 65}}};
  const std::map<ValueKind, std::string_view> large = {{ValueKind::Latitude, "20"},
                                                       {ValueKind::Longitude, "20"},
                                                       {ValueKind::Depth, "20"},
                                                       {ValueKind::Magnitude, "6"},
                                                       {ValueKind::Intensity, "8"}};
  int pairs = 0;
  for (const QueryParameter& p : queryParameters()) {
    if (!p.sets.range) continue;
    SCOPED_TRACE(p.name);
    const auto& [text, value] = small.at(p.kind);
    QueryParser::Result r = parse({{&p, text}});
    ASSERT_TRUE(r.query) << r.error;
    const Range& range = (*r.query).*p.sets.range;
    EXPECT_EQ(p.sets.bound == Bound::Low ? range.low : range.high, value);
    EXPECT_FALSE(p.sets.bound == Bound::Low ? range.high : range.low);
    if (p.sets.bound != Bound::Low) continue;
    for (const QueryParameter& q : queryParameters()) {
      if (q.sets.range != p.sets.range || q.sets.bound != Bound::High) continue;
      ++pairs;
      r = parse({{&p, large.at(p.kind)}, {&q, text}});
      if (p.kind == ValueKind::Longitude) EXPECT_TRUE(r.query) << r.error;
      else EXPECT_EQ(r.error, std::string(p.name) + " is above " + std::string(q.name));
    }
  }
  EXPECT_EQ(pairs, 5);  // latitude, longitude, depth, magnitude, intensity
  // The time window: a start is the first millisecond of its moment, an end the last.
  const QueryParameter* start = findQueryParameter("start");
  const QueryParameter* end = findQueryParameter("end");
  QueryParser::Result r = parse({{start, "1900"}, {end, "1900"}});
  ASSERT_TRUE(r.query) << r.error;
  EXPECT_EQ(r.query->start, timeKey(1900, 1, 1, 0, 0, 0));
  EXPECT_EQ(r.query->end, timeKey(1900, 12, 31, 23, 59, 59999));
  EXPECT_EQ(parse({{start, "1901"}, {end, "1900"}}).error, "starttime is after endtime");
}
