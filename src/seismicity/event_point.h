// The values of one event that the statistics use: when, where and how large. An event is kept
// as one of these (40 bytes) for as long as a search's statistics need it. Where only the year
// and the magnitude matter (statistics without declustering), one point may stand for `count`
// events of the same year, magnitude and date precision.
#pragma once

#include <cmath>
#include <cstdint>

#include "seismicity/magnitude_bins.h"

struct EventPoint {
  double day = 0;                    // days since 1970-01-01 (see dayNumber), the middle of the known period
  double latitude = NAN;             // degrees; NaN when not known
  double longitude = NAN;            // degrees; NaN when not known
  int32_t magnitude = kNoMagnitude;  // hundredths
  uint32_t count = 1;                // the events it stands for (1 for declustering)
  int16_t year = 0;
  uint8_t partialDate = 0;  // 1: the day is not known (the event stands mid-month or mid-year)
  uint8_t spare = 0;

  bool hasEpicentre() const { return !std::isnan(latitude) && !std::isnan(longitude); }
};

// The days from 1970-01-01 (Gregorian) to the given day of the Gregorian calendar, or of the
// Julian one with `julian`, through the Julian day number. A day past the month's end runs on
// into the next month. Years from -4700 on.
constexpr int64_t dayNumber(int64_t year, int64_t month, int64_t day, bool julian = false) {
  const int64_t a = (14 - month) / 12;
  const int64_t y = year + 4800 - a;
  const int64_t m = month + 12 * a - 3;
  const int64_t common = day + (153 * m + 2) / 5 + 365 * y + y / 4;
  const int64_t jdn = julian ? common - 32083 : common - y / 100 + y / 400 - 32045;
  return jdn - 2440588;
}

// The middle of the period a date known in part covers, in days since 1970-01-01: `known`
// parts of year, month, day, hour, minute, second (1 to 6) are known; `julian`: the date is of
// the Julian calendar.
inline double middleDay(const int parts[6], int known, bool julian = false) {
  const auto days = [&](int64_t y, int64_t m, int64_t d) { return dayNumber(y, m, d, julian); };
  const int64_t first = days(parts[0], known > 1 ? parts[1] : 1, known > 2 ? parts[2] : 1);
  if (known == 1) return static_cast<double>(first) + static_cast<double>(days(parts[0] + 1, 1, 1) - first) / 2;
  if (known == 2) {
    const int64_t next = parts[1] == 12 ? days(parts[0] + 1, 1, 1) : days(parts[0], parts[1] + 1, 1);
    return static_cast<double>(first) + static_cast<double>(next - first) / 2;
  }
  double seconds = 43200;  // the day's middle
  if (known == 4) seconds = parts[3] * 3600.0 + 1800;
  if (known == 5) seconds = parts[3] * 3600.0 + parts[4] * 60.0 + 30;
  if (known >= 6) seconds = parts[3] * 3600.0 + parts[4] * 60.0 + parts[5] + 0.5;
  return static_cast<double>(first) + seconds / 86400.0;
}
