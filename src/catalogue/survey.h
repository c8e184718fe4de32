// The start-up survey of a catalogue: which line mode the file needs, how it is encoded, how many
// lines precede the first event and which years the catalogue spans.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "catalogue/catalogue_file.h"
#include "catalogue/line_mode.h"

struct CatalogueSurvey {
  LineMode lineMode = LineMode::Normal;
  TextEncoding encoding = TextEncoding::Cp437;
  int64_t headerLineCount = 0;  // lines read up to and including the first event
  int16_t yearFrom = 0;         // the first event's year, and its text (at most 4 characters)
  std::string yearFromText;
  int16_t yearTo = 0;           // the last line's year text as cut (at most 4), and its value
  std::string yearToText;
};

// The survey of the catalogue at `path`; empty when it cannot be opened.
std::optional<CatalogueSurvey> surveyCatalogue(const std::string& path);

// The same survey over sources made by `open` (called twice: line-mode detection, then the
// survey itself). `open` returns null when the catalogue cannot be opened.
std::optional<CatalogueSurvey> surveyCatalogue(const std::function<std::unique_ptr<ByteSource>()>& open);
