#include "query/statistics_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "text/text.h"
#include "catalogue/calendar.h"
#include "catalogue/parameter_table.h"
#include "catalogue/record.h"
#include "query/event_values.h"

namespace {

// The magnitude field `k` (tenths: "46.8" is 4.68) in hundredths of a unit: a plain decimal with
// at most 2 decimals read at once, anything else the long way.
int32_t magnitudeFieldSlowly(std::string_view line, int k) {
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

// The magnitude field K as magnitudeFieldSlowly() reads it: blanks and a whole number of tenths
// between blanks, the form of nearly every line, at once.
template <int K>
int32_t magnitudeField(std::string_view line) {
  double tenths = 0;
  switch (quickField(line, K, tenths)) {
    case QuickField::Blank:
      return kNoMagnitude;
    case QuickField::Whole:
      return static_cast<int32_t>(tenths) * 10;
    case QuickField::Other:
      break;
  }
  return magnitudeFieldSlowly(line, K);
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

// The form of a few bytes of a line, to tell at once whether they hold it: 'd' a digit, '?' any
// byte, anything else itself, the first character in the lowest byte.
class Shape {
 public:
  constexpr explicit Shape(std::string_view form) {
    for (size_t i = 0; i < form.size(); ++i) {
      const unsigned shift = 8 * static_cast<unsigned>(i);
      if (form[i] == 'd') {
        digits_ |= uint64_t{0xFF} << shift;
      } else if (form[i] != '?') {
        mask_ |= uint64_t{0xFF} << shift;
        value_ |= uint64_t{static_cast<unsigned char>(form[i])} << shift;
      }
    }
  }
  constexpr bool fits(uint64_t x) const { return (x & mask_) == value_ && digitBytes(x, digits_); }

 private:
  uint64_t mask_ = 0, value_ = 0;  // the bytes of fixed characters, and those characters
  uint64_t digits_ = 0;            // the bytes of digits
};

static_assert(parameter(field::Month).startColumn == 16 && parameter(field::Month).width == 3 &&
              parameter(field::Day).startColumn == 19 && parameter(field::Day).width == 3);

// Whether the month and the day are known (knownPart of both).
bool knownToTheDaySlowly(std::string_view line) { return knownPart(line, field::Month, 12) && knownPart(line, field::Day, 31); }

// The same from the bytes of columns 16-23 (the first in the lowest byte) in the forms nearly
// every line holds: the month and the day as two digits and a blank each ("07 08 "), or either
// of them blank. 1 when both are known, 0 when not, -1 for any other form.
inline int knownToTheDay(uint64_t x) {
  static constexpr Shape kMonthDay("dd dd "), kNoMonth("   "), kNoDay("???   ");
  if (kMonthDay.fits(x)) {
    // Each pair of digits at once: byte 0 the month, byte 3 the day.
    const uint64_t d = x & 0x0F0F000F0Full;
    const uint64_t pairs = d * 10 + (d >> 8);
    const uint32_t month = static_cast<uint32_t>(pairs & 0xFF), day = static_cast<uint32_t>((pairs >> 24) & 0xFF);
    return month - 1 < 12 && day - 1 < 31 ? 1 : 0;
  }
  if (kNoMonth.fits(x) || kNoDay.fits(x)) return 0;
  return -1;
}

// The magnitude as eventMagnitude() chooses it, in hundredths.
int32_t lineMagnitude(std::string_view line, MagnitudeType type) {
  int32_t m = kNoMagnitude;
  if (type == MagnitudeType::Field26 || type == MagnitudeType::Preferred) m = magnitudeField<field::MacroseismicMagnitude>(line);
  if (type == MagnitudeType::Field22 || (type == MagnitudeType::Preferred && m == kNoMagnitude))
    m = magnitudeField<field::InstrumentalMagnitude>(line);
  return m;
}

// What the statistics without declustering take of an event line: its year, its magnitude and
// whether its day is known.
struct TallyValues {
  int32_t magnitude;
  int16_t year;
  uint8_t partialDate;  // 1: the day is not known
  uint8_t spare;
};

// A line this long holds every column the statistics read.
constexpr size_t kColumnsEnd = 132;

// The values of magnitude field K (magnitudeField) met lately, by the field's bytes. A catalogue
// writes its magnitudes in a few hundred forms at most, so that nearly every field is met again
// and costs a look here.
template <int K>
class KnownMagnitudes {
 public:
  // The magnitude of the field in `line` (of kColumnsEnd characters or more) into `m`, when it
  // was met lately: false when not.
  bool find(std::string_view line, int32_t& m) const {
    const Known& k = known_[slot(keyOf(line))];
    m = k.magnitude;
    return k.key == keyOf(line);
  }
  // The same, reading the field when it was not met lately.
  int32_t operator()(std::string_view line) {
    const uint64_t key = keyOf(line);
    Known& k = known_[slot(key)];
    if (k.key != key) k = {key, magnitudeField<K>(line)};
    return k.magnitude;
  }

 private:
  static constexpr size_t kEnd = static_cast<size_t>(parameter(K).startColumn - 1 + parameter(K).width);
  static constexpr size_t kWidth = static_cast<size_t>(parameter(K).width);
  static_assert(kWidth < 8 && kEnd >= 8 && kEnd <= kColumnsEnd);
  static constexpr uint64_t kTaken = uint64_t{1} << 63;  // above every field's bytes: no empty entry matches
  struct Known {
    uint64_t key = 0;
    int32_t magnitude = 0;
  };

  // The field's bytes, the first lowest, and kTaken.
  static uint64_t keyOf(std::string_view line) {
    uint64_t bytes;
    std::memcpy(&bytes, line.data() + kEnd - 8, 8);
    return (bytes >> (64 - 8 * kWidth)) | kTaken;
  }
  static size_t slot(uint64_t key) { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 56); }  // Fibonacci hashing

  std::array<Known, 256> known_{};
};

// Reads the TallyValues of event lines: for a line that holds every column read (nearly all),
// the year, the month and the day in their usual forms are told at once and a magnitude field
// met lately is looked up; anything else is read the long way.
class TallyReader {
 public:
  explicit TallyReader(MagnitudeType type) : type_(type) {}

  // The values of a line whose columns are all at hand in the forms told at once, and whose
  // magnitude fields were met lately: false for any other (nothing to call, so that the usual
  // line costs a few dozen instructions).
  bool quickly(std::string_view line, TallyValues& v) const {
    if (line.size() < kColumnsEnd || std::endian::native != std::endian::little) return false;
    uint32_t y;
    uint64_t date;
    std::memcpy(&y, line.data() + 10, 4);     // columns 11-14
    std::memcpy(&date, line.data() + 15, 8);  // columns 16-23
    const int year = fourDigitYear(y);
    const int dated = knownToTheDay(date);
    int32_t m = kNoMagnitude;
    bool found = true;
    if (type_ == MagnitudeType::Field26 || type_ == MagnitudeType::Preferred) found = field26_.find(line, m);
    if (type_ == MagnitudeType::Field22 || (type_ == MagnitudeType::Preferred && found && m == kNoMagnitude))
      found = field22_.find(line, m);
    v = {m, static_cast<int16_t>(year), static_cast<uint8_t>(1 - dated), 0};
    return found && year >= 0 && dated >= 0;
  }
  // Any line's values.
  TallyValues values(std::string_view line) {
    const bool whole = line.size() >= kColumnsEnd;
    int32_t m = kNoMagnitude;
    if (type_ == MagnitudeType::Field26 || type_ == MagnitudeType::Preferred)
      m = whole ? field26_(line) : magnitudeField<field::MacroseismicMagnitude>(line);
    if (type_ == MagnitudeType::Field22 || (type_ == MagnitudeType::Preferred && m == kNoMagnitude))
      m = whole ? field22_(line) : magnitudeField<field::InstrumentalMagnitude>(line);
    return {m, recordYear(line), static_cast<uint8_t>(knownToTheDaySlowly(line) ? 0 : 1), 0};
  }

 private:
  MagnitudeType type_;
  KnownMagnitudes<field::MacroseismicMagnitude> field26_;
  KnownMagnitudes<field::InstrumentalMagnitude> field22_;
};

// Tallies the event of `line`: the usual line with nothing called, any other through the noinline
// tallySlowly (the last thing done, so that the usual path saves no registers).
[[gnu::noinline]] bool tallySlowly(TallyReader& reader, EventTally& tally, std::string_view line) {
  const TallyValues v = reader.values(line);
  tally.add(v.year, v.magnitude, v.partialDate != 0);
  return true;
}
inline bool tallyEvent(TallyReader& reader, EventTally& tally, std::string_view line) {
  TallyValues v;
  if (!reader.quickly(line, v) || !tally.addQuickly(v.year, v.magnitude, v.partialDate != 0)) [[unlikely]]
    return tallySlowly(reader, tally, line);
  return true;
}

}  // namespace

EventPoint eventPoint(std::string_view line, MagnitudeType type) {
  EventPoint p;
  p.year = recordYear(line);
  p.magnitude = lineMagnitude(line, type);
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

// A worker's part of the statistics of a search over several threads: it tallies the events it
// finds into a tally of its own, kept by the statistics, and writes nothing.
class TallyWorker final : public EventFormat {
 public:
  TallyWorker(EventTally& tally, MagnitudeType type) : tally_(tally), reader_(type) {}
  void begin(BlockOutput&) override {}
  bool event(std::string_view line, BlockOutput&) override { return tallyEvent(reader_, tally_, line); }
  void end(BlockOutput&, int64_t) override {}

 private:
  EventTally& tally_;
  TallyReader reader_;
};

// Without declustering only an event's year, magnitude and date precision count: the events
// are tallied as they come, each worker of a search over several threads into a tally of its
// own, merged at the end. Where the search keeps only some of the events it finds (an offset, a
// limit), the file order decides which: a worker then hands each event over in 8 bytes, taken in
// that order. Declustering keeps every event's point, handed over whole (40 bytes).
class StatisticsFormat final : public EventFormat {
 public:
  StatisticsFormat(const Query& q, const YearInterval& years)
      : options_(q.statistics),
        type_(q.magnitudeType),
        json_(q.format == OutputFormat::StatsJson),
        placed_(q.declusters()),
        apart_(!placed_ && q.offset <= 1 && !q.limit),
        period_(searchPeriod(q, years)),
        tally_(tallyShape(options_, period_)),
        reader_(type_) {}

  void begin(BlockOutput&) override {}
  bool event(std::string_view line, BlockOutput&) override {
    if (placed_) [[unlikely]]
      return keepPoint(line);
    return tallyEvent(reader_, tally_, line);
  }
  std::unique_ptr<EventFormat> forWorker() override {
    if (!apart_) return nullptr;
    std::lock_guard<std::mutex> lock(workersMutex_);
    return std::make_unique<TallyWorker>(workers_.emplace_back(tally_.shape()), type_);
  }
  std::optional<int64_t> gatheredApart() const override {
    if (!apart_) return std::nullopt;
    int64_t n = 0;
    for (const EventTally& t : workers_) n += t.events();
    return n;
  }
  void forgetApart() override { workers_.clear(); }
  // In a worker that does not tally apart: the event's values as bytes in the block, taken
  // back by put() in file order.
  bool piece(std::string_view line, BlockOutput& out) override {
    if (placed_) {
      const EventPoint p = eventPoint(line, type_);
      out.write(std::string_view(reinterpret_cast<const char*>(&p), sizeof p));
    } else {
      const TallyValues v = reader_.values(line);
      out.write(std::string_view(reinterpret_cast<const char*>(&v), sizeof v));
    }
    return true;
  }
  void put(std::string_view piece, BlockOutput&) override {
    if (EventPoint p; placed_ && piece.size() == sizeof p) {
      std::memcpy(&p, piece.data(), sizeof p);
      points_.push_back(p);
    } else if (TallyValues v; !placed_ && piece.size() == sizeof v) {
      std::memcpy(&v, piece.data(), sizeof v);
      tally_.add(v.year, v.magnitude, v.partialDate != 0);
    }
  }
  // The workers that tally apart write nothing: their (empty) pieces may go out as they stand.
  int64_t plainRun() const override { return apart_ ? std::numeric_limits<int64_t>::max() : 0; }
  void end(BlockOutput& out, int64_t) override {
    for (const EventTally& t : workers_) tally_.merge(t);
    workers_.clear();
    const SeismicityReport report =
        placed_ ? analyseSeismicity(points_, options_, period_) : analyseSeismicity(tally_, options_, period_);
    out.write(json_ ? seismicityJson(report, options_) : seismicityText(report, options_));
  }

 private:
  [[gnu::noinline]] bool keepPoint(std::string_view line) {
    points_.push_back(eventPoint(line, type_));
    return true;
  }

  SeismicityOptions options_;
  MagnitudeType type_;
  bool json_;
  bool placed_;  // declustering needs the time and place
  bool apart_;   // each worker of a team tallies apart
  SearchPeriod period_;
  std::vector<EventPoint> points_;
  EventTally tally_;
  TallyReader reader_;
  std::mutex workersMutex_;
  std::deque<EventTally> workers_;  // the workers' tallies (a deque: each stays where it is made)
};

}  // namespace

std::unique_ptr<EventFormat> makeStatisticsFormat(const Query& query, const FormatContext& context) {
  return std::make_unique<StatisticsFormat>(query, context.years);
}
