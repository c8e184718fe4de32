// The start-up survey of a catalogue, in one reading of the file: how its first line ends, how
// many lines precede the first event and which years the catalogue spans, from the first event
// to the last.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "catalogue/catalogue_file.h"
#include "catalogue/line_mode.h"

struct CatalogueSurvey {
  LineMode lineMode = LineMode::Normal;
  int64_t headerLineCount = 0;  // lines read up to and including the first event
  int16_t yearFrom = 0;         // the first event's year, and its text (at most 4 characters)
  std::string yearFromText;
  int16_t yearTo = 0;           // the last event's year text as cut (at most 4), and its value;
                                // without any event, the last line's
  std::string yearToText;
};

// The survey of the catalogue at `path`; empty when it cannot be opened or a read fails.
std::optional<CatalogueSurvey> surveyCatalogue(const std::string& path);

// The same survey over `source` (null when the catalogue cannot be opened). When a read fails,
// empty, with the system's error number in `readError` where given.
std::optional<CatalogueSurvey> surveyCatalogue(std::unique_ptr<ByteSource> source, int* readError = nullptr);
