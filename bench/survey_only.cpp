// Runs the start-up survey alone on a catalogue, for timing it, and prints what it found on one
// line, in the order search_only takes it:
//
//   survey_only FILE   ->   HEADER_LINES YEAR_FROM YEAR_TO normal|lf
#include <cstdio>
#include <optional>

#include "catalogue/survey.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: survey_only FILE\n");
    return 2;
  }
  const std::optional<CatalogueSurvey> survey = surveyCatalogue(argv[1]);
  if (!survey) {
    std::fprintf(stderr, "survey_only: %s cannot be opened\n", argv[1]);
    return 1;
  }
  std::printf("%lld %d %d %s\n", static_cast<long long>(survey->headerLineCount), survey->years.yearFrom, survey->years.yearTo,
              survey->lineMode == LineMode::Normal ? "normal" : "lf");
  return 0;
}
