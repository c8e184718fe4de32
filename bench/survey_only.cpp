// Runs the start-up survey alone on a catalogue, for timing it, and prints what it found on one
// line, in the order search_only takes it:
//
//   survey_only FILE   ->   HEADER_LINES YEAR_FROM YEAR_TO normal|lf cp437|utf8
#include <cstdio>

#include "catalogue/catalogue_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: survey_only FILE\n");
    return 2;
  }
  ProgramState state;
  state.cataloguePath = argv[1];
  if (!surveyCatalogue(state)) {
    std::fprintf(stderr, "survey_only: %s cannot be opened\n", argv[1]);
    return 1;
  }
  std::printf("%lld %d %d %s %s\n", static_cast<long long>(state.headerLineCount), state.yearFrom, state.yearTo,
              state.lineMode == LineMode::Normal ? "normal" : "lf",
              state.encoding == TextEncoding::Utf8 ? "utf8" : "cp437");
  return 0;
}
