// The start-up survey: line mode, header lines and the span of years, in one reading.
//
// The lines are read one by one up to the first event; from there on only the last event
// matters, and the reader finds it block by block from each block's end.
#include "catalogue/survey.h"

#include "catalogue/record.h"

std::optional<CatalogueSurvey> surveyCatalogue(const std::string& path) { return surveyCatalogue(openFileSource(path)); }

namespace {

// The figures of a survey from the first event's year, the lines up to it, and the first 14
// characters of the last event (or without one of the last line).
CatalogueSurvey figures(const CatalogueFile& file, int64_t lines, int16_t yearFrom, const std::string& last,
                        const CatalogueHeader& header) {
  CatalogueSurvey survey;
  survey.header = header;
  survey.lineMode = file.firstLineMode();
  survey.headerLineCount = lines;
  // The first year as read, its text cut; the last year's text as cut, and its value.
  survey.years.yearFrom = yearFrom;
  survey.years.yearFromText = std::string(cutText(std::to_string(yearFrom), YearInterval::kTextLength));
  survey.years.yearToText = last.size() > 10 ? last.substr(10, YearInterval::kTextLength) : std::string();
  survey.years.yearTo = parseInteger(survey.years.yearToText);
  return survey;
}

// Reads lines up to the first event: their number and the event's year (the last line's when
// there is none); `last` keeps the first 14 characters of the last line read, and `header` what
// the lines before the event say.
int64_t readToFirstEvent(CatalogueFile& file, int16_t& year, std::string& last, CatalogueHeader& header,
                         std::string_view* event = nullptr) {
  int64_t lines = 0;
  do {
    const std::string_view line = file.readLine();
    ++lines;
    year = recordYear(line);
    if (year <= 0) header.read(line);
    last.assign(cutText(line, 14));
    if (event) *event = line;
  } while (year <= 0 && !file.atEnd());
  return lines;
}

bool failed(const CatalogueFile& file, int* readError) {
  if (file.readError() == 0) return false;
  if (readError) *readError = file.readError();
  return true;
}

}  // namespace

std::optional<CatalogueSurvey> surveyCatalogue(std::unique_ptr<ByteSource> source, int* readError) {
  if (!source) return std::nullopt;
  CatalogueFile file;
  file.openSource(std::move(source));
  int16_t yearFrom = 0;
  std::string last;
  CatalogueHeader header;
  const int64_t lines = readToFirstEvent(file, yearFrom, last, header);
  if (yearFrom > 0) {
    const std::string_view lastEvent = file.lastEventLine();
    if (!lastEvent.empty()) last.assign(cutText(lastEvent, 14));
  }
  if (failed(file, readError)) return std::nullopt;
  return figures(file, lines, yearFrom, last, header);
}

std::optional<CatalogueSurvey> openForSearch(CatalogueFile& file, const std::string& path, const CatalogueOpener& open,
                                             int* readError) {
  if (!file.open(path, open)) return std::nullopt;
  int16_t yearFrom = 0;
  std::string last;
  std::string_view event;
  CatalogueHeader header;
  const int64_t lines = readToFirstEvent(file, yearFrom, last, header, &event);
  if (failed(file, readError)) return std::nullopt;
  if (yearFrom <= 0) return figures(file, lines, yearFrom, last, header);  // read to the end: no event
  file.unreadLine(event);

  std::string lastEvent;
  int tailError = 0;
  const TailEnd tail = lastEventFromTail(*file.source(), lastEvent, tailError);
  if (tailError != 0) {
    if (readError) *readError = tailError;
    return std::nullopt;
  }
  if (tail == TailEnd::Undecided) {
    // Read again from the start, through the same descriptor where it reads at an offset.
    CatalogueFile again;
    if (const std::optional<uint64_t> size = file.source()->size()) again.openSource(rangeOf(*file.source(), 0, *size));
    else if (!again.open(path, open)) return std::nullopt;
    lastEvent.assign(again.lastEventLine());
    if (failed(again, readError)) return std::nullopt;
  }
  if (!lastEvent.empty()) last.assign(cutText(lastEvent, 14));
  return figures(file, lines, yearFrom, last, header);
}
