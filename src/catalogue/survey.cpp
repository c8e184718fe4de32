// The start-up survey: line mode, encoding, header lines and the span of years, in one pass.
//
// The encoding is only known once every byte has been read, so the survey follows both readings
// at once: line ends are the same bytes in both, and only the first 14 characters of a line
// (its year) are needed, so each line costs a year test and a copy of its first bytes.
#include <cstring>

#include "catalogue/survey.h"
#include "text/cp437.h"
#include "catalogue/record.h"

namespace {

// Enough raw bytes for the first 14 characters of a UTF-8 line.
constexpr size_t kPrefix = 14 * 4;

struct Prefix {
  char bytes[kPrefix];
  size_t size = 0;
  void assign(std::string_view line) {
    // A copy of fixed size for the usual full-width line: a few moves, no call.
    if (line.size() >= kPrefix) {
      size = kPrefix;
      std::memcpy(bytes, line.data(), kPrefix);
      return;
    }
    size = line.size();
    std::memcpy(bytes, line.data(), size);
  }
  std::string_view view() const { return {bytes, size}; }
};

// The first characters of a line as the program will read it in `encoding`.
std::string asRead(std::string_view raw, TextEncoding encoding) {
  if (encoding == TextEncoding::Cp437) return std::string(raw);
  return utf8ToCp437(raw);
}

bool asciiPrefix(std::string_view line) {
  const size_t n = line.size() < 14 ? line.size() : 14;
  for (size_t i = 0; i < n; ++i)
    if (static_cast<uint8_t>(line[i]) >= 0x80) return false;
  return true;
}

// How the scan for the first data line ended, for one reading.
struct FirstEvent {
  int64_t lines = 0;  // lines read up to and including it
  int16_t year = 0;
  bool found = false;
};

}  // namespace

std::optional<CatalogueSurvey> surveyCatalogue(const std::string& path) {
  return surveyCatalogue([&path] { return openFileSource(path); });
}

std::optional<CatalogueSurvey> surveyCatalogue(const std::function<std::unique_ptr<ByteSource>()>& open) {
  std::unique_ptr<ByteSource> first = open();
  if (!first) return std::nullopt;
  const LineMode mode = detectLineMode(*first);
  first.reset();

  std::unique_ptr<ByteSource> source = open();
  if (!source) return std::nullopt;
  CatalogueFile file;
  file.openSource(std::move(source));
  file.setLineMode(mode);
  file.watchEncoding();

  FirstEvent cp437;
  FirstEvent utf8;
  Prefix lastNonEmpty;  // the last line that holds a character
  Prefix lastRead;      // the last line read at all
  int64_t lines = 0;
  // Up to the first event in both readings, every line is looked at; from there on only the
  // last line that holds a character matters, and the reader finds it block by block.
  do {
    const std::string_view line = file.readLine();
    ++lines;
    lastRead.assign(line);
    if (!line.empty()) lastNonEmpty.assign(line);
    if (!cp437.found) {
      cp437 = {lines, recordYear(line), false};
      cp437.found = cp437.year > 0;
    }
    if (!utf8.found) {
      const int16_t year = asciiPrefix(line) ? recordYear(line) : recordYear(utf8ToCp437(lastRead.view()));
      utf8 = {lines, year, year > 0};
    }
  } while ((!cp437.found || !utf8.found) && !file.atEnd());
  const std::string_view lastLine = file.lastNonEmptyLine(kPrefix);
  if (!lastLine.empty()) lastNonEmpty.assign(lastLine);

  const TextEncoding encoding = file.watchedEncoding();
  const FirstEvent& event = encoding == TextEncoding::Utf8 ? utf8 : cp437;
  // Without any event the first-event scan ran to the end: its last line is the last line read.
  const std::string last = asRead((event.found ? lastNonEmpty : lastRead).view(), encoding);

  CatalogueSurvey survey;
  survey.lineMode = mode;
  survey.encoding = encoding;
  survey.headerLineCount = event.lines;
  survey.yearFrom = event.year;
  survey.yearFromText = std::string(cutText(std::to_string(event.year), 4));
  survey.yearToText = last.size() > 10 ? std::string(cutText(std::string_view(last).substr(10), 4)) : std::string();
  survey.yearTo = parseInteger(survey.yearToText);
  return survey;
}
