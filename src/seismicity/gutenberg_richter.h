// The Gutenberg-Richter law log10 N(>= M) = a - b·M fitted to an FMD above a magnitude of
// completeness Mc, and the ways of choosing Mc.
#pragma once

#include <cstdint>
#include <optional>

#include "seismicity/magnitude_bins.h"

enum class BMethod {
  TintiMulargia,  // maximum likelihood for binned magnitudes (the default)
  AkiUtsu,        // Aki's estimate with Utsu's correction for the bin width
};

struct BValue {
  bool valid = false;  // false below 2 events or when every event is in the Mc bin
  int64_t n = 0;       // events in bins from Mc up
  double mean = 0;     // their mean magnitude (bin centres)
  double b = 0;
  double sigma = 0;  // Shi and Bolt's standard error
  double a = 0;      // log10 N(>= Mc) + b·Mc
};

// b, its σ and a from the events of `fmd` in bins from `mcBin` up.
BValue bValue(const Fmd& fmd, int64_t mcBin, BMethod method);

// The least events above a candidate Mc for the goodness-of-fit test and b-stability.
inline constexpr int64_t kLeastEventsForMc = 25;

struct McEstimates {
  std::optional<int64_t> fullestBin;  // maximum curvature: the fullest bin (the lowest of ties)
  std::optional<double> maxc;         // its centre plus the correction
  std::optional<double> gft90;        // goodness of fit: residual below 10 %
  std::optional<double> gft95;        // residual below 5 %
  std::optional<double> bstability;
};

// Mc of `fmd` by each method. `correctionHundredths` is added to the maximum curvature's bin
// centre (20: +0.2); the goodness-of-fit test and b-stability try the bins from 0.9 below the
// fullest bin's centre to 1.5 above it, skipping those with fewer than 25 events from them up;
// `method` fits their b-values.
McEstimates estimateMc(const Fmd& fmd, int32_t correctionHundredths, BMethod method);

// The goodness-of-fit residual of a Gutenberg-Richter fit from `mcBin`, in per cent (empty
// when the fit is not valid).
std::optional<double> fitResidual(const Fmd& fmd, int64_t mcBin, BMethod method);

// The bin of the magnitude `m` (as a plain number): the bin that Mc stands for.
int64_t binOf(double m, int32_t dm);
