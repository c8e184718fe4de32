/*
 * Decides whether one catalogue line meets a whole query. The constructor does the work that is
 * the same for every line: it takes the years out of the time bounds and turns the circle's radii
 * into haversines. The call operator then runs the tests one after another and leaves at the first
 * that fails, with the coordinates last. It changes no member, so one object can serve many lines.
 */
#include "query/event_test.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "query/event_values.h"

namespace {

constexpr double kEarthRadiusKm = 6371;
// Dividing a time key by this step gives its year.
constexpr TimeKey kYearUnit = timeKey(1, 0, 0, 0, 0, 0);

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

// The haversine of the central angle that `km` spans: sin^2(angle / 2), growing with the distance.
double haversineOf(double km) {
  // The angle stops at pi, half way round the globe (about 20015 km), because past it the squared
  // sine would fall again and a larger radius would cover less.
  const double angle = std::min(km / kEarthRadiusKm, std::numbers::pi);
  const double s = std::sin(angle / 2);
  return s * s;
}

// The second latitude's cosine is passed in, so that a fixed centre has it worked out only once.
double haversine(double lat1, double lon1, double lat2, double cosLat2, double lon2) {
  const double dLat = std::sin(radians(lat2 - lat1) / 2);
  const double dLon = std::sin(radians(lon2 - lon1) / 2);
  return dLat * dLat + std::cos(radians(lat1)) * cosLat2 * dLon * dLon;
}

bool meets(const Range& r, double v) { return (!r.low || v >= *r.low) && (!r.high || v <= *r.high); }

// A range on a field: an unknown value never meets a bound.
bool fieldMeets(const Range& r, std::string_view line, int k) {
  // Without bounds even an unknown value passes.
  if (!r.given()) return true;
  const std::optional<double> v = knownValue(line, k);
  return v && meets(r, *v);
}

}  // namespace

double greatCircleKm(double latitude1, double longitude1, double latitude2, double longitude2) {
  const double h = haversine(latitude1, longitude1, latitude2, std::cos(radians(latitude2)), longitude2);
  // Rounding can lift the root just above 1, where asin would give NaN.
  return 2 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(h)));
}

EventTest::EventTest(const Query& q, std::span<const SearchCriteria> menu, bool useYears, int yearFrom, int yearTo)
    : useYears_(useYears),
      yearFrom_(yearFrom),
      yearTo_(yearTo),
      start_(q.start),
      end_(q.end),
      latitude_(q.latitude),
      longitude_(q.longitude),
      depth_(q.depth),
      magnitude_(q.magnitude),
      intensity_(q.intensity),
      magnitudeType_(q.magnitudeType),
      magnitudeNeeded_(q.magnitude.given() || q.magnitudeTypeGiven) {
  for (const SearchCriteria& c : menu) menu_.emplace_back(c);
  if (start_) startYear_ = static_cast<int>(*start_ / kYearUnit);
  if (end_) endYear_ = static_cast<int>(*end_ / kYearUnit);
  if (q.eventId) eventId_ = static_cast<double>(*q.eventId);
  if (q.circle) {
    circle_ = true;
    centreLatitude_ = q.circle->latitude;
    centreLongitude_ = q.circle->longitude;
    cosCentre_ = std::cos(radians(centreLatitude_));
    // With no minimum the bound is -1, which even an event at the centre itself, with haversine 0,
    // passes.
    lowHaversine_ = q.circle->minKm > 0 ? haversineOf(q.circle->minKm) : -1;
    highHaversine_ = haversineOf(q.circle->maxKm);
  }
  place_ = circle_ || latitude_.given() || longitude_.given();
}

bool EventTest::inTime(std::string_view line, int year) const {
  // The year alone decides every event but those of the first and the last year of the window.
  if (start_ && year < startYear_) return false;
  if (end_ && year > endYear_) return false;
  if ((!start_ || year > startYear_) && (!end_ || year < endYear_)) return true;
  const EventDate d = eventDate(line);
  // The event's period has to overlap the window, not lie inside it. An event known only as 1328
  // lasts until the end of December, so it still meets a start of 1328-06-01.
  return (!start_ || d.last() >= *start_) && (!end_ || d.first() <= *end_);
}

bool EventTest::inPlace(std::string_view line) const {
  const std::optional<double> lat = knownValue(line, field::Latitude);
  if (!lat || !meets(latitude_, *lat)) return false;
  const std::optional<double> lon = knownValue(line, field::Longitude);
  if (!lon) return false;
  // From 170 to -170, a longitude of 175 or -175 passes and 0 fails.
  if (longitude_.low && longitude_.high && *longitude_.low > *longitude_.high) {
    // Across the 180th meridian: east of the minimum or west of the maximum.
    if (*lon < *longitude_.low && *lon > *longitude_.high) return false;
  } else if (!meets(longitude_, *lon)) {
    return false;
  }
  if (!circle_) return true;
  // Haversines grow with distance, so comparing them spares the root and arcsine for each event.
  const double h = haversine(*lat, *lon, centreLatitude_, cosCentre_, centreLongitude_);
  return h <= highHaversine_ && h >= lowHaversine_;
}

bool EventTest::operator()(std::string_view line) const {
  const int year = recordYear(line);
  if (year <= 0) return false;
  if (useYears_ && (year < yearFrom_ || year > yearTo_)) return false;
  if ((start_ || end_) && !inTime(line, year)) return false;
  if (eventId_) {
    const std::optional<double> record = knownValue(line, field::Record);
    if (!record || *record != *eventId_) return false;
  }
  // A magnitude type given without a range still demands that this magnitude be known.
  if (magnitudeNeeded_) {
    const std::optional<double> m = eventMagnitude(line, magnitudeType_);
    if (!m || !meets(magnitude_, *m)) return false;
  }
  if (!fieldMeets(depth_, line, field::Depth) || !fieldMeets(intensity_, line, field::MaxIntensity)) return false;
  for (const FieldTest& t : menu_)
    if (!t(line)) return false;
  return !place_ || inPlace(line);
}
