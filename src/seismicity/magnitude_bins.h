// Magnitudes as whole hundredths, their bins and the magnitude-frequency distribution (FMD).
//
// Binning: a magnitude m falls in the bin k = m / ΔM rounded half away from zero (as the import
// rounds), and the bin is named by its centre k·ΔM; so with ΔM 0.1 the bin 4.0 holds 3.95 up to
// but not including 4.05. Everything works in whole hundredths of a magnitude unit, so that
// the rounding is exact: ΔM is a whole number of hundredths (0.01 to 1.00).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

// A magnitude that is not known.
inline constexpr int32_t kNoMagnitude = std::numeric_limits<int32_t>::min();

// `x / d` rounded half away from zero (d > 0).
constexpr int64_t roundedQuotient(int64_t x, int64_t d) { return x >= 0 ? (2 * x + d) / (2 * d) : -((-2 * x + d) / (2 * d)); }

// The hundredths of `magnitude` (a decimal number), rounded half away from zero.
int32_t magnitudeHundredths(double magnitude);

// A bin width or a magnitude given as text ("0.1", "4", "-0,5" is refused): its hundredths, or
// empty when it is not a plain decimal with at most 2 decimals.
std::optional<int32_t> parseHundredths(std::string_view text);

// The magnitude `hundredths` as a number (4.63 for 463).
constexpr double magnitudeValue(int64_t hundredths) { return static_cast<double>(hundredths) / 100.0; }

// The FMD: the events per bin from the lowest bin holding one to the highest, empty bins
// included.
struct Fmd {
  int32_t dm = 10;       // the bin width, hundredths
  int64_t firstBin = 0;  // the index k of counts[0]
  std::vector<int64_t> counts;
  // fromHere[i]: the events of counts[i] and every bin above it, made by the makers below once
  // the counts are in, so that N(>= M) costs no sum: a wild magnitude in a file can spread the
  // bins over a hundred thousand, and each analysis asks N(>= M) of every one.
  std::vector<int64_t> fromHere;

  bool empty() const { return counts.empty(); }
  int64_t lastBin() const { return firstBin + static_cast<int64_t>(counts.size()) - 1; }
  double centre(int64_t bin) const { return magnitudeValue(bin * dm); }
  int64_t count(int64_t bin) const { return bin < firstBin || bin > lastBin() ? 0 : counts[static_cast<size_t>(bin - firstBin)]; }
  // The events in bins from `bin` up: N(>= M).
  int64_t atOrAbove(int64_t bin) const;
  int64_t total() const { return atOrAbove(firstBin); }
};

// The bin of a magnitude of `hundredths` for bins of `dm` hundredths.
constexpr int64_t magnitudeBin(int32_t hundredths, int32_t dm) { return roundedQuotient(hundredths, dm); }

// The FMD of `magnitudes` (hundredths; unknown ones left out), each standing for counts[i]
// events when `counts` is given (else for one).
Fmd makeFmd(const std::vector<int32_t>& magnitudes, int32_t dm, const std::vector<int64_t>& counts = {});

// The same from counts per hundredth: `perHundredth[i]` events of magnitude (first + i) / 100.
Fmd fmdFromHundredths(int32_t first, const std::vector<int64_t>& perHundredth, int32_t dm);
