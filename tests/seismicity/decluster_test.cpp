// Declustering windows and rules, on the six events of the recipe and on cases that
// show each rule; a large generated catalogue checks the walk against a plain quadratic one.
#include "seismicity/decluster.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

EventPoint at(int year, int month, int day, double lon, double lat, double m) {
  EventPoint e;
  const int parts[6] = {year, month, day, 0, 0, 0};
  e.day = middleDay(parts, 3);
  e.longitude = lon;
  e.latitude = lat;
  e.magnitude = magnitudeHundredths(m);
  e.year = static_cast<int16_t>(year);
  return e;
}

TEST(DeclusterWindow, GardnerKnopoffReferenceValues) {
  struct Case {
    double m, km, days;
  } cases[] = {{5.0, 39.99447, 143.71431}, {6.6, 63.10736, 891.45618}, {3.0, 22.61518, 11.90419}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m);
    const Window w = declusterWindow(WindowMethod::GardnerKnopoff, c.m);
    EXPECT_NEAR(w.km, c.km, 5e-6);
    EXPECT_NEAR(w.days, c.days, 5e-6);
  }
  // The other windows grow with the magnitude, and the names read back.
  for (const WindowMethod m : {WindowMethod::Gruenthal, WindowMethod::Uhrhammer}) {
    EXPECT_LT(declusterWindow(m, 4).km, declusterWindow(m, 6).km);
    EXPECT_LT(declusterWindow(m, 4).days, declusterWindow(m, 6).days);
    EXPECT_EQ(windowMethodNamed(windowMethodName(m)), m);
  }
  EXPECT_NEAR(declusterWindow(WindowMethod::Uhrhammer, 5).km, std::exp(-1.024 + 0.804 * 5), 1e-12);
  EXPECT_FALSE(windowMethodNamed("GK"));
}

TEST(Decluster, SixEventsOfTheRecipe) {
  const std::vector<EventPoint> events = {at(1979, 12, 29, 0.8, 0, 5), at(1979, 12, 31, 0.6, 0, 5), at(1980, 1, 1, 0, 0, 7),
                                          at(1980, 1, 31, 0.6, 0, 5),  at(1982, 6, 30, 0, 0, 5),    at(1982, 7, 30, 0, 0, 5)};
  EXPECT_NEAR(arcKm(0, 0, 0, 0.8), 88.96, 0.005);
  EXPECT_NEAR(declusterWindow(WindowMethod::GardnerKnopoff, 7).km, 70.73, 0.005);
  const Declustering d = decluster(events, WindowMethod::GardnerKnopoff);
  const std::vector<ClusterRole> roles = {ClusterRole::Independent, ClusterRole::Foreshock,  ClusterRole::Mainshock,
                                          ClusterRole::Aftershock,  ClusterRole::Aftershock, ClusterRole::Independent};
  EXPECT_EQ(d.roles, roles);
  EXPECT_EQ(d.clusters, (std::vector<int32_t>{0, 1, 1, 1, 1, 0}));
  EXPECT_EQ(d.clusterCount, 1);
  EXPECT_EQ(d.independent, 2);
  // With no time before the mainshock, event 2 is no foreshock and stands alone (event 1 is
  // 22 km and 2 days from it, inside its M5 window: it joins event 1's cluster, taken first).
  const Declustering noForeshocks = decluster(events, WindowMethod::GardnerKnopoff, 0.0);
  EXPECT_EQ(noForeshocks.roles[2], ClusterRole::Mainshock);
  EXPECT_EQ(noForeshocks.roles[0], ClusterRole::Mainshock);
  EXPECT_EQ(noForeshocks.roles[1], ClusterRole::Aftershock);
}

TEST(Decluster, EdgesTiesAndEventsThatCannotBeJudged) {
  EventPoint big = at(2000, 1, 1, 10, 45, 5);
  const Window w = declusterWindow(WindowMethod::GardnerKnopoff, 5);
  EventPoint edge = big;  // exactly T later, same place: inside (edges included)
  edge.day += w.days;
  edge.magnitude = 300;
  EventPoint past = big;
  past.day += w.days * 1.000001;
  past.magnitude = 300;
  EventPoint twin = big;  // the same magnitude a day later: the earlier one is taken first
  twin.day += 1;
  EventPoint noMagnitude = big;
  noMagnitude.magnitude = kNoMagnitude;
  EventPoint noEpicentre = big;
  noEpicentre.latitude = NAN;
  const std::vector<EventPoint> events = {twin, edge, past, noMagnitude, big, noEpicentre};
  const Declustering d = decluster(events, WindowMethod::GardnerKnopoff);
  EXPECT_EQ(d.roles[4], ClusterRole::Mainshock);
  EXPECT_EQ(d.roles[0], ClusterRole::Aftershock);
  EXPECT_EQ(d.roles[1], ClusterRole::Aftershock);
  EXPECT_EQ(d.roles[2], ClusterRole::Independent);
  EXPECT_EQ(d.roles[3], ClusterRole::NotJudged);
  EXPECT_EQ(d.roles[5], ClusterRole::NotJudged);
  EXPECT_EQ(d.notJudged, 2);
  EXPECT_TRUE(d.kept(4) && d.kept(2));
  EXPECT_FALSE(d.kept(0) || d.kept(3));
}

// The same rules walked the plain way, every pair: what the window search must equal.
std::vector<ClusterRole> quadratic(const std::vector<EventPoint>& e) {
  std::vector<size_t> order(e.size());
  for (size_t i = 0; i < e.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return e[a].magnitude != e[b].magnitude ? e[a].magnitude > e[b].magnitude : e[a].day < e[b].day;
  });
  std::vector<ClusterRole> roles(e.size(), ClusterRole::NotJudged);
  for (const size_t i : order) {
    if (roles[i] != ClusterRole::NotJudged) continue;
    roles[i] = ClusterRole::Independent;
    const Window w = declusterWindow(WindowMethod::GardnerKnopoff, magnitudeValue(e[i].magnitude));
    bool any = false;
    for (size_t j = 0; j < e.size(); ++j) {
      if (roles[j] != ClusterRole::NotJudged || e[j].day < e[i].day - w.days || e[j].day > e[i].day + w.days) continue;
      if (arcKm(e[i].latitude, e[i].longitude, e[j].latitude, e[j].longitude) > w.km) continue;
      roles[j] = e[j].day < e[i].day ? ClusterRole::Foreshock : ClusterRole::Aftershock;
      any = true;
    }
    if (any) roles[i] = ClusterRole::Mainshock;
  }
  return roles;
}

TEST(Decluster, WindowSearchEqualsEveryPair) {
  std::mt19937_64 random(20261226);
  std::uniform_real_distribution<double> lat(36, 47), lon(6, 19), day(0, 3650), u(0, 1);
  std::vector<EventPoint> events;
  for (int i = 0; i < 3000; ++i) {
    EventPoint e;
    e.day = std::floor(day(random) * 4) / 4;  // ties in time happen
    e.latitude = lat(random);
    e.longitude = lon(random);
    e.magnitude = magnitudeHundredths(std::round((3 - std::log10(1 - u(random) * 0.999)) * 10) / 10);
    events.push_back(e);
  }
  // A sequence: a large event and many near it.
  for (int i = 0; i < 200; ++i) {
    EventPoint e = events[0];
    e.magnitude = i == 0 ? 650 : 300 + i % 20;
    e.day += i * 2;
    e.latitude += 0.001 * (i % 7);
    events.push_back(e);
  }
  const Declustering d = decluster(events, WindowMethod::GardnerKnopoff);
  EXPECT_EQ(d.roles, quadratic(events));
  EXPECT_GT(d.aftershocks, 150);
}

}  // namespace

namespace {

TEST(EventTime, DaysOfBothCalendarsAndTheMiddleOfWhatIsKnown) {
  EXPECT_EQ(dayNumber(1970, 1, 1), 0);
  EXPECT_EQ(dayNumber(2000, 3, 1), 11017);
  EXPECT_EQ(dayNumber(1582, 10, 15), dayNumber(1582, 10, 5, true));          // the calendars' switch
  EXPECT_EQ(dayNumber(1500, 3, 1, true) - dayNumber(1500, 2, 28, true), 2);  // Julian 1500 is leap
  EXPECT_EQ(dayNumber(1900, 3, 1) - dayNumber(1900, 2, 28), 1);
  EXPECT_EQ(dayNumber(1980, 4, 31), dayNumber(1980, 5, 1));  // a day past the month runs on
  const int year[6] = {1980, 1, 1, 0, 0, 0};
  EXPECT_DOUBLE_EQ(middleDay(year, 1), dayNumber(1980, 1, 1) + 183.0);  // 366 days
  const int month[6] = {1981, 2, 1, 0, 0, 0};
  EXPECT_DOUBLE_EQ(middleDay(month, 2), dayNumber(1981, 2, 1) + 14.0);
  const int minute[6] = {1981, 2, 3, 6, 30, 0};
  EXPECT_DOUBLE_EQ(middleDay(minute, 5), dayNumber(1981, 2, 3) + (6 * 3600 + 30 * 60 + 30) / 86400.0);
  const int julianYear[6] = {1300, 1, 1, 0, 0, 0};
  EXPECT_DOUBLE_EQ(middleDay(julianYear, 1, true), dayNumber(1300, 1, 1, true) + 183.0);
}

}  // namespace
