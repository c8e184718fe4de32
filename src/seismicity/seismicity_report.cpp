/*
 * Tallies events, chooses an Mc, fits b and a from it and writes the finished report as text or
 * JSON. Both analyseSeismicity overloads end in analyse: the one given events builds the tallies
 * and may decluster first, the one given a tally goes straight there. analyse makes the magnitude
 * distribution before anything else that depends on Mc, since the estimates, the fit and the
 * annual rate all read it. The two writers compute no statistics, but they must get the options
 * the report was made with, because they combine fields of both.
 */
#include "seismicity/seismicity_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>

std::string numberText(double x) {
  // JSON has no NaN or infinity, so these become null.
  if (!std::isfinite(x)) return "null";
  char buffer[32];
  // Without a precision, to_chars gives the shortest text that reads back the same. That is at
  // most 24 characters for a double, so the buffer cannot run out.
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, x);
  return std::string(buffer, r.ptr);
}

// Copies just the settings that the tally itself needs. The Mc, its correction and the b method
// are applied later, in analyse, so changing them does not change the shape.
TallyShape tallyShape(const SeismicityOptions& o, const SearchPeriod& period) {
  TallyShape shape;
  shape.dm = o.dm;
  shape.endYear = period.toYear;
  shape.completeness = o.completeness;
  shape.stepp = o.stepp;
  return shape;
}

namespace {

std::string optionalNumber(const std::optional<double>& x) { return x ? numberText(*x) : "null"; }

std::string_view bMethodName(BMethod m) { return m == BMethod::TintiMulargia ? "tinti-mulargia" : "utsu"; }

// The page's time bins: a century, a decade or a year as the span of years suits. `kept`: the
// events declustering keeps, when it was done.
void makeSeries(SeismicityReport& r, const EventTally& found, const EventTally* kept) {
  // Takes the first year visited as the earliest and the last as the latest, so forEachYear has to
  // go in ascending order.
  int first = 0, last = 0;
  bool any = false;
  found.forEachYear([&](int year, int64_t, int32_t) {
    first = any ? first : year;
    last = year;
    any = true;
  });
  if (!any) return;
  const int span = last - first + 1;
  // A span of 30 years still gives yearly bins and 31 gives decades; 300 gives decades and 301
  // centuries.
  r.seriesUnit = span > 300 ? "century" : span > 30 ? "decade" : "year";
  r.seriesWidth = span > 300 ? 100 : span > 30 ? 10 : 1;
  const int w = r.seriesWidth;
  // Integer division cuts toward zero, so years before 0 are rounded down by hand. With w = 100,
  // first = -250 gives (250 + 99) / 100 = 3 and start -300; with w = 10, 1987 gives 1980.
  const int start = (first >= 0 ? first / w : -((-first + w - 1) / w)) * w;
  // Bins without events are made too, so that (year - start) / w is a valid index for every year
  // from first to last.
  for (int s = start; s <= last; s += w) r.series.push_back({s, 0, 0, 0, 0, std::nullopt});
  found.forEachYear([&](int year, int64_t count, int32_t largest) {
    SeriesBin& b = r.series[static_cast<size_t>((year - start) / w)];
    b.count += count;
    // A year can have events but no known magnitude; its count still goes in and the bin's maximum
    // stays empty.
    if (largest != kNoMagnitude) {
      const double m = magnitudeValue(largest);
      if (!b.maxMagnitude || m > *b.maxMagnitude) b.maxMagnitude = m;
    }
  });
  // The index is not checked here: the years of kept must lie within those of found, which holds
  // because kept is tallied from a subset of the same events.
  if (kept)
    kept->forEachYear(
        [&](int year, int64_t count, int32_t) { r.series[static_cast<size_t>((year - start) / w)].declustered += count; });
  // The running totals wait until both tallies are in. Each bin's total includes its own events.
  int64_t all = 0, declustered = 0;
  for (SeriesBin& b : r.series) {
    b.cumulative = all += b.count;
    b.declusteredCumulative = declustered += b.declustered;
  }
}

// The statistics of the events of `found`, of those of `analysed` (found, or the events
// declustering keeps), with the series of `kept` beside them when declustering was done.
SeismicityReport analyse(const EventTally& found, const EventTally& analysed, const EventTally* kept, const SeismicityOptions& o,
                         const SearchPeriod& period) {
  SeismicityReport r;
  // These two describe everything the search found; the counts after them describe the events
  // analysed, which are fewer when declustering.
  r.found = found.events();
  r.partialDates = found.partialDates();
  r.count = analysed.events();
  r.withoutMagnitude = analysed.withoutMagnitude();
  r.fmd = analysed.fmd(o.dm);
  if (o.histogram) r.histogram = analysed.fmd(1);
  // Runs even when an Mc is given, so that the report can show the estimates beside it.
  r.mc = estimateMc(r.fmd, o.maxcCorrection, o.bmethod);
  std::optional<int64_t> mcBin;
  if (o.mc) {
    // A given Mc is moved to its bin: 463 with dm 10 becomes bin 46, and mcUsed is then 4.6.
    mcBin = magnitudeBin(*o.mc, o.dm);
    r.mcFixed = true;
  } else if (r.mc.fullestBin) {
    // The corrected centre is rounded to a bin again. Fullest bin 34 with dm 10 and correction 20
    // gives 360, bin 36. With dm 50, bin 7 gives 370, which rounds back to bin 7, so mcUsed is 3.5
    // although the corrected centre is 3.7.
    mcBin = magnitudeBin(static_cast<int32_t>(*r.mc.fullestBin * o.dm + o.maxcCorrection), o.dm);
  }
  r.period = period;
  // Both end years count: 1900 to 1999 is 100 years. The floor of 1 keeps the division and the
  // logarithm below defined.
  r.years = std::max(1, period.toYear - period.fromYear + 1);
  if (mcBin) {
    r.mcUsed = magnitudeValue(*mcBin * o.dm);
    r.fit = bValue(r.fmd, *mcBin, o.bmethod);
    // Set from the distribution so that the count from Mc up is right even when the fit is not
    // valid.
    r.fit.n = r.fmd.atOrAbove(*mcBin);
    r.annualRate = static_cast<double>(r.fit.n) / r.years;
    // Dividing N by the years lowers log10 N by log10(years): over 100 years, a drops by 2 and b
    // stays the same.
    if (r.fit.valid) r.annualA = r.fit.a - std::log10(static_cast<double>(r.years));
  }
  // Without any Mc, fit.n is still 0, so the warning is given then too. The text spells out 50 and
  // has to change together with kFewEventsForB.
  if (r.fit.n < kFewEventsForB)
    r.warning = "only " + std::to_string(r.fit.n) + " events from Mc up (fewer than 50): b is poorly constrained";
  // Weichert and Stepp need counts over time, which r.fmd does not hold, so they work from the
  // tally. It must have been built with the shape for these same options.
  if (o.completeness) r.weichert = weichert(analysed);
  if (o.stepp) r.steppTable = stepp(analysed);
  // The series counts all events found even when the statistics use the declustered ones, so the
  // two can be compared bin by bin.
  makeSeries(r, found, kept);
  return r;
}

}  // namespace

SeismicityReport analyseSeismicity(const EventTally& found, const SeismicityOptions& o, const SearchPeriod& period) {
  // A tally has no single events left to decluster, so kept is null and the series gets no
  // declustered counts.
  return analyse(found, found, nullptr, o, period);
}

SeismicityReport analyseSeismicity(std::span<const EventPoint> events, const SeismicityOptions& o, const SearchPeriod& period) {
  EventTally found(tallyShape(o, period));
  for (const EventPoint& e : events) found.add(e);
  // When both options are set, decluster wins over markClusters.
  const std::optional<WindowMethod> windows = o.decluster ? o.decluster : o.markClusters;
  if (!windows) return analyse(found, found, nullptr, o, period);
  Declustering d = decluster(events, *windows);
  EventTally kept(tallyShape(o, period));
  // The verdicts go by position, so the events must be in the same order as when decluster saw
  // them.
  for (size_t i = 0; i < events.size(); ++i)
    if (d.kept(i)) kept.add(events[i]);
  // With decluster the statistics come from the kept events; with markClusters alone they come
  // from all of them. The kept tally goes along in both cases, for the series.
  SeismicityReport r = analyse(found, o.decluster ? kept : found, &kept, o, period);
  r.windows = windows;
  // windows and declustering are set together, and the writers rely on this when they read
  // windows.
  r.declustering = std::move(d);
  return r;
}

namespace {

std::string fixed(double x, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, x);
  return buffer;
}

std::string optionalFixed(const std::optional<double>& x, int decimals) { return x ? fixed(*x, decimals) : "-"; }

std::string padded(std::string s, size_t width) {
  // Widths count characters: the UTF-8 continuation bytes take no column.
  size_t columns = 0;
  // "ΔM" is three bytes but takes two columns.
  for (const char c : s) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  // Text wider than the column is left whole, not cut.
  if (columns < width) s.append(width - columns, ' ');
  return s;
}

// Counts bytes, not characters, so it suits plain ASCII such as the numbers in the tables.
std::string rightAligned(const std::string& s, size_t width) {
  return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

}  // namespace

std::string seismicityText(const SeismicityReport& r, const SeismicityOptions& o) {
  // One decimal is enough when dm is a multiple of 0.1. With dm 25 a centre such as 4.25 needs
  // two.
  const int d = o.dm % 10 == 0 ? 1 : 2;  // decimals of the magnitudes
  std::string t;
  const auto row = [&](const std::string& label, const std::string& value) { t += padded(label, 30) + value + "\n"; };
  row("Events found", std::to_string(r.found) + (r.partialDates > 0 ? " (" + std::to_string(r.partialDates) +
                                                                          " dated to the month or year only, placed "
                                                                          "mid-period)"
                                                                    : ""));
  if (r.declustering) {
    const Declustering& c = *r.declustering;
    row("Declustering (" + std::string(windowMethodName(*r.windows)) + ")",
        std::to_string(c.mainshocks) + " mainshocks, " + std::to_string(c.foreshocks) + " foreshocks, " +
            std::to_string(c.aftershocks) + " aftershocks, " + std::to_string(c.independent) + " independent" +
            (c.notJudged > 0 ? "; " + std::to_string(c.notJudged) + " without magnitude or epicentre left out" : ""));
  }
  // Shown for decluster but not for markClusters, where all the events found are analysed.
  if (o.decluster) row("Events analysed", std::to_string(r.count) + " (independent events and mainshocks)");
  if (r.withoutMagnitude > 0) row("Without a magnitude", std::to_string(r.withoutMagnitude) + " (left out)");
  row("Period",
      std::to_string(r.period.fromYear) + "-" + std::to_string(r.period.toYear) + " (" + std::to_string(r.years) + " years)");
  row("Bins", "ΔM " + fixed(magnitudeValue(o.dm), 2) + ", each named by its centre (half away from zero)");
  // Shows the corrected centre before it is rounded to a bin, so it can differ from the "Mc used"
  // row below.
  row("Mc, maximum curvature", optionalFixed(r.mc.maxc, d) + " (fullest bin " +
                                   (r.mc.fullestBin ? fixed(r.fmd.centre(*r.mc.fullestBin), d) : "-") + " + " +
                                   fixed(magnitudeValue(o.maxcCorrection), 2) + ", lowest of tied bins)");
  row("Mc, goodness of fit 90 %", optionalFixed(r.mc.gft90, d));
  row("Mc, goodness of fit 95 %", optionalFixed(r.mc.gft95, d));
  row("Mc, b-stability", optionalFixed(r.mc.bstability, d));
  row("Mc used", optionalFixed(r.mcUsed, d) + (r.mcFixed ? " (given)" : " (maximum curvature)"));
  row("Events from Mc up", std::to_string(r.fit.n));
  const std::string method = o.bmethod == BMethod::TintiMulargia ? "Tinti-Mulargia" : "Aki-Utsu";
  row("b (" + method + ")", r.fit.valid ? fixed(r.fit.b, 3) + " ± " + fixed(r.fit.sigma, 3) + " (Shi-Bolt)" : "-");
  // annualA can be read without a test because analyse sets it whenever the fit is valid.
  row("a", r.fit.valid ? fixed(r.fit.a, 3) + " (" + fixed(*r.annualA, 3) + " a year)" : "-");
  row("Rate of M >= Mc", r.annualRate ? fixed(*r.annualRate, 4) + " a year" : "-");
  if (!r.warning.empty()) t += "Warning: " + r.warning + "\n";
  if (r.weichert) {
    const Weichert& w = *r.weichert;
    // The completeness table can be read without a test because analyse computes Weichert's
    // estimate just when the options hold one.
    t += "\nWeichert (completeness " + completenessText(*o.completeness) + "):\n";
    if (!w.valid) {
      t += "  not computed: " + w.why + "\n";
    } else {
      row("  b", fixed(w.b, 3) + " ± " + fixed(w.bSigma, 3) + " (" + std::to_string(w.n) + " events, " +
                     std::to_string(w.iterations) + " iterations)");
      row("  Rate of M >= " + fixed(w.mref, 2), fixed(w.rate, 4) + " ± " + fixed(w.rateSigma, 4) + " a year");
      t += "      M   from  years   events    rate/year\n";
      for (const WeichertBin& b : w.bins)
        t += rightAligned(fixed(b.magnitude, d), 7) + rightAligned(std::to_string(b.fromYear), 7) +
             rightAligned(fixed(b.years, 0), 7) + rightAligned(std::to_string(b.count), 9) + rightAligned(fixed(b.rate, 5), 13) +
             "\n";
    }
  }
  if (r.steppTable) {
    const Stepp& s = *r.steppTable;
    // For example, 8 events in 20 years give λ = 0.4 a year and σ = sqrt(0.4 / 20), about 0.141.
    t += "\nStepp: rate λ = n/T (± σ = sqrt(λ/T)) of each class over the last T years to " + std::to_string(s.endYear) + "\n";
    for (const SteppClass& c : s.classes) {
      t += "  M " + fixed(c.from, 2) + " to " + fixed(c.from + s.width, 2) + ":";
      // Windows without events are left out here; the JSON lists them with their zero counts.
      for (const SteppWindow& w : c.windows)
        if (w.count > 0) t += " " + std::to_string(w.years) + "y " + fixed(w.rate, 4) + "±" + fixed(w.sigma, 4);
      t += "\n";
    }
    // Joins the steps as year and magnitude pairs, such as "1900 5.0, 1950 4.0", so that they can
    // be pasted as the option's value.
    std::string suggestion;
    for (const CompletenessStep& e : s.suggestion)
      suggestion += (suggestion.empty() ? "" : ", ") + std::to_string(e.year) + " " + fixed(magnitudeValue(e.magnitude), 1);
    t += "  A suggestion, to be checked on the plot: --completeness \"" + suggestion + "\"\n";
  }
  t += "\nFMD (bins named by their centres)\n       M      N   N>=M\n";
  // From the strongest bin down, so N>=M grows along the table. Empty bins are skipped, which
  // keeps it short when one odd magnitude widens the range.
  for (int64_t k = r.fmd.lastBin(); !r.fmd.empty() && k >= r.fmd.firstBin; --k)
    if (r.fmd.count(k) > 0)
      t += rightAligned(fixed(r.fmd.centre(k), d), 8) + rightAligned(std::to_string(r.fmd.count(k)), 7) +
           rightAligned(std::to_string(r.fmd.atOrAbove(k)), 7) + "\n";
  if (o.histogram) {
    t += "\nMagnitudes to 0.01\n       M      N\n";
    for (int64_t k = r.histogram.firstBin; !r.histogram.empty() && k <= r.histogram.lastBin(); ++k)
      if (r.histogram.count(k) > 0)
        t += rightAligned(fixed(r.histogram.centre(k), 2), 8) + rightAligned(std::to_string(r.histogram.count(k)), 7) + "\n";
  }
  return t;
}

std::string seismicityJson(const SeismicityReport& r, const SeismicityOptions& o) {
  std::string j = "{";
  const auto member = [&](std::string_view name, const std::string& value) {
    // A size of 1 means just the opening brace is there, so the first member gets no comma. The
    // arrays below use the same test on their opening bracket.
    if (j.size() > 1) j += ",";
    j += "\"";
    j += name;
    j += "\":" + value;
  };
  // Adds the quotes and escapes nothing, so it fits only text without quotes, backslashes or
  // control characters.
  const auto quoted = [](std::string_view s) { return "\"" + std::string(s) + "\""; };
  const auto integer = [](int64_t n) { return std::to_string(n); };
  // The options are echoed in magnitude units, not hundredths: dm 10 is written as 0.1.
  std::string options =
      "{\"dm\":" + numberText(magnitudeValue(o.dm)) + ",\"mc\":" + (o.mc ? numberText(magnitudeValue(*o.mc)) : "null") +
      ",\"bmethod\":" + quoted(bMethodName(o.bmethod)) + ",\"maxc_correction\":" + numberText(magnitudeValue(o.maxcCorrection)) +
      ",\"completeness\":" + (o.completeness ? quoted(completenessText(*o.completeness)) : "null") +
      ",\"stepp\":" + (o.stepp ? "true" : "false") + ",\"histogram\":" + (o.histogram ? "true" : "false") +
      ",\"decluster\":" + (o.decluster ? quoted(windowMethodName(*o.decluster)) : "null") +
      ",\"mark_clusters\":" + (o.markClusters ? quoted(windowMethodName(*o.markClusters)) : "null") + "}";
  member("options", options);
  member("found", integer(r.found));
  member("count", integer(r.count));
  member("without_magnitude", integer(r.withoutMagnitude));
  member("partial_dates", integer(r.partialDates));
  member("period", "{\"from\":" + integer(r.period.fromYear) + ",\"to\":" + integer(r.period.toYear) +
                       ",\"years\":" + integer(r.years) + "}");
  member("dm", numberText(magnitudeValue(o.dm)));
  member("bins", quoted("a bin is named by its centre and holds the magnitudes within dm/2 of it, rounded half away from zero"));
  member("mc", "{\"maxc\":" + optionalNumber(r.mc.maxc) + ",\"gft90\":" + optionalNumber(r.mc.gft90) +
                   ",\"gft95\":" + optionalNumber(r.mc.gft95) + ",\"bstability\":" + optionalNumber(r.mc.bstability) +
                   ",\"used\":" + optionalNumber(r.mcUsed) + ",\"fixed\":" + (r.mcFixed ? "true" : "false") + "}");
  member("bmethod", quoted(bMethodName(o.bmethod)));
  // In a fit that is not valid these fields may hold a plain 0, which would read as a result, so
  // null is written instead. The count n_above_mc is written either way.
  member("b", r.fit.valid ? numberText(r.fit.b) : "null");
  member("b_sigma", r.fit.valid ? numberText(r.fit.sigma) : "null");
  member("a", r.fit.valid ? numberText(r.fit.a) : "null");
  member("a_annual", optionalNumber(r.annualA));
  member("n_above_mc", integer(r.fit.n));
  member("mean_magnitude", r.fit.valid ? numberText(r.fit.mean) : "null");
  member("annual_rate", optionalNumber(r.annualRate));
  member("warning", r.warning.empty() ? "null" : quoted(r.warning));
  std::string fmd = "[";
  // Unlike the text table, this lists the empty bins too, so the magnitudes step evenly by dm.
  for (int64_t k = r.fmd.firstBin; !r.fmd.empty() && k <= r.fmd.lastBin(); ++k)
    fmd += std::string(fmd.size() > 1 ? "," : "") + "{\"magnitude\":" + numberText(r.fmd.centre(k)) +
           ",\"count\":" + integer(r.fmd.count(k)) + ",\"cumulative\":" + integer(r.fmd.atOrAbove(k)) + "}";
  member("fmd", fmd + "]");
  if (o.histogram) {
    std::string h = "[";
    // Here empty bins are skipped, since at 0.01 wide most of a broad range may hold nothing.
    for (int64_t k = r.histogram.firstBin; !r.histogram.empty() && k <= r.histogram.lastBin(); ++k)
      if (r.histogram.count(k) > 0)
        h += std::string(h.size() > 1 ? "," : "") + "{\"magnitude\":" + numberText(r.histogram.centre(k)) +
             ",\"count\":" + integer(r.histogram.count(k)) + "}";
    member("histogram", h + "]");
  }
  if (r.weichert) {
    const Weichert& w = *r.weichert;
    std::string bins = "[";
    for (const WeichertBin& b : w.bins)
      bins += std::string(bins.size() > 1 ? "," : "") + "{\"magnitude\":" + numberText(b.magnitude) +
              ",\"from_year\":" + integer(b.fromYear) + ",\"years\":" + numberText(b.years) + ",\"count\":" + integer(b.count) +
              ",\"rate\":" + numberText(b.rate) + "}";
    // The bins, mref, n and iterations are given even when the estimate is not valid; b, the rate
    // and their errors are then null and "why" tells the reason.
    member("weichert", "{\"valid\":" + std::string(w.valid ? "true" : "false") +
                           ",\"why\":" + (w.valid ? "null" : quoted(w.why)) + ",\"b\":" + (w.valid ? numberText(w.b) : "null") +
                           ",\"b_sigma\":" + (w.valid ? numberText(w.bSigma) : "null") + ",\"mref\":" + numberText(w.mref) +
                           ",\"rate\":" + (w.valid ? numberText(w.rate) : "null") +
                           ",\"rate_sigma\":" + (w.valid ? numberText(w.rateSigma) : "null") + ",\"n\":" + integer(w.n) +
                           ",\"iterations\":" + integer(w.iterations) + ",\"bins\":" + bins + "]}");
  }
  if (r.steppTable) {
    const Stepp& s = *r.steppTable;
    // The arrays classes, windows and suggestion are closed inside the literals that embed them,
    // so those brackets must stay when the members are changed.
    std::string classes = "[";
    for (const SteppClass& c : s.classes) {
      std::string windows = "[";
      for (const SteppWindow& w : c.windows)
        windows += std::string(windows.size() > 1 ? "," : "") + "{\"years\":" + integer(w.years) +
                   ",\"count\":" + integer(w.count) + ",\"rate\":" + numberText(w.rate) + ",\"sigma\":" + numberText(w.sigma) +
                   "}";
      classes += std::string(classes.size() > 1 ? "," : "") + "{\"from\":" + numberText(c.from) +
                 ",\"to\":" + numberText(c.from + s.width) +
                 ",\"suggested_year\":" + (c.suggestedYear ? integer(*c.suggestedYear) : "null") + ",\"windows\":" + windows +
                 "]}";
    }
    std::string suggestion = "[";
    for (const CompletenessStep& e : s.suggestion)
      suggestion += std::string(suggestion.size() > 1 ? "," : "") + "{\"year\":" + integer(e.year) +
                    ",\"magnitude\":" + numberText(magnitudeValue(e.magnitude)) + "}";
    member("stepp", "{\"width\":" + numberText(s.width) + ",\"window_years\":" + integer(s.windowYears) +
                        ",\"end_year\":" + integer(s.endYear) + ",\"classes\":" + classes + "],\"suggestion\":" + suggestion +
                        "],\"suggestion_is\":\"a suggestion to check, not a result\"}");
  }
  // Present for markClusters as well as for decluster, since both run the declustering.
  if (r.declustering) {
    const Declustering& c = *r.declustering;
    member("declustering", "{\"method\":" + quoted(windowMethodName(*r.windows)) + ",\"clusters\":" + integer(c.clusterCount) +
                               ",\"mainshocks\":" + integer(c.mainshocks) + ",\"foreshocks\":" + integer(c.foreshocks) +
                               ",\"aftershocks\":" + integer(c.aftershocks) + ",\"independent\":" + integer(c.independent) +
                               ",\"not_judged\":" + integer(c.notJudged) + "}");
  } else {
    member("declustering", "null");
  }
  std::string series = "[";
  for (const SeriesBin& b : r.series) {
    series += std::string(series.size() > 1 ? "," : "") + "{\"start\":" + integer(b.start) + ",\"count\":" + integer(b.count) +
              ",\"cumulative\":" + integer(b.cumulative);
    // Without declustering these keys are left out altogether, so that their zeros are not taken
    // for bins where no event was kept.
    if (r.declustering)
      series += ",\"declustered\":" + integer(b.declustered) + ",\"declustered_cumulative\":" + integer(b.declusteredCumulative);
    series += ",\"max_magnitude\":" + optionalNumber(b.maxMagnitude) + "}";
  }
  // When no year was tallied, the unit is null, the width 0 and the list of bins empty.
  member("series", "{\"unit\":" + (r.seriesUnit.empty() ? std::string("null") : quoted(r.seriesUnit)) +
                       ",\"width\":" + integer(r.seriesWidth) + ",\"bins\":" + series + "]}");
  return j + "}\n";
}
