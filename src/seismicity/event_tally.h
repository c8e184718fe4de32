// The events of a search counted as the statistics need them: by year (how many, the largest
// magnitude), by magnitude in hundredths, and, when asked, what Weichert's estimate takes (the
// events of each bin within its complete period) and what Stepp's analysis takes (the events of
// each class in each window of years). A tally is a few small arrays whatever the number of
// events, so each thread of a search keeps its own and the tallies are merged once at the end;
// declustering, which needs every event's time and place, works on EventPoints instead.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "seismicity/completeness.h"
#include "seismicity/event_point.h"
#include "seismicity/magnitude_bins.h"

// What a tally gathers beside the counts by year and by magnitude.
struct TallyShape {
  int32_t dm = 10;  // the bins' width, hundredths
  int endYear = 0;  // the search's last year: the periods of Weichert and Stepp end there
  std::optional<std::vector<CompletenessStep>> completeness;  // then what Weichert takes
  bool stepp = false;                                         // then what Stepp takes
  int32_t steppWidth = 50;                                    // Stepp's classes, hundredths
  int steppWindow = 10;                                       // Stepp's windows, years
};

class EventTally {
 public:
  explicit EventTally(TallyShape shape = {});

  // `count` events of `year` with a magnitude of `hundredths` (kNoMagnitude: none);
  // `partialDate`: their day is not known.
  void add(int year, int32_t hundredths, bool partialDate, int64_t count = 1) {
    partialDates_ += partialDate ? count : 0;
    const size_t y = static_cast<size_t>(static_cast<int64_t>(year) - firstYear_);
    YearCount& at = y < years_.size() ? years_[y] : yearSlowly(year);
    at.count += count;
    at.largest = std::max(at.largest, hundredths);  // kNoMagnitude is below every magnitude
    if (hundredths == kNoMagnitude) return;
    const size_t m = static_cast<size_t>(static_cast<int64_t>(hundredths) - kLowest);
    if (m < kSpan && !gathersMore_) [[likely]]
      magnitudes_[m] += count;
    else addSlowly(year, hundredths, count);
  }
  void add(const EventPoint& p) { add(p.year, p.magnitude, p.partialDate != 0, p.count); }
  // add() of one event when the arrays take it as they stand (a year they hold, a magnitude in
  // the array or none, a tally that gathers nothing more); false, with nothing added, when not.
  bool addQuickly(int year, int32_t hundredths, bool partialDate) {
    const size_t y = static_cast<size_t>(static_cast<int64_t>(year) - firstYear_);
    const size_t m = static_cast<size_t>(static_cast<int64_t>(hundredths) - kLowest);
    if (y >= years_.size() || gathersMore_ || (m >= kSpan && hundredths != kNoMagnitude)) return false;
    partialDates_ += partialDate;
    ++years_[y].count;
    years_[y].largest = std::max(years_[y].largest, hundredths);
    if (hundredths != kNoMagnitude) ++magnitudes_[m];
    return true;
  }

  // Adds the events of `other`, a tally of the same shape.
  void merge(const EventTally& other);

  const TallyShape& shape() const { return shape_; }
  int64_t events() const;
  int64_t withoutMagnitude() const;
  int64_t partialDates() const { return partialDates_; }

  // The FMD in bins of `dm` hundredths (1: the histogram to 0.01).
  Fmd fmd(int32_t dm) const;

  // The years that hold an event, from the first to the last: calls f(year, events, largest
  // magnitude or kNoMagnitude) for each year between, empty years included. False when there
  // is no event.
  template <typename F>
  bool forEachYear(F&& f) const {
    size_t first = 0, last = years_.size();
    while (first < last && years_[first].count == 0) ++first;
    while (last > first && years_[last - 1].count == 0) --last;
    for (size_t i = first; i < last; ++i)
      f(static_cast<int>(firstYear_ + static_cast<int64_t>(i)), years_[i].count, years_[i].largest);
    return first < last;
  }

  // Weichert's counts (with a completeness table): the events of each bin from `firstBin` to
  // `lastBin` within the years from the bin's completeness year to the end year.
  std::vector<int64_t> completeCounts(int64_t firstBin, int64_t lastBin) const;

  // Stepp's counts (with stepp): for each class k (a class holds the bins whose centres lie
  // from k·width up to (k + 1)·width, excluded) that holds an event up to the end year, the
  // events of each window back from the end year: counts[j] for the years from
  // endYear - (j + 1)·window + 1 to endYear - j·window.
  std::map<int64_t, std::vector<int64_t>> steppCounts() const;

 private:
  // The magnitudes counted in an array, in hundredths: -10 up to 20 (excluded); the rest, which
  // no real catalogue holds, by year and magnitude.
  static constexpr int64_t kLowest = -1000;
  static constexpr size_t kSpan = 3000;

  struct YearCount {
    int64_t count = 0;
    int32_t largest = kNoMagnitude;
  };

  YearCount& yearSlowly(int year);
  // The events of a magnitude outside the array, or of a tally that gathers more.
  void addSlowly(int year, int32_t hundredths, int64_t count);
  // The bin and the Stepp class of a magnitude in hundredths.
  int64_t binOf(int64_t hundredths) const { return magnitudeBin(static_cast<int32_t>(hundredths), shape_.dm); }
  int64_t classOf(int64_t hundredths) const;
  static void addWindow(std::vector<int64_t>& row, size_t window, int64_t count);

  TallyShape shape_;
  bool gathersMore_;
  int64_t firstYear_ = 0;
  std::vector<YearCount> years_;
  std::vector<int64_t> magnitudes_;                      // kSpan counts from kLowest
  std::map<std::pair<int, int32_t>, int64_t> outliers_;  // (year, hundredths): events
  int64_t partialDates_ = 0;
  // Weichert: per magnitude of the array, its bin's index from firstComplete_ and the year its
  // bin is complete from; the events of each such bin in its complete period.
  int64_t firstComplete_ = 0;
  std::vector<int32_t> completeBin_;
  std::vector<int> completeYear_;
  std::vector<int64_t> complete_;
  // Stepp: per magnitude of the array, its class's row from firstClass_; per row, the counts
  // per window.
  int64_t firstClass_ = 0;
  std::vector<int32_t> steppRow_;
  std::vector<std::vector<int64_t>> steppRows_;
};

// Weichert (1980) and Stepp (1972) from a tally of the shape they need (its completeness table
// and end year; stepp, its classes and windows), as weichert() and stepp() of the events do.
Weichert weichert(const EventTally& tally, std::optional<int32_t> mref = std::nullopt);
Stepp stepp(const EventTally& tally);
