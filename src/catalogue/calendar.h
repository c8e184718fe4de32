// The lengths of months, in the calendar a date is written in.
#pragma once

// True when `year` has a 29 February in the Gregorian calendar.
constexpr bool isGregorianLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The days of `month` (1 to 12) of `year` in the Gregorian calendar, the one of ISO 8601 and XML.
constexpr int gregorianMonthDays(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[month - 1] + (month == 2 && isGregorianLeapYear(year) ? 1 : 0);
}

// The year the catalogue's dates change calendar: before it they are Julian (every fourth year a
// leap year), from it on Gregorian.
inline constexpr int kFirstGregorianYear = 1582;

// The days of `month` (1 to 12) of `year` as the catalogue writes its dates.
constexpr int catalogueMonthDays(int year, int month) {
  if (year < kFirstGregorianYear && month == 2) return year % 4 == 0 ? 29 : 28;
  return gregorianMonthDays(year, month);
}
