// The statistics of one search's events, as ntsearch --stats and the service's stats method
// give them: the FMD, Mc by each method, b and a above the Mc used, the annual rate, Weichert's
// estimate over a completeness table, Stepp's table, the time series and, when asked, the
// declustering. One computation, written as text for a person or as one JSON object.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "seismicity/completeness.h"
#include "seismicity/decluster.h"
#include "seismicity/event_point.h"
#include "seismicity/event_tally.h"
#include "seismicity/gutenberg_richter.h"
#include "seismicity/magnitude_bins.h"

struct SeismicityOptions {
  int32_t dm = 10;            // ΔM, hundredths
  std::optional<int32_t> mc;  // a fixed Mc (hundredths): overrides the estimates
  BMethod bmethod = BMethod::TintiMulargia;
  int32_t maxcCorrection = 20;                                // added to the maximum curvature, hundredths
  std::optional<std::vector<CompletenessStep>> completeness;  // then Weichert's estimate
  bool stepp = false;
  bool histogram = false;  // the FMD in hundredths as well
  // Declustering: the statistics of the independent events and mainshocks alone...
  std::optional<WindowMethod> decluster;
  // ... or of every event, the declustered series and the clusters counted beside them.
  std::optional<WindowMethod> markClusters;
};

// The years the search covers (its time bounds within the catalogue's years), for the rates.
struct SearchPeriod {
  int fromYear = 0;
  int toYear = 0;
};

struct SeriesBin {
  int start = 0;
  int64_t count = 0, cumulative = 0;
  int64_t declustered = 0, declusteredCumulative = 0;
  std::optional<double> maxMagnitude;
};

struct SeismicityReport {
  int64_t found = 0;             // events the search found
  int64_t count = 0;             // events analysed (the declustered ones when declustering)
  int64_t withoutMagnitude = 0;  // of those analysed
  int64_t partialDates = 0;      // of those found: the day not known
  SearchPeriod period;
  int years = 0;
  Fmd fmd;
  Fmd histogram;  // ΔM 0.01, when asked
  McEstimates mc;
  std::optional<double> mcUsed;
  bool mcFixed = false;
  BValue fit;                        // above the Mc used
  std::optional<double> annualRate;  // of M >= Mc used
  std::optional<double> annualA;     // a - log10(years)
  std::string warning;
  std::optional<Weichert> weichert;
  std::optional<Stepp> steppTable;
  std::optional<WindowMethod> windows;  // the declustering done, if any
  std::optional<Declustering> declustering;
  std::string seriesUnit;  // "century", "decade" or "year"
  int seriesWidth = 0;
  std::vector<SeriesBin> series;
};

// The fewest events above Mc for a b-value without a warning.
inline constexpr int64_t kFewEventsForB = 50;

// The statistics of `events`, declustered first when the options say so.
SeismicityReport analyseSeismicity(std::span<const EventPoint> events, const SeismicityOptions& options,
                                   const SearchPeriod& period);

// The same without declustering, from a tally of the events of tallyShape(options, period):
// the same report as from the events the tally counts.
TallyShape tallyShape(const SeismicityOptions& options, const SearchPeriod& period);
SeismicityReport analyseSeismicity(const EventTally& events, const SeismicityOptions& options, const SearchPeriod& period);

// For a person: a short table (N, Mc by each method, b ± σ, a, rates), then the FMD (UTF-8).
std::string seismicityText(const SeismicityReport& report, const SeismicityOptions& options);

// One JSON object (UTF-8, numbers as numbers, null for what is not known, every option echoed).
std::string seismicityJson(const SeismicityReport& report, const SeismicityOptions& options);

// A number as its shortest text that reads back as the same double.
std::string numberText(double x);
