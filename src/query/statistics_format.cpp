#include "query/statistics_format.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <utility>
#include <vector>

#include "text/text.h"
#include "catalogue/calendar.h"
#include "catalogue/parameter_table.h"
#include "catalogue/record.h"
#include "query/event_values.h"

namespace {

// The magnitude field `k` (tenths: "46.8" is 4.68) in hundredths of a unit: a plain decimal with
// at most 2 decimals read at once, anything else the long way.
int32_t magnitudeField(std::string_view line, int k) {
  std::string_view text = fieldText(line, k);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return kNoMagnitude;
  int64_t whole = 0, fraction = 0;
  size_t i = 0, decimals = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i < 6) whole = whole * 10 + (text[i++] - '0');
  bool plain = i > 0;
  if (plain && i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && decimals < 2)
      fraction = fraction * 10 + (text[i++] - '0'), ++decimals;
    plain = decimals > 0;
  }
  if (plain && i == text.size()) {
    const int64_t field100 = whole * 100 + fraction * (decimals == 1 ? 10 : 1);  // the field's hundredths
    return static_cast<int32_t>(roundedQuotient(field100, 10));
  }
  const std::optional<double> m = knownValue(line, k);
  if (!m || !(std::fabs(*m) < 1e4)) return kNoMagnitude;
  return static_cast<int32_t>(std::llround(*m * 10));
}

// True when date field `k` holds a value from 1 to `most` (the day of a date known to the day):
// a whole number among blanks read at once, anything else as eventDate() reads it.
bool knownPart(std::string_view line, int k, int most) {
  const std::string_view text = fieldText(line, k);
  int value = 0;
  bool digits = false, plain = true;
  for (const char c : text) {
    if (c >= '0' && c <= '9') value = value * 10 + (c - '0'), digits = true;
    else if (c != ' ') plain = false;  // blanks do not count, as the search reads a field
  }
  if (plain && digits) return value >= 1 && value <= most;
  const std::optional<double> v = knownValue(line, k);
  return v && *v >= 1 && *v < most + 1;
}

}  // namespace

EventPoint eventPoint(std::string_view line, MagnitudeType type, bool placed) {
  EventPoint p;
  p.year = static_cast<int16_t>(recordYear(line));
  // The magnitude as eventMagnitude() chooses it.
  if (type == MagnitudeType::Field26 || type == MagnitudeType::Preferred)
    p.magnitude = magnitudeField(line, field::MacroseismicMagnitude);
  if (type == MagnitudeType::Field22 || (type == MagnitudeType::Preferred && p.magnitude == kNoMagnitude))
    p.magnitude = magnitudeField(line, field::InstrumentalMagnitude);
  if (!placed) {
    p.partialDate = knownPart(line, field::Month, 12) && knownPart(line, field::Day, 31) ? 0 : 1;
    return p;
  }
  const EventDate d = eventDate(line);
  // The catalogue's dates are Julian before 1582.
  p.day = middleDay(d.parts, d.known, d.parts[0] < kFirstGregorianYear);
  p.partialDate = d.known < 3 ? 1 : 0;
  const std::optional<double> lat = knownValue(line, field::Latitude);
  const std::optional<double> lon = knownValue(line, field::Longitude);
  if (lat && lon && std::fabs(*lat) <= 90 && std::fabs(*lon) <= 180) {
    p.latitude = *lat;
    p.longitude = *lon;
  }
  return p;
}

SearchPeriod searchPeriod(const Query& query, const YearInterval& years) {
  constexpr TimeKey kPerYear = timeKey(1, 0, 0, 0, 0, 0);
  SearchPeriod p{years.yearFrom, years.yearTo};
  if (query.start) p.fromYear = std::max(p.fromYear, static_cast<int>(*query.start / kPerYear));
  if (query.end) p.toYear = std::min(p.toYear, static_cast<int>(*query.end / kPerYear));
  if (p.toYear < p.fromYear) p.toYear = p.fromYear;
  return p;
}

namespace {

// Without declustering only an event's year, magnitude and date precision count: the events are
// tallied by those as they come (a few thousand tallies for a catalogue), and a worker hands
// each event over in 8 bytes. Declustering keeps every event's point, handed over whole.
class StatisticsFormat final : public EventFormat {
 public:
  StatisticsFormat(const Query& q, const YearInterval& years)
      : options_(q.statistics),
        type_(q.magnitudeType),
        json_(q.format == OutputFormat::StatsJson),
        placed_(q.declusters()),
        period_(searchPeriod(q, years)) {}

  void begin(BlockOutput&) override {}
  bool event(std::string_view line, BlockOutput&) override {
    keep(eventPoint(line, type_, placed_));
    return true;
  }
  // In a worker: the event's values as bytes in the block, taken back by put() in file order.
  bool piece(std::string_view line, BlockOutput& out) override {
    const EventPoint p = eventPoint(line, type_, placed_);
    if (placed_) {
      out.write(std::string_view(reinterpret_cast<const char*>(&p), sizeof p));
    } else {
      const Compact c{p.magnitude, p.year, p.partialDate, 0};
      out.write(std::string_view(reinterpret_cast<const char*>(&c), sizeof c));
    }
    return true;
  }
  void put(std::string_view piece, BlockOutput&) override {
    EventPoint p;
    if (placed_ && piece.size() == sizeof p) {
      std::memcpy(&p, piece.data(), sizeof p);
    } else if (Compact c; !placed_ && piece.size() == sizeof c) {
      std::memcpy(&c, piece.data(), sizeof c);
      p.magnitude = c.magnitude, p.year = c.year, p.partialDate = c.partialDate;
    } else {
      return;
    }
    keep(p);
  }
  int64_t plainRun() const override { return 0; }
  void end(BlockOutput& out, int64_t) override {
    if (!placed_) {
      // The tallies as points, in the order of their keys (the analysis does not depend on it).
      std::vector<std::pair<uint64_t, uint64_t>> tallies;
      for (const Tally& t : tally_)
        if (t.count > 0) tallies.emplace_back(t.key, t.count);
      std::sort(tallies.begin(), tallies.end());
      for (const auto& [key, n] : tallies) {
        EventPoint p;
        p.magnitude = static_cast<int32_t>(static_cast<uint32_t>(key));
        p.partialDate = static_cast<uint8_t>((key >> 32) & 1);
        p.year = static_cast<int16_t>(static_cast<uint16_t>(key >> 40));
        for (uint64_t left = n; left > 0; left -= p.count) {
          p.count = static_cast<uint32_t>(std::min<uint64_t>(left, UINT32_MAX));
          points_.push_back(p);
        }
      }
    }
    const SeismicityReport report = analyseSeismicity(points_, options_, period_);
    out.write(json_ ? seismicityJson(report, options_) : seismicityText(report, options_));
  }

 private:
  struct Compact {
    int32_t magnitude;
    int16_t year;
    uint8_t partialDate;
    uint8_t spare;
  };

  void keep(const EventPoint& p) {
    if (placed_) {
      points_.push_back(p);
      return;
    }
    const uint64_t key = static_cast<uint64_t>(static_cast<uint16_t>(p.year)) << 40 |
                         static_cast<uint64_t>(p.partialDate & 1) << 32 | static_cast<uint32_t>(p.magnitude);
    // Events of the same year and magnitude often come together: the last tally is kept at hand.
    if (key != lastKey_ || !last_) {
      last_ = &tallyOf(key);
      lastKey_ = key;
    }
    ++*last_;
  }

  // The tally of `key` in an open-addressed table (linear probing, at most half full), made
  // when it is first met.
  uint64_t& tallyOf(uint64_t key) {
    if (used_ * 2 >= tally_.size()) grow();
    const size_t mask = tally_.size() - 1;
    // Fibonacci hashing: the product's top bits depend on every bit of the key.
    for (size_t i = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);; i = (i + 1) & mask) {
      Tally& t = tally_[i];
      if (t.taken && t.key == key) return t.count;
      if (t.count == 0 && !t.taken) {
        t.key = key;
        t.taken = true;
        ++used_;
        return t.count;
      }
    }
  }
  void grow() {
    std::vector<Tally> old(std::max<size_t>(1024, tally_.size() * 2));
    old.swap(tally_);
    shift_ = 64 - std::countr_zero(tally_.size());
    used_ = 0;
    last_ = nullptr;
    for (const Tally& t : old)
      if (t.taken) tallyOf(t.key) = t.count;
  }

  SeismicityOptions options_;
  MagnitudeType type_;
  bool json_;
  bool placed_;  // declustering needs the time and place
  SearchPeriod period_;
  std::vector<EventPoint> points_;
  struct Tally {
    uint64_t key = 0;
    uint64_t count = 0;
    bool taken = false;
  };
  std::vector<Tally> tally_;
  size_t used_ = 0;
  int shift_ = 54;  // 64 - log2 of the table's size
  uint64_t lastKey_ = 0;
  uint64_t* last_ = nullptr;
};

}  // namespace

std::unique_ptr<EventFormat> makeStatisticsFormat(const Query& query, const FormatContext& context) {
  return std::make_unique<StatisticsFormat>(query, context.years);
}
