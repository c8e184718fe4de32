// Runs the start-up survey alone on a catalogue and prints what it found, for timing it.
//
//   survey_only FILE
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
  std::printf("header lines %lld, years %s-%s, %s, %s\n", static_cast<long long>(state.headerLineCount),
              state.yearFromText.c_str(), state.yearToText.c_str(),
              state.lineMode == LineMode::Normal ? "CR line ends" : "LF line ends",
              state.encoding == TextEncoding::Utf8 ? "UTF-8" : "code page 437");
  return 0;
}
