// The test of a whole query on one catalogue line: the year interval, every menu-style criterion
// and every FDSN-style criterion, all of which must hold. Pure and free of allocation once made,
// so that blocks of lines can be tested anywhere, in any thread.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "query/criteria.h"
#include "query/field_test.h"
#include "query/query.h"

class EventTest {
 public:
  // `menu` holds the built criteria of query.menuCriteria and must outlive the test. The year
  // interval [yearFrom, yearTo] is tested when `useYears` is set.
  EventTest(const Query& query, std::span<const SearchCriteria> menu, bool useYears, int yearFrom, int yearTo);

  // True when `line` is an event (its year above 0) that meets every criterion.
  bool operator()(std::string_view line) const;

 private:
  bool inTime(std::string_view line, int year) const;
  bool inPlace(std::string_view line) const;

  bool useYears_;
  int yearFrom_, yearTo_;
  std::vector<FieldTest> menu_;
  std::optional<TimeKey> start_, end_;
  int startYear_ = 0, endYear_ = 0;
  Range latitude_, longitude_, depth_, magnitude_, intensity_;
  MagnitudeType magnitudeType_;
  bool magnitudeNeeded_;
  std::optional<double> eventId_;
  bool circle_ = false;
  double centreLatitude_ = 0, centreLongitude_ = 0, cosCentre_ = 1;
  double lowHaversine_ = 0, highHaversine_ = 1;  // the radii as haversines of the central angle
  bool place_ = false;  // some criterion reads the coordinates
};

// The great-circle distance in km between two points given in degrees, on a sphere of 6371 km.
double greatCircleKm(double latitude1, double longitude1, double latitude2, double longitude2);
