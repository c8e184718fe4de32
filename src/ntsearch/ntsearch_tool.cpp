#include "ntsearch/ntsearch_tool.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <unistd.h>

#include "sys/block_output.h"
#include "query/event_sinks.h"
#include "ntsearch/search_options.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/survey.h"
#include "devices/printer.h"
#include "query/criteria.h"
#include "query/report_writer.h"
#include "query/scan.h"
#include "sys/files.h"
#include "text/text.h"

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Why `path` cannot be read as a catalogue, in the system's words where it has them.
std::string whyNotOpened(const std::string& path) {
  std::string why = "cannot be read";
  const int fd = openRegularFile(path, &why);
  if (fd >= 0) ::close(fd);
  return why;
}

int cannotOpen(const std::string& path, std::string& errors) {
  errors += "ntsearch: cannot open the catalogue \"" + path + "\": " + whyNotOpened(path) + "\n";
  return kFailed;
}

// The year interval and the criteria of the search, as the menu sets them up and prepares them.
struct PreparedSearch {
  int16_t yearFrom = 0;
  int16_t yearTo = 0;
  std::string yearFromText;
  std::string yearToText;
  SearchCriteria criteria;
};

PreparedSearch prepare(const SearchRequest& request, const CatalogueSurvey& survey) {
  PreparedSearch s;
  if (request.yearsGiven) {
    // The interval dialogue: the texts as typed, their values as parseInteger reads them.
    s.yearFromText = request.yearFromText;
    s.yearToText = request.yearToText;
    s.yearFrom = parseInteger(s.yearFromText);
    s.yearTo = parseInteger(s.yearToText);
  } else {
    s.yearFromText = survey.yearFromText;
    s.yearToText = survey.yearToText;
    s.yearFrom = survey.yearFrom;
    s.yearTo = survey.yearTo;
  }
  const std::string value1 = request.wholeInterval ? s.yearFromText : request.value1;
  const std::string value2 = request.wholeInterval ? s.yearToText : request.value2;
  s.criteria = buildCriteria(request.parameter, upperCase(value1), value2);
  return s;
}

// The end of a run whose output may have failed: a reader that went away ends it quietly.
int writeFailure(int errorNumber, std::string& errors) {
  if (errorNumber == EPIPE) return kDone;
  errors += writeErrorLine(errorNumber);
  return kFailed;
}

int outputStatus(const BlockOutput& out, std::string& errors) {
  return out.failed() ? writeFailure(out.errorNumber(), errors) : kDone;
}

// The search printed, exactly as the menu prints it: the printer writes to `outFd` itself.
int printReport(const PreparedSearch& search, CatalogueFile& file, int outFd, std::string& errors) {
  PrinterDevice printer = PrinterDevice::onDescriptor(outFd);
  ReportWriter report({true, search.criteria.layout, search.criteria.title, search.yearFromText, search.yearToText},
                      nullptr, &printer);
  report.writePageHeader();
  ReportSink sink(report, nullptr);
  if (report.ok()) scanCatalogue(file, search.criteria, search.yearFrom, search.yearTo, sink);
  report.writeTotal();
  if (report.ok()) return kDone;
  return writeFailure(printer.lastErrorCode(), errors);
}

std::string eventsLeftOut(int64_t count) {
  return "ntsearch: " + std::to_string(count) + (count == 1 ? " event" : " events") + " without coordinates left out\n";
}

}  // namespace

std::string writeErrorLine(int errorNumber) {
  return "ntsearch: write error: " + errorText(errorNumber) + "\n";
}

int runNtsearch(const std::vector<std::string_view>& args, int outFd, std::string& errors) {
  const ParsedCommandLine command = parseSearchCommandLine(args);
  BlockOutput out(outFd);
  switch (command.action) {
    case ParsedCommandLine::Action::UsageError:
      errors += "ntsearch: " + command.error + "\n";
      return kUsage;
    case ParsedCommandLine::Action::Help:
      out.write(searchUsageText());
      out.flush();
      return outputStatus(out, errors);
    case ParsedCommandLine::Action::Version:
      out.write("ntsearch " NTQUERY_VERSION "\n");
      out.flush();
      return outputStatus(out, errors);
    case ParsedCommandLine::Action::Search:
      break;
  }
  const SearchRequest& request = command.request;

  const std::optional<CatalogueSurvey> survey = surveyCatalogue(request.cataloguePath);
  if (!survey) return cannotOpen(request.cataloguePath, errors);
  const PreparedSearch search = prepare(request, *survey);
  const SearchCriteria& criteria = search.criteria;

  CatalogueFile file;
  if (!file.open(request.cataloguePath)) return cannotOpen(request.cataloguePath, errors);
  file.skipHeader(survey->headerLineCount);

  switch (request.format) {
    case OutputFormat::Count: {
      CountSink sink;
      const int64_t count = scanCatalogue(file, criteria, search.yearFrom, search.yearTo, sink);
      out.write(std::to_string(count));
      out.put('\n');
      break;
    }
    case OutputFormat::Csv: {
      CsvSink sink(out);
      scanCatalogue(file, criteria, search.yearFrom, search.yearTo, sink);
      break;
    }
    case OutputFormat::GeoJson: {
      GeoJsonSink sink(out);
      scanCatalogue(file, criteria, search.yearFrom, search.yearTo, sink);
      sink.finish();
      // Told only when the output reached its reader: flushed first, the last block included.
      if (out.flush() && sink.leftOut() > 0) errors += eventsLeftOut(sink.leftOut());
      break;
    }
    case OutputFormat::Report:
      return printReport(search, file, outFd, errors);
  }
  out.flush();
  return outputStatus(out, errors);
}
