// The start-up survey of a catalogue, in one reading of the file: how its first line ends, how
// many lines precede the first event and which years the catalogue spans, from the first event
// to the last.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "catalogue/catalogue_file.h"
#include "catalogue/catalogue_header.h"
#include "catalogue/line_mode.h"
#include "catalogue/year_interval.h"

struct CatalogueSurvey {
  LineMode lineMode = LineMode::Normal;
  int64_t headerLineCount = 0;  // lines read up to and including the first event
  // From the first event's year (and its text) to the last event's year text as cut, and its
  // value; without any event, the last line's.
  YearInterval years;
  CatalogueHeader header;  // what the lines before the first event say
};

// The survey of the catalogue at `path`; empty when it cannot be opened or a read fails.
std::optional<CatalogueSurvey> surveyCatalogue(const std::string& path);

// Opens the catalogue at `path` (through `open`) for one search, in one reading of the file:
// `file` is left on the first event, to be read from there, and the survey's figures come back.
// The lines up to the first event are read as the survey reads them (the line mode is how the
// first one ends); the last event is found from the file's end, read backwards (see
// lastEventFromTail), and only where that cannot decide is the file read a second time for it.
// Empty when the catalogue cannot be opened, or a read failed (its error number in `readError`).
std::optional<CatalogueSurvey> openForSearch(CatalogueFile& file, const std::string& path, const CatalogueOpener& open,
                                             int* readError = nullptr);

// The same survey over `source` (null when the catalogue cannot be opened). When a read fails,
// empty, with the system's error number in `readError` where given.
std::optional<CatalogueSurvey> surveyCatalogue(std::unique_ptr<ByteSource> source, int* readError = nullptr);
