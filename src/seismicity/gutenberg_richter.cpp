#include "seismicity/gutenberg_richter.h"

#include <cmath>
#include <numbers>

BValue bValue(const Fmd& fmd, int64_t mcBin, BMethod method) {
  BValue r;
  double sum = 0;
  for (int64_t k = mcBin; k <= fmd.lastBin(); ++k) {
    r.n += fmd.count(k);
    sum += static_cast<double>(fmd.count(k)) * fmd.centre(k);
  }
  if (r.n < 2) return r;
  const double n = static_cast<double>(r.n);
  r.mean = sum / n;
  const double mc = fmd.centre(mcBin);
  const double dm = magnitudeValue(fmd.dm);
  const double excess = r.mean - mc;
  if (!(excess > 1e-12)) return r;
  double beta;
  if (method == BMethod::TintiMulargia)
    // Tinti and Mulargia (1987), binned magnitudes: β = ln(1 + ΔM / (m̄ - Mc)) / ΔM.
    beta = std::log1p(dm / excess) / dm;
  else
    // Aki (1965) with Utsu's (1966) correction for the bin width: β = 1 / (m̄ - (Mc - ΔM/2)).
    beta = 1.0 / (excess + dm / 2);
  r.b = beta / std::numbers::ln10;
  double squares = 0;
  for (int64_t k = mcBin; k <= fmd.lastBin(); ++k) {
    const double d = fmd.centre(k) - r.mean;
    squares += static_cast<double>(fmd.count(k)) * d * d;
  }
  // Shi and Bolt (1982): σ_b = ln 10 · b² · sqrt(Σ (m_i - m̄)² / (N (N - 1))).
  r.sigma = std::numbers::ln10 * r.b * r.b * std::sqrt(squares / (n * (n - 1)));
  r.a = std::log10(n) + r.b * mc;
  r.valid = true;
  return r;
}

int64_t binOf(double m, int32_t dm) { return magnitudeBin(magnitudeHundredths(m), dm); }

std::optional<double> fitResidual(const Fmd& fmd, int64_t mcBin, BMethod method) {
  const BValue fit = bValue(fmd, mcBin, method);
  if (!fit.valid) return std::nullopt;
  // Wiemer and Wyss (2000): R = 100 Σ |B_i - S_i| / Σ B_i over the bins from Mc up, B the
  // observed and S the fitted cumulative numbers.
  double residual = 0, observed = 0;
  for (int64_t k = mcBin; k <= fmd.lastBin(); ++k) {
    const double b = static_cast<double>(fmd.atOrAbove(k));
    const double s = std::pow(10.0, fit.a - fit.b * fmd.centre(k));
    residual += std::fabs(b - s);
    observed += b;
  }
  return 100.0 * residual / observed;
}

McEstimates estimateMc(const Fmd& fmd, int32_t correctionHundredths, BMethod method) {
  McEstimates e;
  if (fmd.empty()) return e;
  int64_t fullest = fmd.firstBin;
  for (int64_t k = fmd.firstBin; k <= fmd.lastBin(); ++k)
    if (fmd.count(k) > fmd.count(fullest)) fullest = k;  // strictly more: the lowest tied bin stays
  e.fullestBin = fullest;
  // Maximum curvature (Wiemer and Wyss 2000) with the correction of Woessner and Wiemer (2005).
  e.maxc = magnitudeValue(fullest * fmd.dm + correctionHundredths);

  const int64_t centre = fullest * fmd.dm;
  // The candidates: every bin whose centre lies from 0.9 below the fullest bin's to 1.5 above.
  int64_t first = fullest, last = fullest;
  while ((first - 1) * fmd.dm >= centre - 90) --first;
  while ((last + 1) * fmd.dm <= centre + 150) ++last;

  const int64_t following = roundedQuotient(50, fmd.dm);  // the bins in the next 0.5
  for (int64_t k = first; k <= last; ++k) {
    if (fmd.atOrAbove(k) < kLeastEventsForMc) continue;
    if (!e.gft90 || !e.gft95) {
      const std::optional<double> r = fitResidual(fmd, k, method);
      if (r && *r < 10 && !e.gft90) e.gft90 = fmd.centre(k);
      if (r && *r < 5 && !e.gft95) e.gft95 = fmd.centre(k);
    }
    if (!e.bstability) {
      // Cao and Gao (2002): the first Mc whose b differs from the mean of the b's of the bins
      // over the next 0.5 by at most its own Shi-Bolt σ.
      const BValue here = bValue(fmd, k, method);
      if (!here.valid) continue;
      double sum = 0;
      bool all = true;
      for (int64_t j = 1; j <= following && all; ++j) {
        const BValue next = bValue(fmd, k + j, method);
        all = next.valid;
        sum += next.b;
      }
      if (all && std::fabs(sum / static_cast<double>(following) - here.b) <= here.sigma) e.bstability = fmd.centre(k);
    }
  }
  return e;
}
