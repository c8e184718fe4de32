// The CSV reader and the whole import on any text; the catalogue an import builds is read back
// through the catalogue reader and the survey, as the program would read it.
//
// Input: the comma-separated text. Its first byte also chooses the source file's name, so that
// the header lines of a known release and of an unknown one are both built, and the blocks and
// record limit of a second, streamed reading that must agree with the first.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue_file.h"
#include "catalogue/survey.h"
#include "support/csv_import.h"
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

// The records of `text` read whole, and read from blocks of `blockSize` bytes with a record
// limit of `limit` bytes, must be the same up to where the limit stops the second reading.
void checkReader(std::string_view text, size_t blockSize, size_t limit) {
  MemorySource whole{std::string(text)};
  CsvReader reader(whole);
  MemorySource blocks(std::string(text), {blockSize});
  CsvReader small(blocks, limit);
  size_t records = 0;
  size_t previousLine = 0;
  const size_t lines = lineCount(text);
  bool smallStopped = false;
  while (reader.next()) {
    FUZZ_CHECK(++records <= text.size());  // every record takes at least one byte
    FUZZ_CHECK(!reader.record().empty());
    FUZZ_CHECK(reader.recordLine() > previousLine && reader.recordLine() <= lines);
    previousLine = reader.recordLine();
    if (smallStopped) continue;
    if (!small.next()) {
      FUZZ_CHECK(small.failed() && small.error().kind == CsvError::Kind::TooLong);
      FUZZ_CHECK(small.error().line == reader.recordLine());
      smallStopped = true;
      continue;
    }
    FUZZ_CHECK(small.record().strings() == reader.record().strings());
    FUZZ_CHECK(small.recordLine() == reader.recordLine());
  }
  if (reader.failed()) {
    FUZZ_CHECK(reader.error().line >= 1 && reader.error().line <= lines);
    FUZZ_CHECK(!reader.error().message.empty());
    FUZZ_CHECK(reader.error().kind == CsvError::Kind::Syntax);
  }
  if (!smallStopped) {
    FUZZ_CHECK(!small.next());
    FUZZ_CHECK(small.failed() == reader.failed());
    if (small.failed() && small.error().kind != CsvError::Kind::TooLong) {
      FUZZ_CHECK(small.error().line == reader.error().line);
      FUZZ_CHECK(small.error().message == reader.error().message);
    }
  }
  FUZZ_CHECK(!reader.next());  // the end, or the error, stays
}

void checkImport(std::string_view text, const CatalogueSource& source) {
  const ImportResult result = importText(text, source);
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
  FUZZ_CHECK(surveyed.years.yearFrom > 0 && surveyed.years.yearTo > 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first byte also chooses the block size and the record limit of the streamed reading.
  const size_t blockSize = size > 0 ? 1 + (data[0] >> 4) : 1;
  const size_t limit = size > 0 ? 8 + (data[0] & 0x0F) * 16 : 8;
  checkReader(text, blockSize, limit);
  const bool known = size > 0 && (data[0] & 1) != 0;
  const CatalogueSource source = known ? CatalogueSource{"CPTI15_v4.0.csv", "4.0"} : CatalogueSource{"x\xE8.csv", ""};
  checkImport(text, source);
  return 0;
}
