// The start-up survey: line mode, header lines and the span of years, in one reading.
//
// The lines are read one by one up to the first event; from there on only the last event
// matters, and the reader finds it block by block from each block's end.
#include "catalogue/survey.h"

#include "catalogue/record.h"

std::optional<CatalogueSurvey> surveyCatalogue(const std::string& path) { return surveyCatalogue(openFileSource(path)); }

std::optional<CatalogueSurvey> surveyCatalogue(std::unique_ptr<ByteSource> source, int* readError) {
  if (!source) return std::nullopt;
  CatalogueFile file;
  file.openSource(std::move(source));

  int64_t lines = 0;
  int16_t yearFrom = 0;
  std::string last;  // the first 14 characters of the last event, or without one of the last line
  do {
    const std::string_view line = file.readLine();
    ++lines;
    yearFrom = recordYear(line);
    last.assign(cutText(line, 14));
  } while (yearFrom <= 0 && !file.atEnd());
  if (yearFrom > 0) {
    const std::string_view lastEvent = file.lastEventLine();
    if (!lastEvent.empty()) last.assign(cutText(lastEvent, 14));
  }
  if (file.readError() != 0) {
    if (readError) *readError = file.readError();
    return std::nullopt;
  }

  CatalogueSurvey survey;
  survey.lineMode = file.firstLineMode();
  survey.headerLineCount = lines;
  survey.yearFrom = yearFrom;
  survey.yearFromText = std::string(cutText(std::to_string(yearFrom), 4));
  survey.yearToText = last.size() > 10 ? last.substr(10, 4) : std::string();
  survey.yearTo = parseInteger(survey.yearToText);
  return survey;
}
