// Completeness that changes with time: the table of the years from which each magnitude is
// complete, Weichert's estimate of b and the rates over it, and Stepp's analysis that helps to
// choose the table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "seismicity/event_point.h"

// One entry of a completeness table: magnitudes from `magnitude` up are complete from `year`.
struct CompletenessStep {
  int year = 0;
  int32_t magnitude = 0;  // hundredths
};

// "1980 4.0, 1900 5.0, 1600 6.0": entries of a year and a magnitude, separated by commas,
// semicolons or line ends; a line may hold a comment after "#". Empty with `why` set when the
// text is not such a table (no entry, a year outside 1-9999, a magnitude not a decimal with at
// most 2 decimals, a year given twice).
std::optional<std::vector<CompletenessStep>> parseCompleteness(std::string_view text, std::string& why);

// The table as text, entries in the order given ("1980 4.0, 1900 5.0").
std::string completenessText(const std::vector<CompletenessStep>& table);

// The year from which the bin centred on `centre` (hundredths) is complete: the earliest year
// of the entries whose magnitude is at most the centre; empty below every entry.
std::optional<int> completeFrom(const std::vector<CompletenessStep>& table, int64_t centre);

struct WeichertBin {
  double magnitude = 0;  // the bin's centre
  int fromYear = 0;      // complete from this year to the end year
  double years = 0;      // the observation period
  int64_t count = 0;     // events of the bin in that period
  double rate = 0;       // count / years
};

struct Weichert {
  bool valid = false;  // false without events, without 2 bins or when the iteration fails
  std::string why;     // why not, when not valid
  double b = 0;
  double bSigma = 0;
  double mref = 0;
  double rate = 0;  // the annual rate of events of magnitude Mref and above
  double rateSigma = 0;
  int64_t n = 0;  // events in the complete periods
  int iterations = 0;
  std::vector<WeichertBin> bins;
};

// Weichert (1980) from the events of `events` with a magnitude, in bins of `dm` hundredths
// from the lowest bin the table makes complete to the highest bin holding an event, each
// observed from its completeness year to `endYear`. `mref`: the magnitude the rate is given
// for (hundredths; default: the table's lowest magnitude).
Weichert weichert(std::span<const EventPoint> events, const std::vector<CompletenessStep>& table, int32_t dm, int endYear,
                  std::optional<int32_t> mref = std::nullopt);

struct SteppWindow {
  int years = 0;  // the window: the last `years` years up to the end year
  int64_t count = 0;
  double rate = 0;   // λ = n / T
  double sigma = 0;  // σ_λ = sqrt(λ / T)
};

struct SteppClass {
  double from = 0;  // the class holds magnitudes (binned by ΔM) from `from` up to from + width
  std::vector<SteppWindow> windows;
  std::optional<int> suggestedYear;
};

struct Stepp {
  double width = 0.5;
  int windowYears = 10;
  int endYear = 0;
  std::vector<SteppClass> classes;
  std::vector<CompletenessStep> suggestion;  // a suggested table, from the classes' years
};

// Stepp (1972) for `events` (magnitudes binned by `dm` first), classes of `widthHundredths`,
// windows of `windowYears`, 2·windowYears ... back from `endYear` to the first event's year.
Stepp stepp(std::span<const EventPoint> events, int32_t dm, int endYear, int32_t widthHundredths = 50, int windowYears = 10);
