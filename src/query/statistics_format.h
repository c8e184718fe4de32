// The statistics as an output form: the events found are gathered by each worker of the scan
// into its blocks and taken in file order, as tallies of their year, magnitude and date
// precision or, when declustering, as their values (EventPoint, 40 bytes each: time, epicentre,
// magnitude), and analysed once at the end (seismicity_report.h). The magnitude is
// the one the query's magnitude bounds read (the preferred one unless --magnitudetype says).
#pragma once

#include <memory>
#include <string_view>

#include "seismicity/event_point.h"
#include "query/event_formats.h"
#include "query/query.h"

// The values of an event line: its year, whether its day is known, the magnitude of `type` in
// hundredths, and with `placed` its date at the middle of the period it covers and the
// epicentre where both coordinates are known and on the globe (what declustering needs).
EventPoint eventPoint(std::string_view line, MagnitudeType type, bool placed = true);

// The years the statistics' rates are over: the query's time bounds within the catalogue's
// years (`years`: the year interval or the catalogue's span).
SearchPeriod searchPeriod(const Query& query, const YearInterval& years);

std::unique_ptr<EventFormat> makeStatisticsFormat(const Query& query, const FormatContext& context);
