// The statistics as an output form: the events found are tallied by their year, magnitude and
// date precision (event_tally.h), each worker of the scan into a tally of its own, merged at the
// end; or, when declustering, gathered by each worker into its blocks as their values
// (EventPoint, 40 bytes each: time, epicentre, magnitude) and taken in file order. They are
// analysed once at the end (seismicity_report.h). The magnitude is the one the query's
// magnitude bounds read (the preferred one unless --magnitudetype says).
#pragma once

#include <memory>
#include <string_view>

#include "seismicity/event_point.h"
#include "query/event_formats.h"
#include "query/query.h"

// The values of an event line that declustering needs: its year, whether its day is known, the
// magnitude of `type` in hundredths, its date at the middle of the period it covers and the
// epicentre where both coordinates are known and on the globe.
EventPoint eventPoint(std::string_view line, MagnitudeType type);

// The years the statistics' rates are over: the query's time bounds within the catalogue's
// years (`years`: the year interval or the catalogue's span).
SearchPeriod searchPeriod(const Query& query, const YearInterval& years);

std::unique_ptr<EventFormat> makeStatisticsFormat(const Query& query, const FormatContext& context);
