/*
 * Decides line by line whether an event meets a search's years, query and menu criteria. The
 * EventFilter constructor turns each criterion given into a step with a cost, and ordered runs the
 * steps through passes until one fails, while reorder sorts them by what they have turned away so
 * far. Field ranges are tested by KnownRange, which compares the bytes of common field forms
 * directly and falls back on the general reading. The steps and their counts change inside const
 * methods, so threads must not call ordered on one filter at the same time.
 */
#include "query/event_filter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "query/event_values.h"

namespace {

constexpr double kEarthRadiusKm = 6371;
constexpr TimeKey kYearUnit = timeKey(1, 0, 0, 0, 0, 0);
constexpr uint32_t kReorderEvery = 4096;

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

// The haversine of the central angle that `km` spans: sin^2(angle / 2), growing with the distance.
double haversineOf(double km) {
  // Past half the circumference, about 20015 km, sin^2 would fall again and a larger radius would
  // take in less; the cap keeps the result from shrinking.
  const double angle = std::min(km / kEarthRadiusKm, std::numbers::pi);
  const double s = std::sin(angle / 2);
  return s * s;
}

double haversine(double lat1, double lon1, double lat2, double cosLat2, double lon2) {
  const double dLat = std::sin(radians(lat2 - lat1) / 2);
  const double dLon = std::sin(radians(lon2 - lon1) / 2);
  return dLat * dLat + std::cos(radians(lat1)) * cosLat2 * dLon * dLon;
}

bool meets(const Range& r, double v) { return (!r.low || v >= *r.low) && (!r.high || v <= *r.high); }

// A field of the form [blanks][-]digits.ddd (three decimals, nothing after) as thousandths.
bool thousandths(const char* p, size_t width, int64_t& value) {
  // "  -1.250" skips two blanks, notes the sign, gathers 1 and then 250, and gives -1250. At least
  // one digit must stand before the point, and exactly four characters must be left from the point
  // on; otherwise the result is false and `value` is untouched.
  size_t i = 0;
  while (i < width && p[i] == ' ') ++i;
  const bool negative = i < width && p[i] == '-';
  i += negative;
  const size_t digits = i;
  int64_t v = 0;
  for (; i < width && p[i] >= '0' && p[i] <= '9'; ++i) v = v * 10 + (p[i] - '0');
  if (i == digits || i + 4 != width || p[i] != '.') return false;
  for (++i; i < width; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    v = v * 10 + (p[i] - '0');
  }
  value = negative ? -v : v;
  return true;
}

// The smallest m with m / 1000 >= bound, and the largest with m / 1000 <= bound, as doubles
// compare them: the same answers as the general reading of the field.
int64_t lowestMilli(double bound) {
  // A bound this large would not fit once multiplied by 1000. A huge negative low bound becomes
  // the smallest integer, which shuts nothing out, and a huge positive one the largest.
  if (!(std::fabs(bound) < 1e15)) return bound < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  // The product may round either way, so the search starts a little below and climbs by the same
  // division that defines the answer: for 4.35 it ends at 4350 whether the product's floor is 4350
  // or 4349.
  auto m = static_cast<int64_t>(std::floor(bound * 1000)) - 2;
  while (static_cast<double>(m) / 1000 < bound) ++m;
  return m;
}
int64_t highestMilli(double bound) {
  if (!(std::fabs(bound) < 1e15)) return bound < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  // The mirror of lowestMilli: starts a little above and steps down to the last value that does
  // not exceed the bound.
  auto m = static_cast<int64_t>(std::ceil(bound * 1000)) + 2;
  while (static_cast<double>(m) / 1000 > bound) --m;
  return m;
}

}  // namespace

KnownRange::KnownRange(int k, const Range& range) : k_(k), range_(range) {
  const Parameter& p = parameter(k);
  width_ = static_cast<size_t>(p.width);
  end_ = static_cast<size_t>(p.startColumn - 1) + width_;
  // The quick path loads the eight bytes that end where the field ends. The field must therefore
  // fit in eight bytes, the line must have eight bytes up to that end, and the byte order must put
  // the field in the high bytes of the word.
  quick_ = std::endian::native == std::endian::little && width_ <= 8 && end_ >= 8;
  fieldBytes_ = field_filter_detail::fieldBytes8(width_);
  // Coordinates are decimals with three places: read as such first.
  decimal_ = width_ >= 5 && end_ >= 12 && (k == field::Latitude || k == field::Longitude);
  // A whole number v of eight digits at most lies in the range exactly when it lies in
  // [ceil(low), floor(high)] cut to 0..99999999.
  const double lowest = std::max(0.0, range.low ? std::ceil(*range.low) : 0.0);
  const double highest =
      std::min(field_filter_detail::kEightDigits, range.high ? std::floor(*range.high) : field_filter_detail::kEightDigits);
  // A range with no whole number in it, such as 2.3 to 2.7 (3 above 2), sets no keys here.
  if (lowest <= highest) {
    lowKey_ = field_filter_detail::digitKey(static_cast<uint64_t>(lowest));
    highKey_ = field_filter_detail::digitKey(static_cast<uint64_t>(highest));
  }
  // A missing bound becomes the extreme of the integer type, so one pair of comparisons serves
  // open and closed ranges alike.
  lowMilli_ = range.low ? lowestMilli(*range.low) : std::numeric_limits<int64_t>::min();
  highMilli_ = range.high ? highestMilli(*range.high) : std::numeric_limits<int64_t>::max();
}

// Unknown is kept apart from Outside because magnitudeMeets turns to its second field only when
// the first has no known value.
KnownRange::Reading KnownRange::general(std::string_view line) const {
  const std::optional<double> v = knownValue(line, k_);
  if (!v) return Reading::Unknown;
  return meets(range_, *v) ? Reading::Inside : Reading::Outside;
}

// Tries the forms in turn: blank, coordinate with three decimals, whole number, any number with
// three decimals. A field in none of these forms, or a line that stops before the field's end,
// goes to general, so the quick forms must give the answers that general would.
KnownRange::Reading KnownRange::readSlowly(std::string_view line) const {
  if (quick_ && line.size() >= end_) {
    uint64_t x;
    std::memcpy(&x, line.data() + end_ - 8, 8);
    // Shifts out the bytes before the field: for a width of 3 the shift is 40 bits, leaving the
    // field's three bytes to compare with three blanks.
    const unsigned shift = static_cast<unsigned>(8 * (8 - width_));
    const uint64_t blanks = 0x2020202020202020ull;
    if ((width_ == 8 ? x : x >> shift) == (width_ == 8 ? blanks : blanks >> shift)) return Reading::Unknown;
    int64_t milli;
    if (decimal_ && quickThousandths(line, milli))
      return lowMilli_ <= milli && milli <= highMilli_ ? Reading::Inside : Reading::Outside;
    uint64_t digits;
    if (digitsField8(line.data() + end_, width_, digits)) {
      // The swap brings the first digit to the most significant byte, so that comparing keys as
      // integers orders them as numbers. The constructor's bounds must be in this same form.
      const uint64_t key = __builtin_bswap64(digits);
      return lowKey_ <= key && key <= highKey_ ? Reading::Inside : Reading::Outside;
    }
    if (thousandths(line.data() + end_ - width_, width_, milli))
      return lowMilli_ <= milli && milli <= highMilli_ ? Reading::Inside : Reading::Outside;
  }
  return general(line);
}

// For "  42.350" the whole part is 42 and the result 42 * 1000 + 300 + 50 + 0 = 42350. The whole
// part's field ends at the point, four bytes before end_, which is why decimal_ asks for end_ of
// at least 12: eight bytes must still lie before the point.
bool KnownRange::quickThousandths(std::string_view line, int64_t& milli) const {
  // "  42.350": the whole part read as a field of its own, without a branch on its digits.
  const char* point = line.data() + end_ - 4;
  // A character below '0' wraps round to a huge unsigned number, so one comparison checks both
  // ends.
  const auto digit = [](char c) { return static_cast<unsigned>(c - '0') < 10; };
  uint64_t whole;
  if (*point != '.' || !digit(point[1]) || !digit(point[2]) || !digit(point[3]) || !digitsField8(point, width_ - 4, whole))
    return false;
  milli = static_cast<int64_t>(digits8Value(whole)) * 1000 + (point[1] - '0') * 100 + (point[2] - '0') * 10 + (point[3] - '0');
  return true;
}

// Gives the number itself, for the tests that need more than a range: the circle, and longitudes
// across the 180th meridian.
std::optional<double> KnownRange::value(std::string_view line) const {
  int64_t milli;
  if (line.size() >= end_ && thousandths(line.data() + end_ - width_, width_, milli)) return static_cast<double>(milli) / 1000;
  return knownValue(line, k_);
}

EventFilter::EventFilter(const Query& q, std::span<const SearchCriteria> menu, bool useYears, int yearFrom, int yearTo)
    : yearFrom_(yearFrom),
      yearTo_(yearTo),
      start_(q.start),
      end_(q.end),
      eventId_(field::Record, Range{q.eventId ? std::optional<double>(static_cast<double>(*q.eventId)) : std::nullopt,
                                    q.eventId ? std::optional<double>(static_cast<double>(*q.eventId)) : std::nullopt}),
      depth_(field::Depth, q.depth),
      intensity_(field::MaxIntensity, q.intensity),
      mm_(field::MacroseismicMagnitude, q.magnitude),
      ms_(field::InstrumentalMagnitude, q.magnitude),
      magnitudeType_(q.magnitudeType) {
  // The cost is a relative weight that reorder divides by; the index matters to Menu steps alone.
  const auto add = [&](Kind kind, float cost, size_t index = 0) { steps_.push_back(Step{kind, index, cost}); };
  if (useYears) add(Kind::Years, 0.5f);
  if (start_ || end_) add(Kind::Time, 1);
  // A date's period starts on or after the first instant of its year and ends by the last.
  if (start_) {
    // The year is the top part of a time key, so dividing by the key of one year leaves it. A
    // window opening at the first instant of 1980 sets startsWithYear_, and inTime then takes
    // events of 1980 without reading their dates; one opening in June does not.
    startYear_ = static_cast<int>(*start_ / kYearUnit);
    startsWithYear_ = *start_ <= timeKey(startYear_, 1, 1, 0, 0, 0);
  }
  if (end_) {
    endYear_ = static_cast<int>(*end_ / kYearUnit);
    endsWithYear_ = *end_ >= timeKey(endYear_, 12, 31, 23, 59, 59999);
  }
  if (q.eventId) add(Kind::EventId, 1);
  if (q.eventKey) {
    eventKey_ = *q.eventKey;
    add(Kind::EventKey, 3);
  }
  // A query for event types without earthquakes finds nothing. This step fails whatever reaches
  // it, and its low cost gives it a score of 10, ahead of the other steps at the next reorder.
  if (q.eventTypeGiven && !q.earthquakesWanted) add(Kind::Nothing, 0.1f);
  // A magnitude type given without bounds still makes a step: its range is open, but the event
  // must have a known magnitude of that type.
  if (q.magnitude.given() || q.magnitudeTypeGiven) add(Kind::Magnitude, 1.5f);
  if (q.depth.given()) add(Kind::Depth, 1);
  if (q.intensity.given()) add(Kind::Intensity, 1);
  for (const SearchCriteria& c : menu) {
    menu_.emplace_back(c);
    // The step holds a place in menu_, not a pointer, so it stays right while menu_ grows and when
    // the steps are sorted.
    add(Kind::Menu, c.kind == ParameterKind::Text ? 2.0f : 1.0f, menu_.size() - 1);
  }
  latitudeBounded_ = q.latitude.given();
  longitudeBounded_ = q.longitude.given();
  // A minimum above the maximum, such as 170 to -170, means the range runs across the 180th
  // meridian. No single number satisfies both bounds, so longitude_ is left open below and inPlace
  // tests longitudeRange_ instead.
  crossesAntimeridian_ = q.longitude.low && q.longitude.high && *q.longitude.low > *q.longitude.high;
  longitudeRange_ = q.longitude;
  latitude_ = KnownRange(field::Latitude, q.latitude);
  longitude_ = KnownRange(field::Longitude, crossesAntimeridian_ ? Range{} : q.longitude);
  if (q.circle) {
    circle_ = true;
    centreLatitude_ = q.circle->latitude;
    centreLongitude_ = q.circle->longitude;
    cosCentre_ = std::cos(radians(centreLatitude_));
    // Both radii are kept as haversines, so that inPlace needs no inverse sine for each event.
    // Without an inner radius, -1 lies below every haversine and sets no limit.
    lowHaversine_ = q.circle->minKm > 0 ? haversineOf(q.circle->minKm) : -1;
    highHaversine_ = haversineOf(q.circle->maxKm);
  }
  if (circle_ || q.latitude.given() || q.longitude.given()) add(Kind::Place, circle_ ? 4.0f : 2.0f);
  // Besides the years, at most one step; a criterion that needs nothing but its own field is
  // tested in the caller's loop.
  const auto others = std::count_if(steps_.begin(), steps_.end(), [](const Step& s) { return s.kind != Kind::Years; });
  const auto other = std::find_if(steps_.begin(), steps_.end(), [](const Step& s) { return s.kind != Kind::Years; });
  simpleYears_ = useYears;
  if (others == 0) {
    simple_ = true;
  } else if (others == 1) {
    simple_ = true;
    // Magnitude, Place, EventKey and Nothing take more than one field reading or have no range to
    // hand over, so they clear simple_ again.
    switch (other->kind) {
      case Kind::Menu:
        alone_ = Alone::Menu;
        break;
      case Kind::Time:
        alone_ = Alone::Time;
        break;
      case Kind::EventId:
        alone_ = Alone::Range;
        // A pointer to member rather than to the object: a copied filter then reads its own range.
        aloneRange_ = &EventFilter::eventId_;
        break;
      case Kind::Depth:
        alone_ = Alone::Range;
        aloneRange_ = &EventFilter::depth_;
        break;
      case Kind::Intensity:
        alone_ = Alone::Range;
        aloneRange_ = &EventFilter::intensity_;
        break;
      default:
        simple_ = false;
    }
  }
}

bool EventFilter::inTime(std::string_view line, int year) const {
  // The year alone decides every event but those of the first and the last year of the window.
  if (start_ && year < startYear_) return false;
  if (end_ && year > endYear_) return false;
  if ((!start_ || year > startYear_ || startsWithYear_) && (!end_ || year < endYear_ || endsWithYear_)) return true;
  const EventDate d = eventDate(line);
  // A date known only in part covers the period from first() to last(), and overlapping the window
  // is enough.
  return (!start_ || d.last() >= *start_) && (!end_ || d.first() <= *end_);
}

// Unless one field is asked for, the macroseismic magnitude decides whenever it is known: if it
// lies outside the range, an instrumental one inside does not save the event.
bool EventFilter::magnitudeMeets(std::string_view line) const {
  using R = KnownRange::Reading;
  if (magnitudeType_ == MagnitudeType::None) return false;
  if (magnitudeType_ == MagnitudeType::Field22) return ms_.read(line) == R::Inside;
  const R mm = mm_.read(line);
  if (mm != R::Unknown || magnitudeType_ == MagnitudeType::Field26) return mm == R::Inside;
  return ms_.read(line) == R::Inside;
}

bool EventFilter::inPlace(std::string_view line) const {
  using R = KnownRange::Reading;
  if (!circle_) {
    // Each coordinate is read only when a bound is on it.
    if (latitudeBounded_ && latitude_.read(line) != R::Inside) return false;
    if (!longitudeBounded_) return true;
    if (!crossesAntimeridian_) return longitude_.read(line) == R::Inside;
    // Across the 180th meridian: east of the minimum or west of the maximum.
    const std::optional<double> lon = longitude_.value(line);
    // With 170 to -170, a longitude of 175 or -175 passes, while 0 lies both below 170 and above
    // -170 and fails. An unknown longitude fails too.
    return lon && !(*lon<*longitudeRange_.low&& * lon> * longitudeRange_.high);
  }
  const std::optional<double> lat = latitude_.value(line);
  const std::optional<double> lon = longitude_.value(line);
  // A circle needs both coordinates, and any latitude and longitude bounds still hold beside it.
  // Without latitude bounds the range is open and every known latitude is inside.
  if (!lat || !lon || latitude_.read(line) != R::Inside) return false;
  if (crossesAntimeridian_ ? (*lon<*longitudeRange_.low&& * lon> * longitudeRange_.high) : longitude_.read(line) != R::Inside)
    return false;
  const double h = haversine(*lat, *lon, centreLatitude_, cosCentre_, centreLongitude_);
  return h <= highHaversine_ && h >= lowHaversine_;
}

bool EventFilter::passes(const Step& s, std::string_view line, int year) const {
  using R = KnownRange::Reading;
  switch (s.kind) {
    case Kind::Years:
      return year >= yearFrom_ && year <= yearTo_;
    case Kind::Time:
      return inTime(line, year);
    case Kind::EventId:
      return eventId_.read(line) == R::Inside;
    case Kind::EventKey:
      // A content key finds only events that have no record number of their own.
      return recordNumber(line).empty() && contentKey(line) == eventKey_;
    case Kind::Nothing:
      return false;
    case Kind::Magnitude:
      return magnitudeMeets(line);
    case Kind::Depth:
      return depth_.read(line) == R::Inside;
    case Kind::Intensity:
      return intensity_.read(line) == R::Inside;
    case Kind::Menu:
      return menu_[s.menu](line);
    case Kind::Place:
      return inPlace(line);
  }
  return false;
}

void EventFilter::reorder() const {
  // The test that turns most lines away for its cost goes first; the counts then halve, so that
  // the order follows a file whose kinds of events change along it.
  const auto score = [](const Step& s) {
    // Share of lines turned away, divided by cost: a Years step failing 3 lines in 4 at cost 0.5
    // scores 1.5, ahead of a circle failing every line at cost 4, which scores 0.25. An untried
    // step scores 0 and goes last; equal scores keep their order.
    return s.tried == 0 ? 0.0f : static_cast<float>(s.failed) / static_cast<float>(s.tried) / s.cost;
  };
  std::stable_sort(steps_.begin(), steps_.end(), [&](const Step& a, const Step& b) { return score(a) > score(b); });
  for (Step& s : steps_) {
    s.tried /= 2;
    s.failed /= 2;
  }
}

bool EventFilter::ordered(std::string_view line) const {
  const int year = recordYear(line);
  // A line without a positive year is no event and must not enter the counts.
  if (year <= 0) return false;
  // Sorting moves the very steps the loop below walks through, so it has to be done before the
  // loop starts.
  if (++sinceReorder_ == kReorderEvery) {
    sinceReorder_ = 0;
    reorder();
  }
  for (const Step& s : steps_) {
    // Steps after the first failure are not counted, so each step's rate covers only the lines
    // that passed the steps ahead of it.
    ++s.tried;
    if (!passes(s, line, year)) {
      ++s.failed;
      return false;
    }
  }
  return true;
}
