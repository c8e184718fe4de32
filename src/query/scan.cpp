#include "query/scan.h"

#include "catalogue/record.h"

bool fieldMatches(const SearchCriteria& criteria, std::string_view line) {
  const std::string_view f = fieldText(line, criteria.searchParameter);
  if (criteria.kind == ParameterKind::Text) return !criteria.text.empty() && f.find(criteria.text) != std::string_view::npos;
  // Blanks removed without allocating: a field is at most 22 characters.
  char digits[kWidestField];
  size_t n = 0;
  for (const char c : f)
    if (c != ' ') digits[n++] = c;
  const double v = parseDecimal(std::string_view(digits, n));
  return criteria.low <= v && v <= criteria.high;
}

int64_t scanCatalogue(CatalogueFile& file, const SearchCriteria& criteria, int yearFrom, int yearTo, MatchSink& sink) {
  constexpr uint32_t kCheckEvery = 1 << 16;
  int64_t matched = 0;
  uint32_t sinceCheck = 0;
  while (!file.atEnd()) {
    const std::string_view line = file.readLine();
    if (++sinceCheck == kCheckEvery) {
      sinceCheck = 0;
      if (!sink.keepGoing()) break;
    }
    const int year = recordYear(line);
    if (year <= 0 || year < yearFrom || year > yearTo) continue;
    if (!fieldMatches(criteria, line)) continue;
    ++matched;
    if (!sink.match(line)) break;
  }
  return matched;
}
