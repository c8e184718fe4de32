// The tally of a search's events: what it counts against the events themselves, counted here
// directly, and tallies merged against one tally of them all.
#include "seismicity/event_tally.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "seismicity/seismicity_report.h"

namespace {

// Events of 1000-2020 met in an order that widens the years on both sides, magnitudes mostly
// from 2 to 7.5 with some unknown and a few far outside any catalogue's (the tally keeps those
// apart), and a share of them dated to the month or the year only.
std::vector<EventPoint> events() {
  std::mt19937_64 random(25);
  std::vector<EventPoint> all;
  const int32_t outliers[] = {-1500, -1001, 2000, 2500, 3000};
  for (int i = 0; i < 20000; ++i) {
    EventPoint e;
    const int spread = 1 + i / 20;
    e.year = static_cast<int16_t>(std::clamp<int>(1500 + static_cast<int>(random() % (2 * spread + 1)) - spread, 1000, 2020));
    const uint64_t kind = random() % 100;
    e.magnitude = kind < 5 ? kNoMagnitude : kind < 7 ? outliers[random() % 5] : static_cast<int32_t>(200 + random() % 551);
    e.partialDate = random() % 7 == 0 ? 1 : 0;
    all.push_back(e);
  }
  return all;
}

TallyShape shape() {
  std::string why;
  TallyShape s;
  s.dm = 10;
  s.endYear = 2000;  // events after it are outside Weichert's and Stepp's periods
  s.completeness = parseCompleteness("1980 3.0, 1900 4.5, 1600 6.0", why);
  s.stepp = true;
  return s;
}

TEST(EventTally, CountsWhatTheEventsHoldAndMergesToOneTally) {
  const std::vector<EventPoint> all = events();
  const TallyShape s = shape();
  EventTally one(s);
  for (const EventPoint& e : all) one.add(e);

  // Counted directly.
  std::vector<int32_t> magnitudes;
  int64_t without = 0, partial = 0;
  std::map<int, std::pair<int64_t, int32_t>> years;   // events, largest magnitude
  std::map<int64_t, int64_t> complete;                // Weichert's bin: events in its period
  std::map<int64_t, std::map<int, int64_t>> windows;  // Stepp's class: events per window
  for (const EventPoint& e : all) {
    magnitudes.push_back(e.magnitude);
    without += e.magnitude == kNoMagnitude;
    partial += e.partialDate;
    auto& y = years.try_emplace(e.year, 0, kNoMagnitude).first->second;
    ++y.first;
    y.second = std::max(y.second, e.magnitude);
    if (e.magnitude == kNoMagnitude) continue;
    const int64_t bin = magnitudeBin(e.magnitude, s.dm);
    const std::optional<int> from = completeFrom(*s.completeness, bin * s.dm);
    if (bin >= 30 && from && e.year >= *from && e.year <= s.endYear) ++complete[bin];
    const int64_t centre = bin * s.dm;
    const int64_t steppClass = centre >= 0 ? centre / 50 : -((-centre + 49) / 50);
    if (e.year <= s.endYear) ++windows[steppClass][(s.endYear - e.year) / 10];
  }
  EXPECT_EQ(one.events(), static_cast<int64_t>(all.size()));
  EXPECT_EQ(one.withoutMagnitude(), without);
  EXPECT_EQ(one.partialDates(), partial);
  for (const int32_t dm : {10, 25, 1}) {
    SCOPED_TRACE(dm);
    const Fmd expected = makeFmd(magnitudes, dm);
    const Fmd got = one.fmd(dm);
    EXPECT_EQ(got.firstBin, expected.firstBin);
    EXPECT_EQ(got.counts, expected.counts);
  }
  std::map<int, std::pair<int64_t, int32_t>> tallied;
  one.forEachYear([&](int year, int64_t n, int32_t largest) {
    if (n > 0) tallied[year] = {n, largest};
  });
  EXPECT_EQ(tallied, years);
  const Fmd fmd = one.fmd(s.dm);
  const std::vector<int64_t> counts = one.completeCounts(30, fmd.lastBin());
  for (int64_t bin = 30; bin <= fmd.lastBin(); ++bin) {
    SCOPED_TRACE(bin);
    EXPECT_EQ(counts[static_cast<size_t>(bin - 30)], complete.contains(bin) ? complete[bin] : 0);
  }
  const std::map<int64_t, std::vector<int64_t>> perClass = one.steppCounts();
  ASSERT_EQ(perClass.size(), windows.size());
  for (const auto& [steppClass, perWindow] : windows) {
    SCOPED_TRACE(steppClass);
    ASSERT_TRUE(perClass.contains(steppClass));
    const std::vector<int64_t>& got = perClass.at(steppClass);
    for (const auto& [window, n] : perWindow)
      EXPECT_EQ(window < static_cast<int>(got.size()) ? got[static_cast<size_t>(window)] : -1, n);
  }

  // The same events tallied in parts (a worker each, one of them without events) and merged.
  SeismicityOptions o;
  o.completeness = s.completeness;
  o.stepp = true;
  o.histogram = true;
  const SearchPeriod period{1000, s.endYear};
  const std::string whole = seismicityJson(analyseSeismicity(one, o, period), o);
  for (const size_t parts : {2u, 3u, 7u}) {
    SCOPED_TRACE(parts);
    std::vector<EventTally> tallies(parts + 1, EventTally(s));
    for (size_t i = 0; i < all.size(); ++i) tallies[(i * 7919) % parts].add(all[i]);
    EventTally merged(s);
    for (const EventTally& t : tallies) merged.merge(t);
    EXPECT_EQ(seismicityJson(analyseSeismicity(merged, o, period), o), whole);
  }
}

}  // namespace
