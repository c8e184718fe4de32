// One pass over the catalogue: every event that passes the field test and the year test goes to
// a sink. The scan allocates nothing per line and converts only the field it tests and the year.
#pragma once

#include <cstdint>
#include <string_view>

#include "catalogue/catalogue_file.h"
#include "query/criteria.h"

class MatchSink {
 public:
  virtual ~MatchSink() = default;
  // One event that passed both tests; false stops the scan (the printer failed, say).
  virtual bool match(std::string_view line) = 0;
  // Called now and then during long stretches without matches; false stops the scan.
  virtual bool keepGoing() { return true; }
};

// True when the field of `line` tested by `criteria` matches.
bool fieldMatches(const SearchCriteria& criteria, std::string_view line);

// Reads `file`, already past its header lines, to its end. Only events (year above 0) are
// written: a last line that is not an event never reaches the sink. Returns the events matched.
int64_t scanCatalogue(CatalogueFile& file, const SearchCriteria& criteria, int yearFrom, int yearTo, MatchSink& sink);
