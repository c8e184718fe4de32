// Runs one search pass alone, as the menu does once the start-up survey is behind it, and
// prints the number of events found: the cost of a search in the program, without the survey
// that the command-line tool runs first.
//
//   search_only FILE HEADER_LINES YEAR_FROM YEAR_TO normal|lf PARAMETER VALUE1 [VALUE2]
//
// The survey's figures come as survey_only prints them; the values as typed in the menu.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "catalogue/catalogue_file.h"
#include "query/criteria.h"
#include "query/scan.h"

namespace {

class Count final : public MatchSink {
 public:
  bool match(std::string_view) override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8 || argc > 9) {
    std::fprintf(stderr, "usage: search_only FILE HEADER_LINES YEAR_FROM YEAR_TO normal|lf PARAMETER VALUE1 [VALUE2]\n");
    return 2;
  }
  const int parameter = std::atoi(argv[6]);
  if (!isParameterNumber(parameter)) {
    std::fprintf(stderr, "search_only: no parameter %s\n", argv[6]);
    return 2;
  }
  CatalogueFile file;
  if (!file.open(argv[1])) {
    std::fprintf(stderr, "search_only: %s cannot be opened\n", argv[1]);
    return 1;
  }
  file.skipHeader(std::atoll(argv[2]));
  const SearchCriteria criteria = buildCriteria(parameter, upperCase(argv[7]), argc > 8 ? argv[8] : "");
  Count sink;
  const int64_t found = scanCatalogue(file, criteria, std::atoi(argv[3]), std::atoi(argv[4]), sink);
  std::printf("%lld\n", static_cast<long long>(found));
  return 0;
}
