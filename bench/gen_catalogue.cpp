// Writes a synthetic catalogue of N events, CR LF line ends, to standard output.
//
//   gen_catalogue N [SEED] > FILE
#include <cstdio>
#include <cstdlib>
#include <string>

#include "synthetic_catalogue.h"

// Checks the count, then streams the header lines and events of one SyntheticCatalogue to stdout,
// holding one event line at a time.
int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: gen_catalogue N [SEED] > FILE\n");
    return 2;
  }
  char* end = nullptr;
  const long long count = std::strtoll(argv[1], &end, 10);
  // Text without digits leaves end at its start, and "10k" leaves it on the k; 0 passes.
  if (end == argv[1] || *end != '\0' || count < 0) {
    std::fprintf(stderr, "gen_catalogue: N must be a count of events\n");
    return 2;
  }
  const unsigned long long seed = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 1;

  // Static because stdout still uses the buffer when it is flushed at exit, after main has
  // returned.
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  SyntheticCatalogue catalogue(count, seed);
  for (const std::string& line : catalogue.headerLines()) std::fprintf(stdout, "%s\r\n", line.c_str());
  for (long long i = 0; i < count; ++i) {
    const std::string& line = catalogue.nextEvent();
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputs("\r\n", stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
