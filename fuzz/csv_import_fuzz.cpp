// The CSV reader and the whole import on any text; the catalogue an import builds is read back
// through the catalogue reader and the survey, as the program would read it.
//
// Input: the comma-separated text. Its first byte also chooses the source file's name, so that
// the header lines of a known release and of an unknown one are both built.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue_file.h"
#include "catalogue/survey.h"
#include "support/memory_source.h"
#include "catalogue/record.h"
#include "fuzz_check.h"
#include "ntimport/catalogue_import.h"
#include "ntimport/csv_reader.h"

namespace {

size_t lineCount(std::string_view text) {
  size_t lines = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') ++lines;
    else if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) ++lines;
  }
  return lines;
}

void checkReader(std::string_view text) {
  CsvReader reader(text);
  std::vector<std::string> fields;
  size_t records = 0;
  size_t previousLine = 0;
  const size_t lines = lineCount(text);
  while (reader.next(fields)) {
    FUZZ_CHECK(++records <= text.size());  // every record takes at least one byte
    FUZZ_CHECK(!fields.empty());
    FUZZ_CHECK(reader.recordLine() > previousLine && reader.recordLine() <= lines);
    previousLine = reader.recordLine();
  }
  if (reader.failed()) {
    FUZZ_CHECK(reader.error().line >= 1 && reader.error().line <= lines);
    FUZZ_CHECK(!reader.error().message.empty());
  }
  FUZZ_CHECK(!reader.next(fields));  // the end, or the error, stays
}

void checkImport(std::string_view text, const CatalogueSource& source) {
  const ImportResult result = importCatalogue(text, source);
  if (result.error) {
    FUZZ_CHECK(result.catalogue.empty());
    FUZZ_CHECK(result.error->line >= 1 && result.error->line <= lineCount(text));
    return;
  }
  FUZZ_CHECK(result.stats.events > 0);
  const std::string& catalogue = result.catalogue;
  FUZZ_CHECK(catalogue.size() >= 2 && catalogue.compare(catalogue.size() - 2, 2, "\r\n") == 0);

  // Every line ends CR LF and holds no other CR, LF or Ctrl-Z; header lines are not events,
  // event lines are exactly 134 characters with a year above 0; their number is the count.
  CatalogueFile file;
  file.openSource(std::make_unique<MemorySource>(catalogue));
  int64_t events = 0;
  bool inHeader = true;
  size_t bytes = 0;
  while (!file.atEnd()) {
    const std::string_view line = file.readLine();
    bytes += line.size() + 2;
    FUZZ_CHECK(line.find_first_of(std::string_view("\r\n\x1a", 3)) == std::string_view::npos);
    if (recordYear(line) > 0) {
      inHeader = false;
      ++events;
      FUZZ_CHECK(line.size() == kEventLineWidth);
    } else {
      FUZZ_CHECK(inHeader);
      FUZZ_CHECK(line.size() <= kMaxLine);
    }
  }
  FUZZ_CHECK(bytes == catalogue.size());
  FUZZ_CHECK(events == result.stats.events);

  const std::optional<CatalogueSurvey> survey = surveyCatalogue(std::make_unique<MemorySource>(catalogue));
  FUZZ_CHECK(survey.has_value());
  const CatalogueSurvey& surveyed = *survey;
  FUZZ_CHECK(surveyed.lineMode == LineMode::Normal);
  FUZZ_CHECK(surveyed.headerLineCount == static_cast<int64_t>(headerLines(source).size()) + 1);
  FUZZ_CHECK(surveyed.yearFrom > 0 && surveyed.yearTo > 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkReader(text);
  const bool known = size > 0 && (data[0] & 1) != 0;
  const CatalogueSource source = known ? CatalogueSource{"CPTI15_v4.0.csv", "4.0"} : CatalogueSource{"x\xE8.csv", ""};
  checkImport(text, source);
  return 0;
}
