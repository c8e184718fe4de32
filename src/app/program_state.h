// The program-wide state: one instance lives for the whole run, owned by the entry point.
// Every text here is a code page 437 byte string with the maximum length given beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "catalogue/survey.h"
#include "catalogue/year_interval.h"

// The year interval of every search (yearFrom, yearTo, yearFromText, yearToText) is the state's
// own YearInterval, years().
struct ProgramState : YearInterval {
  YearInterval& years() { return *this; }
  const YearInterval& years() const { return *this; }

  // The values typed for a search, at most 255 characters each.
  std::string value1;
  std::string value2;

  // On entry to a search, 0 lets the user choose the parameter; after the search's layout
  // step, 0 means the standard layout and 1..27 the extra column of that parameter.
  int selectedParameter = 0;

  int linesOnPage = 0;          // events written since the last page header
  int64_t eventCount = 0;       // events written in the current search; never wraps
  int64_t headerLineCount = 0;  // lines read up to and including the first data line
  bool toPrinter = false;
  LineMode lineMode = LineMode::Normal;
  char menuChoice = 0;

  std::string cataloguePath;                       // as given on the command line (a path, not a CP437 text)
  CatalogueOpener openCatalogue = openFileSource;  // how each search opens it
};

// The start-up survey's findings as the program keeps them: the line mode, the header line count
// and the interval of every search.
inline void adoptSurvey(ProgramState& state, const CatalogueSurvey& survey) {
  state.lineMode = survey.lineMode;
  state.headerLineCount = survey.headerLineCount;
  state.years() = survey.years;
}

// The survey of state.cataloguePath, adopted into `state`. False, with `state` unchanged, when the
// catalogue cannot be opened.
inline bool surveyInto(ProgramState& state) {
  const std::optional<CatalogueSurvey> survey = surveyCatalogue(state.cataloguePath);
  if (survey) adoptSurvey(state, *survey);
  return survey.has_value();
}
