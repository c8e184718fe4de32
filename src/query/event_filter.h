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
  Reading read(std::string_view line) const;
  // The field's value when it is known (for the circle, which needs both coordinates).
  std::optional<double> value(std::string_view line) const;

 private:
  Reading general(std::string_view line) const;
  bool quickThousandths(std::string_view line, int64_t& milli) const;
  int k_ = 0;
  size_t end_ = 0;
  size_t width_ = 0;
  bool quick_ = false;
  bool decimal_ = false;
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
  bool operator()(std::string_view line) const {
    if (!simple_) return ordered(line);
    // The year interval and at most one menu-style criterion: tested here, in the caller's loop,
    // in any order (every criterion must hold), with no bookkeeping of the order.
    const int year = recordYear(line);
    return year > 0 && (!simpleYears_ || (year >= yearFrom_ && year <= yearTo_)) && (menu_.empty() || menu_.front()(line));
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
  bool simple_ = false;       // the steps are the years, a menu-style criterion, or both
  bool simpleYears_ = false;  // and the years are among them

  int yearFrom_, yearTo_;
  std::vector<FieldFilter> menu_;
  std::optional<TimeKey> start_, end_;
  int startYear_ = 0, endYear_ = 0;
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
