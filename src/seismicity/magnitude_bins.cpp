/*
 * Turns magnitudes into whole hundredths, from a double or from text, and groups them into a
 * distribution with one counter per bin. Both makers first find the lowest and highest occupied
 * bins, size the counters to that span, fill them and finish through withSums. That step builds
 * the running sums atOrAbove reads, so counts changed afterwards would leave the sums stale.
 */
#include "seismicity/magnitude_bins.h"

#include <algorithm>
#include <cmath>
#include <utility>

int32_t magnitudeHundredths(double magnitude) {
  return static_cast<int32_t>(std::llround(magnitude * 100.0));  // llround: half away from zero
}

std::optional<int32_t> parseHundredths(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view decimals = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // The length limits also keep the value far from overflow. ".5" passes, while "4." is refused by
  // the next test.
  if ((whole.empty() && decimals.empty()) || whole.size() > 3 || decimals.size() > 2) return std::nullopt;
  if (point != std::string_view::npos && decimals.empty()) return std::nullopt;
  int32_t value = 0;
  for (const char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  int32_t fraction = 0;
  // A missing decimal counts as 0: "4.6" gives 460, "4.63" gives 463.
  for (size_t i = 0; i < 2; ++i) {
    const char c = i < decimals.size() ? decimals[i] : '0';
    if (c < '0' || c > '9') return std::nullopt;
    fraction = fraction * 10 + (c - '0');
  }
  const int32_t h = value * 100 + fraction;
  return negative ? -h : h;
}

int64_t Fmd::atOrAbove(int64_t bin) const {
  if (bin > lastBin()) return 0;
  // A bin below the first is raised to it and so gets the total.
  return fromHere[static_cast<size_t>(std::max(bin, firstBin) - firstBin)];
}

namespace {

Fmd withSums(Fmd f) {
  f.fromHere.assign(f.counts.size(), 0);
  int64_t n = 0;
  // Summed from the top down: counts 5, 3, 2 give 10, 5, 2.
  for (size_t i = f.counts.size(); i-- > 0;) f.fromHere[i] = n += f.counts[i];
  return f;
}

}  // namespace

Fmd makeFmd(const std::vector<int32_t>& magnitudes, int32_t dm, const std::vector<int64_t>& counts) {
  Fmd f;
  f.dm = dm;
  bool any = false;
  int64_t low = 0, high = 0;
  for (const int32_t m : magnitudes) {
    if (m == kNoMagnitude) continue;
    const int64_t k = magnitudeBin(m, dm);
    // The first known magnitude sets both ends; starting from 0 would stretch the range to bin 0.
    low = any ? std::min(low, k) : k;
    high = any ? std::max(high, k) : k;
    any = true;
  }
  if (!any) return f;
  f.firstBin = low;
  f.counts.assign(static_cast<size_t>(high - low + 1), 0);
  for (size_t i = 0; i < magnitudes.size(); ++i)
    if (magnitudes[i] != kNoMagnitude)
      f.counts[static_cast<size_t>(magnitudeBin(magnitudes[i], dm) - low)] += counts.empty() ? 1 : counts[i];
  return withSums(std::move(f));
}

Fmd fmdFromHundredths(int32_t first, const std::vector<int64_t>& perHundredth, int32_t dm) {
  Fmd f;
  f.dm = dm;
  // Empty ends are trimmed so that the first and last bins hold events.
  size_t lo = 0, hi = perHundredth.size();
  while (lo < hi && perHundredth[lo] == 0) ++lo;
  while (hi > lo && perHundredth[hi - 1] == 0) --hi;
  if (lo == hi) return f;
  f.firstBin = magnitudeBin(first + static_cast<int32_t>(lo), dm);
  f.counts.assign(static_cast<size_t>(magnitudeBin(first + static_cast<int32_t>(hi - 1), dm) - f.firstBin + 1), 0);
  // With dm 10, the hundredths 395 to 404 all add to bin 40, and 405 starts bin 41.
  for (size_t i = lo; i < hi; ++i)
    f.counts[static_cast<size_t>(magnitudeBin(first + static_cast<int32_t>(i), dm) - f.firstBin)] += perHundredth[i];
  return withSums(std::move(f));
}
