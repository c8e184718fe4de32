/*
 * Counts events into arrays indexed by year and by magnitude, and reads the inputs of the
 * statistics back out of them. The constructor works out each magnitude's bin, completeness year
 * and class once, so that adding an event can look them up. Magnitudes outside the array go to a
 * map, and the reading methods place them by the same rules. merge() relies on both tallies having
 * the same shape.
 */
#include "seismicity/event_tally.h"

EventTally::EventTally(TallyShape shape)
    : shape_(std::move(shape)), gathersMore_(shape_.completeness || shape_.stepp), magnitudes_(kSpan, 0) {
  const int64_t highest = kLowest + static_cast<int64_t>(kSpan) - 1;
  if (shape_.completeness) {
    const std::vector<CompletenessStep>& table = *shape_.completeness;
    int32_t lowest = table.empty() ? 0 : table.front().magnitude;
    for (const CompletenessStep& e : table) lowest = std::min(lowest, e.magnitude);
    // Weichert's bins start with the lowest bin whose centre the table covers.
    firstComplete_ = binOf(lowest);
    // The bin found can be centred below the table's lowest magnitude: with a width of 10, bin 40
    // is centred on 400, so a lowest magnitude of 404 starts at bin 41.
    if (firstComplete_ * shape_.dm < lowest) ++firstComplete_;
    const int64_t bins = std::max<int64_t>(0, binOf(highest) - firstComplete_ + 1);
    complete_.assign(static_cast<size_t>(bins), 0);
    completeBin_.assign(kSpan, -1);
    completeYear_.assign(kSpan, 0);
    for (size_t m = 0; m < kSpan; ++m) {
      const int64_t k = binOf(kLowest + static_cast<int64_t>(m));
      if (k < firstComplete_) continue;
      completeBin_[m] = static_cast<int32_t>(k - firstComplete_);
      // Where the table gives no year, the period starts after it ends, so the test in addSlowly()
      // admits no event.
      completeYear_[m] = completeFrom(table, k * shape_.dm).value_or(shape_.endYear + 1);
    }
  }
  if (shape_.stepp) {
    firstClass_ = classOf(kLowest);
    steppRows_.resize(static_cast<size_t>(classOf(highest) - firstClass_ + 1));
    steppRow_.resize(kSpan);
    for (size_t m = 0; m < kSpan; ++m)
      steppRow_[m] = static_cast<int32_t>(classOf(kLowest + static_cast<int64_t>(m)) - firstClass_);
  }
}

// Divides the bin's centre by the class width, rounding down for negatives too. With classes of
// 50, centre -10 gives -(59 / 50) = -1, where plain division would give 0 and mix two classes.
int64_t EventTally::classOf(int64_t hundredths) const {
  const int64_t c = binOf(hundredths) * shape_.dm;
  const int64_t w = shape_.steppWidth;
  return c >= 0 ? c / w : -((-c + w - 1) / w);
}

// The reference holds only until the years next grow. A first year of 2000 sets up 1936 to 2063;
// adding 1900 then moves the start to 1772, 128 years before it.
EventTally::YearCount& EventTally::yearSlowly(int year) {
  // The years held grow to take in `year`, with room for as many again on that side.
  const int64_t y = year;
  if (years_.empty()) {
    firstYear_ = y - 64;
    years_.resize(128);
  } else {
    const int64_t last = firstYear_ + static_cast<int64_t>(years_.size()) - 1;
    const int64_t more = static_cast<int64_t>(years_.size());
    if (y < firstYear_) {
      const int64_t first = y - more;
      years_.insert(years_.begin(), static_cast<size_t>(firstYear_ - first), YearCount());
      firstYear_ = first;
    } else if (y > last) {
      years_.resize(static_cast<size_t>(y + more - firstYear_ + 1));
    }
  }
  return years_[static_cast<size_t>(y - firstYear_)];
}

void EventTally::addWindow(std::vector<int64_t>& row, size_t window, int64_t count) {
  if (window >= row.size()) row.resize(window + 1, 0);
  row[window] += count;
}

void EventTally::addSlowly(int year, int32_t hundredths, int64_t count) {
  const size_t m = static_cast<size_t>(static_cast<int64_t>(hundredths) - kLowest);
  // A magnitude below kLowest wraps to a huge index, so this one test catches both sides. Outliers
  // skip the counts further down; completeCounts() and steppCounts() work theirs out on reading.
  if (m >= kSpan) {
    outliers_[{year, hundredths}] += count;
    return;
  }
  magnitudes_[m] += count;
  if (shape_.completeness && completeBin_[m] >= 0 && year >= completeYear_[m] && year <= shape_.endYear)
    complete_[static_cast<size_t>(completeBin_[m])] += count;
  // Later years must be kept out: with windows of 10 years, the year after the end gives -1 / 10,
  // which truncates to 0 and would land in the newest window.
  if (shape_.stepp && year <= shape_.endYear)
    addWindow(steppRows_[static_cast<size_t>(steppRow_[m])], static_cast<size_t>((shape_.endYear - year) / shape_.steppWindow),
              count);
}

void EventTally::merge(const EventTally& other) {
  other.forEachYear([&](int year, int64_t count, int32_t largest) {
    if (count == 0) return;
    YearCount& at = year - firstYear_ >= 0 && static_cast<size_t>(year - firstYear_) < years_.size()
                        ? years_[static_cast<size_t>(year - firstYear_)]
                        : yearSlowly(year);
    at.count += count;
    at.largest = std::max(at.largest, largest);
  });
  for (size_t m = 0; m < kSpan; ++m) magnitudes_[m] += other.magnitudes_[m];
  for (const auto& [key, count] : other.outliers_) outliers_[key] += count;
  partialDates_ += other.partialDates_;
  for (size_t k = 0; k < complete_.size(); ++k) complete_[k] += other.complete_[k];
  // A row reaches only to its oldest window with events, so the two may differ in length and
  // addWindow() extends where needed.
  for (size_t c = 0; c < steppRows_.size(); ++c)
    for (size_t j = 0; j < other.steppRows_[c].size(); ++j) addWindow(steppRows_[c], j, other.steppRows_[c][j]);
}

int64_t EventTally::events() const {
  int64_t n = 0;
  for (const YearCount& y : years_) n += y.count;
  return n;
}

// Each event with a magnitude is counted once by year and once in either the array or the map, so
// the remainder has none.
int64_t EventTally::withoutMagnitude() const {
  int64_t n = events();
  for (const int64_t c : magnitudes_) n -= c;
  for (const auto& [key, count] : outliers_) n -= count;
  return n;
}

Fmd EventTally::fmd(int32_t dm) const {
  // The magnitudes of the array and the others, in order, as counts per hundredth.
  std::map<int32_t, int64_t> above, below;
  for (const auto& [key, count] : outliers_) (key.second < kLowest ? below : above)[key.second] += count;
  const int32_t first = below.empty() ? static_cast<int32_t>(kLowest) : below.begin()->first;
  const int32_t last = above.empty() ? static_cast<int32_t>(kLowest + static_cast<int64_t>(kSpan) - 1) : above.rbegin()->first;
  // Without outliers the array serves as it stands. Otherwise one unbroken run is built out to
  // them: a single outlier of 2500 gives 3501 entries, from -1000 up.
  if (below.empty() && above.empty()) return fmdFromHundredths(first, magnitudes_, dm);
  std::vector<int64_t> perHundredth(static_cast<size_t>(static_cast<int64_t>(last) - first + 1), 0);
  for (size_t m = 0; m < kSpan; ++m)
    perHundredth[static_cast<size_t>(kLowest + static_cast<int64_t>(m) - first)] = magnitudes_[m];
  for (const auto* side : {&below, &above})
    for (const auto& [h, count] : *side) perHundredth[static_cast<size_t>(static_cast<int64_t>(h) - first)] += count;
  return fmdFromHundredths(first, perHundredth, dm);
}

std::vector<int64_t> EventTally::completeCounts(int64_t firstBin, int64_t lastBin) const {
  std::vector<int64_t> counts(static_cast<size_t>(std::max<int64_t>(0, lastBin - firstBin + 1)), 0);
  if (!shape_.completeness) return counts;
  for (size_t i = 0; i < complete_.size(); ++i) {
    const int64_t k = firstComplete_ + static_cast<int64_t>(i);
    if (k >= firstBin && k <= lastBin) counts[static_cast<size_t>(k - firstBin)] += complete_[i];
  }
  for (const auto& [key, count] : outliers_) {
    const int64_t k = binOf(key.second);
    if (k < firstBin || k > lastBin) continue;
    const int from = completeFrom(*shape_.completeness, k * shape_.dm).value_or(shape_.endYear + 1);
    if (key.first >= from && key.first <= shape_.endYear) counts[static_cast<size_t>(k - firstBin)] += count;
  }
  return counts;
}

std::map<int64_t, std::vector<int64_t>> EventTally::steppCounts() const {
  std::map<int64_t, std::vector<int64_t>> classes;
  if (!shape_.stepp) return classes;
  for (size_t c = 0; c < steppRows_.size(); ++c)
    if (!steppRows_[c].empty()) classes[firstClass_ + static_cast<int64_t>(c)] = steppRows_[c];
  // The year is tested before the class is looked up, because the lookup itself would create a
  // class that holds no event in the period.
  for (const auto& [key, count] : outliers_)
    if (key.first <= shape_.endYear)
      addWindow(classes[classOf(key.second)], static_cast<size_t>((shape_.endYear - key.first) / shape_.steppWindow), count);
  return classes;
}
