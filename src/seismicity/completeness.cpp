/*
 * Reads and writes completeness tables (years with the magnitude complete since then), fits a
 * recurrence law to event counts with such a table, and suggests a table from the counts alone.
 * Magnitudes are whole hundredths in tables and bin arithmetic, and become floating point for the
 * fit and the results. Both analyses work on an EventTally: the overloads taking events fill one
 * and pass it on, so either entry gives the same result. The tally's shape carries the settings
 * and must be complete before the tally is built.
 */
#include "seismicity/completeness.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "seismicity/event_tally.h"
#include "text/text.h"

namespace {

// Keeps one decimal at least and a second only when it is not zero: 400 gives "4.0", 405 gives
// "4.05". The sign is written apart because -5 / 100 is 0 and would lose it: -5 gives "-0.05".
std::string hundredthsText(int64_t h) {
  std::string s = h < 0 ? "-" : "";
  const int64_t a = h < 0 ? -h : h;
  s += std::to_string(a / 100) + "." + std::to_string(a % 100 / 10);
  if (a % 10 != 0) s += std::to_string(a % 10);
  return s;
}

}  // namespace

// Entries keep the order of the text, as the table's users here do not need it sorted. On failure
// the result is empty and `why` holds the message; on success `why` is left alone.
std::optional<std::vector<CompletenessStep>> parseCompleteness(std::string_view text, std::string& why) {
  std::vector<CompletenessStep> table;
  std::string cleaned;
  // Comments go first, then every separator becomes a comma.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
      // The comma stands for the comment and its newline, which the loop's own increment skips, so
      // entries on either side stay apart. Surplus commas only make empty entries, which are
      // passed over.
      cleaned += ',';
      continue;
    }
    cleaned += text[i] == ';' || text[i] == '\n' ? ',' : text[i];
  }
  std::string_view rest = cleaned;
  while (true) {
    const size_t comma = rest.find(',');
    const std::string_view entry = trimAnyOf(rest.substr(0, comma), " \t\r");
    if (!entry.empty()) {
      const size_t space = entry.find_first_of(" \t");
      const std::string_view yearText = entry.substr(0, space);
      const std::string_view magText =
          space == std::string_view::npos ? std::string_view() : trimAnyOf(entry.substr(space), " \t\r");
      const std::optional<int32_t> year = parseInteger32(yearText);
      const std::optional<int32_t> mag = parseHundredths(magText);
      // The digit test holds the year to plain digits, so a form such as "+1980" is refused
      // whatever the number parser accepts.
      if (!year || *year < 1 || *year > 9999 || yearText.find_first_not_of("0123456789") != std::string_view::npos) {
        why = "\"" + std::string(entry) + "\": a completeness entry is a year (1 to 9999) and a magnitude";
        return std::nullopt;
      }
      if (!mag || *mag < -200 || *mag > 1000) {
        why = "\"" + std::string(entry) + "\": the magnitude must be a number from -2 to 10 with at most 2 decimals";
        return std::nullopt;
      }
      for (const CompletenessStep& s : table)
        if (s.year == *year) {
          why = "the year " + std::to_string(*year) + " is given twice in the completeness table";
          return std::nullopt;
        }
      table.push_back({*year, *mag});
    }
    // Tested after the entry is handled, since the last entry has no comma behind it.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (table.empty()) {
    why = "the completeness table has no entry (write it as \"1980 4.0, 1900 5.0\")";
    return std::nullopt;
  }
  return table;
}

// The form parseCompleteness() reads, in table order: "1980 4.0, 1900 5.0".
std::string completenessText(const std::vector<CompletenessStep>& table) {
  std::string s;
  for (const CompletenessStep& e : table) {
    if (!s.empty()) s += ", ";
    s += std::to_string(e.year) + " " + hundredthsText(e.magnitude);
  }
  return s;
}

// The earliest year among the steps at or below `centre`, in hundredths. With "1980 4.0, 1900
// 5.0", 450 gives 1980, 500 gives 1900 and 390 gives nothing.
std::optional<int> completeFrom(const std::vector<CompletenessStep>& table, int64_t centre) {
  std::optional<int> year;
  for (const CompletenessStep& e : table)
    if (e.magnitude <= centre && (!year || e.year < *year)) year = e.year;
  return year;
}

Weichert weichert(std::span<const EventPoint> events, const std::vector<CompletenessStep>& table, int32_t dm, int endYear,
                  std::optional<int32_t> mref) {
  TallyShape shape;
  shape.dm = dm;
  shape.endYear = endYear;
  shape.completeness = table;
  EventTally tally(shape);
  for (const EventPoint& e : events) tally.add(e);
  return weichert(tally, mref);
}

Weichert weichert(const EventTally& tally, std::optional<int32_t> mref) {
  Weichert w;
  const TallyShape& shape = tally.shape();
  if (!shape.completeness || shape.completeness->empty()) {
    w.why = "no completeness table";
    return w;
  }
  const std::vector<CompletenessStep>& table = *shape.completeness;
  const int32_t dm = shape.dm;
  const int endYear = shape.endYear;
  int32_t lowest = table.front().magnitude;
  for (const CompletenessStep& e : table) lowest = std::min(lowest, e.magnitude);
  w.mref = magnitudeValue(mref.value_or(lowest));
  int64_t firstBin = magnitudeBin(lowest, dm);
  // With dm 10 and a lowest magnitude of 405, bin 40 has its centre at 400, below the table, so
  // the fit starts at bin 41.
  if (firstBin * dm < lowest) ++firstBin;  // the lowest bin whose centre the table covers
  const Fmd fmd = tally.fmd(dm);
  // Never less than firstBin - 1, which marks that there is nothing to fit and is caught before
  // the unsigned size is computed.
  const int64_t lastBin = fmd.empty() ? firstBin - 1 : std::max(firstBin - 1, fmd.lastBin());
  if (lastBin < firstBin) {
    w.why = "no event in the complete magnitudes";
    return w;
  }
  const size_t size = static_cast<size_t>(lastBin - firstBin + 1);
  const std::vector<int64_t> counts = tally.completeCounts(firstBin, lastBin);
  w.bins.resize(size);
  for (size_t i = 0; i < size; ++i) {
    const int64_t k = firstBin + static_cast<int64_t>(i);
    WeichertBin& b = w.bins[i];
    b.magnitude = magnitudeValue(k * dm);
    b.fromYear = completeFrom(table, k * dm).value_or(endYear + 1);
    // Both end years count: 1980 to 2020 is 41 years. A period starting after endYear gives 0, and
    // the bin then stays out of the sums.
    b.years = std::max(0, endYear - b.fromYear + 1);
    b.count = counts[i];
  }
  double sumNm = 0;
  int bins = 0;
  for (WeichertBin& b : w.bins) {
    b.rate = b.years > 0 ? static_cast<double>(b.count) / b.years : 0;
    w.n += b.count;
    sumNm += static_cast<double>(b.count) * b.magnitude;
    // Observed bins without events count too: their empty years also shape the fit.
    if (b.years > 0) ++bins;
  }
  // With a single observed bin C·B equals A², so the slope below would be zero and β undetermined.
  if (w.n == 0 || bins < 2) {
    w.why = w.n == 0 ? "no event in the complete periods" : "fewer than 2 bins observed";
    return w;
  }
  const double n = static_cast<double>(w.n);
  const double meanM = sumNm / n;
  // Weichert (1980): the β that makes Σ t_i m_i e^(-β m_i) / Σ t_i e^(-β m_i) equal to the
  // events' mean magnitude Σ n_i m_i / N, found by Newton's iteration from b = 1.
  double beta = std::numbers::ln10;
  // Shared with the lambda, which refills all three for the β it is given.
  double A = 0, B = 0, C = 0;
  const auto sums = [&](double bt) {
    A = B = C = 0;
    for (const WeichertBin& b : w.bins) {
      if (b.years <= 0) continue;
      const double te = b.years * std::exp(-bt * b.magnitude);
      B += te;
      A += te * b.magnitude;
      C += te * b.magnitude * b.magnitude;
    }
  };
  bool converged = false;
  for (w.iterations = 1; w.iterations <= 1000; ++w.iterations) {
    sums(beta);
    const double f = meanM - A / B;
    // The variance of the magnitudes under the weights t e^(-β m), which is also the derivative of
    // f by β. The negated test below stops on NaN as well as on zero.
    const double slope = (C * B - A * A) / (B * B);
    if (!(slope > 0)) break;
    const double step = f / slope;
    beta -= step;
    if (!std::isfinite(beta)) break;
    if (std::fabs(step) <= 1e-5) {
      converged = true;
      break;
    }
  }
  if (!converged) {
    w.why = "Weichert's iteration did not converge";
    // A loop that runs out leaves the counter at 1001.
    w.iterations = std::min(w.iterations, 1000);
    return w;
  }
  // The sums still belong to the β before the last step.
  sums(beta);
  // σ_β² = B² / (N (B C - A²)) (Weichert 1980, eq. 10).
  const double betaSigma = std::sqrt(B * B / (n * (C * B - A * A)));
  w.b = beta / std::numbers::ln10;
  w.bSigma = betaSigma / std::numbers::ln10;
  // The annual rate of the events in the bins, N Σ e^(-β m_i) / Σ t_i e^(-β m_i), stands for
  // the magnitudes from the lowest bin's lower edge up; Mref's follows the exponential law.
  double sumE = 0;
  for (const WeichertBin& b : w.bins)
    if (b.years > 0) sumE += std::exp(-beta * b.magnitude);
  // For a first bin at 4.0 and dm 10 the edge is 3.95; with b = 1 the rate at Mref 4.0 is then
  // 10^(-0.05), about 0.89, of the total.
  const double lowerEdge = magnitudeValue(firstBin * dm) - magnitudeValue(dm) / 2;
  w.rate = n * sumE / B * std::exp(-beta * (w.mref - lowerEdge));
  w.rateSigma = w.rate / std::sqrt(n);
  // Set on this path alone; the earlier returns give their reason in `why`, with some fields
  // already filled.
  w.valid = true;
  return w;
}

Stepp stepp(std::span<const EventPoint> events, int32_t dm, int endYear, int32_t widthHundredths, int windowYears) {
  TallyShape shape;
  shape.dm = dm;
  shape.endYear = endYear;
  shape.stepp = true;
  shape.steppWidth = widthHundredths;
  shape.steppWindow = windowYears;
  EventTally tally(shape);
  for (const EventPoint& e : events) tally.add(e);
  return stepp(tally);
}

Stepp stepp(const EventTally& tally) {
  Stepp s;
  const TallyShape& shape = tally.shape();
  const int32_t widthHundredths = shape.steppWidth;
  const int windowYears = shape.steppWindow;
  const int endYear = shape.endYear;
  s.width = magnitudeValue(widthHundredths);
  s.windowYears = windowYears;
  s.endYear = endYear;
  // Per class, the events of each window of years back from the end year; an event is in every
  // window that reaches back to its year.
  const std::map<int64_t, std::vector<int64_t>> counts = tally.steppCounts();
  // The width, window and end year are already set; an empty map has no first or last class to
  // read below.
  if (counts.empty()) return s;
  const int64_t low = counts.begin()->first, high = counts.rbegin()->first;
  size_t windows = 1;
  for (const auto& [k, perWindow] : counts) windows = std::max(windows, perWindow.size());
  // Classes between the lowest and highest that hold no event get a row too, so k - low is the
  // index.
  s.classes.resize(static_cast<size_t>(high - low + 1));
  for (size_t c = 0; c < s.classes.size(); ++c) {
    s.classes[c].from = magnitudeValue((low + static_cast<int64_t>(c)) * widthHundredths);
    s.classes[c].windows.resize(windows);
    for (size_t j = 0; j < windows; ++j) s.classes[c].windows[j].years = static_cast<int>(j + 1) * windowYears;
  }
  for (const auto& [k, perWindow] : counts) {
    SteppClass& c = s.classes[static_cast<size_t>(k - low)];
    int64_t n = 0;
    for (size_t j = 0; j < windows; ++j) {
      // Running sum from the newest years back; a shorter list adds nothing further: {3, 2} over
      // three windows gives 3, 5, 5.
      if (j < perWindow.size()) n += perWindow[j];
      c.windows[j].count = n;
    }
  }
  int earliest = endYear + 1;
  for (SteppClass& c : s.classes) {
    double best = -1;
    int bestYears = 0;
    for (SteppWindow& w : c.windows) {
      w.rate = static_cast<double>(w.count) / w.years;
      w.sigma = std::sqrt(w.rate / w.years);
      // In the complete span the rate holds still and σ_λ falls as 1/sqrt(T) (Stepp 1972), so
      // λ·sqrt(T) grows with T; past it the count no longer grows and λ·sqrt(T) falls: the
      // suggestion takes the window where it is largest.
      const double score = w.rate * std::sqrt(static_cast<double>(w.years));
      // Counts 4, 8, 9 in 10, 20, 30 years score about 1.26, 1.79, 1.64, so 20 years wins; with
      // endYear 2020 that suggests 2001. A tie keeps the shorter window.
      if (w.count > 0 && score > best) {
        best = score;
        bestYears = w.years;
      }
    }
    // A class without events suggests nothing and leaves `earliest` as it was.
    if (bestYears == 0) continue;
    // A larger magnitude is complete at least as far back as a smaller one.
    earliest = std::min(earliest, endYear - bestYears + 1);
    c.suggestedYear = earliest;
    const int32_t from = magnitudeHundredths(c.from);
    // A class with the same year is already covered by the smaller magnitude before it, so years
    // strictly fall as magnitudes rise and none occurs twice.
    if (!s.suggestion.empty() && s.suggestion.back().year == earliest) continue;
    s.suggestion.push_back({earliest, from});
  }
  return s;
}
