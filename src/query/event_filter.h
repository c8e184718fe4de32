// The test of a whole query on one catalogue line: the year interval, every menu-style criterion
// and every FDSN-style criterion, all of which must hold. Free of allocation once made, and of
// I/O, so that blocks of lines can be tested anywhere.
//
// The criteria are tried one after the other until one fails. Their order adapts to the file:
// every few thousand lines the tests that have turned most lines away for their cost go first,
// so that three criteria together cost little more than the most selective one alone. That
// bookkeeping is the only state a test changes: give each thread a copy of its own.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "query/criteria.h"
#include "query/field_filter.h"
#include "query/query.h"

// A range on a number field where a blank field is unknown and never meets a bound. Whole
// numbers between blanks (nearly every field) are compared as digits against the bounds worked
// out once; fixed-point decimals with three places (coordinates) as thousandths; anything else
// is read the general way with the same result.
class KnownRange {
 public:
  KnownRange() = default;
  KnownRange(int k, const Range& range);

  enum class Reading { Unknown, Inside, Outside };
  // Inline for the usual form of a whole-number field, blanks and digits; the rest out of line.
  Reading read(std::string_view line) const {
    if (quick_ && !decimal_ && line.size() >= end_) {
      uint64_t x;
      std::memcpy(&x, line.data() + end_ - 8, 8);
      // The bytes before the field as blanks; the first character in the lowest byte.
      const uint64_t y = (x & fieldBytes_) | (field_filter_detail::kBlanks8 & ~fieldBytes_);
      if (y == field_filter_detail::kBlanks8) return Reading::Unknown;
      uint64_t digits;
      if (field_filter_detail::blanksThenDigits(y, digits) || digitsField8(line.data() + end_, width_, digits)) {
        const uint64_t key = __builtin_bswap64(digits);
        return lowKey_ <= key && key <= highKey_ ? Reading::Inside : Reading::Outside;
      }
    }
    return readSlowly(line);
  }
  // The field's value when it is known (for the circle, which needs both coordinates).
  std::optional<double> value(std::string_view line) const;

 private:
  Reading readSlowly(std::string_view line) const;
  Reading general(std::string_view line) const;
  bool quickThousandths(std::string_view line, int64_t& milli) const;
  int k_ = 0;
  size_t end_ = 0;
  size_t width_ = 0;
  bool quick_ = false;
  bool decimal_ = false;
  uint64_t fieldBytes_ = 0;  // of the 8 bytes that end where the field ends, the field's
  Range range_;
  uint64_t lowKey_ = 1, highKey_ = 0;     // whole numbers inside, as digit keys; empty unless set
  int64_t lowMilli_ = 1, highMilli_ = 0;  // thousandths inside
};

class EventFilter {
 public:
  // `menu` holds the built criteria of query.menuCriteria and must outlive the filter. The year
  // interval [yearFrom, yearTo] is tested when `useYears` is set.
  EventFilter(const Query& query, std::span<const SearchCriteria> menu, bool useYears, int yearFrom, int yearTo);

  // True when `line` is an event (its year above 0) that meets every criterion.
  // Inline always: it is the loop's body.
  [[gnu::always_inline]] bool operator()(std::string_view line) const {
    if (!simple_) return ordered(line);
    // The year interval and at most one other criterion that needs no bookkeeping: tested here,
    // in the caller's loop, in any order (every criterion must hold).
    const int year = recordYear(line);
    if (year <= 0 || (simpleYears_ && (year < yearFrom_ || year > yearTo_))) return false;
    switch (alone_) {
      case Alone::None:
        return true;
      case Alone::Menu:
        return menu_.front()(line);
      case Alone::Range:
        return (this->*aloneRange_).read(line) == KnownRange::Reading::Inside;
      case Alone::Time:
        return inTime(line, year);
    }
    return false;
  }

 private:
  enum class Kind : uint8_t { Years, Time, EventId, EventKey, Magnitude, Depth, Intensity, Menu, Place, Nothing };
  struct Step {
    Kind kind;
    size_t menu;  // for Menu: which criterion
    float cost;   // a rough relative cost of the test
    mutable uint32_t tried = 0;
    mutable uint32_t failed = 0;
  };
  bool ordered(std::string_view line) const;
  bool passes(const Step& s, std::string_view line, int year) const;
  bool inTime(std::string_view line, int year) const;
  bool magnitudeMeets(std::string_view line) const;
  bool inPlace(std::string_view line) const;
  void reorder() const;

  mutable std::vector<Step> steps_;
  mutable uint32_t sinceReorder_ = 0;
  // The steps are the years, one criterion of those below, or both.
  enum class Alone : uint8_t { None, Menu, Range, Time };
  bool simple_ = false;
  bool simpleYears_ = false;  // and the years are among them
  Alone alone_ = Alone::None;
  KnownRange EventFilter::*aloneRange_ = nullptr;  // for Range: eventId_, depth_ or intensity_

  int yearFrom_, yearTo_;
  std::vector<FieldFilter> menu_;
  std::optional<TimeKey> start_, end_;
  int startYear_ = 0, endYear_ = 0;
  // The window takes in the whole of its first year, of its last: the year alone decides there.
  bool startsWithYear_ = false, endsWithYear_ = false;
  KnownRange eventId_, depth_, intensity_, mm_, ms_, latitude_, longitude_;
  MagnitudeType magnitudeType_;
  uint64_t eventKey_ = 0;
  bool latitudeBounded_ = false, longitudeBounded_ = false;
  bool crossesAntimeridian_ = false;
  Range longitudeRange_;
  bool circle_ = false;
  double centreLatitude_ = 0, centreLongitude_ = 0, cosCentre_ = 1;
  double lowHaversine_ = 0, highHaversine_ = 1;  // the radii as haversines of the central angle
};
