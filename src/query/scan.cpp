/*
 * Runs one filter, built from the criteria once, over the catalogue's lines and lets the sink end
 * the pass early.
 */
#include "query/scan.h"

#include <cstdint>

#include "catalogue/record.h"
#include "query/field_filter.h"

bool fieldMatches(const SearchCriteria& criteria, std::string_view line) { return FieldFilter(criteria)(line); }

int64_t scanCatalogue(CatalogueFile& file, const SearchCriteria& criteria, int yearFrom, int yearTo, MatchSink& sink) {
  constexpr uint32_t kCheckEvery = 1 << 16;
  const FieldFilter matches(criteria);
  int64_t matched = 0;
  uint32_t sinceCheck = 0;
  file.forEachLine([&](std::string_view line) {
    if (++sinceCheck == kCheckEvery) {
      sinceCheck = 0;
      if (!sink.keepGoing()) return false;
    }
    const int year = recordYear(line);
    // The year test comes first and drops non-events even when yearFrom is 0 or less.
    if (year <= 0 || year < yearFrom || year > yearTo || !matches(line)) return true;
    // Counted before the sink answers, so the event that stops the scan is included.
    ++matched;
    return sink.match(line);
  });
  return matched;
}
