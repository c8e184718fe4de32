#include "batch/ntsearch_tool.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "batch/block_output.h"
#include "batch/event_sinks.h"
#include "batch/search_options.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/record.h"
#include "program_state.h"
#include "query/criteria.h"
#include "query/report_writer.h"
#include "query/scan.h"
#include "shell/console.h"
#include "shell/printer.h"

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Why `path` cannot be read as a catalogue, in the system's words where it has them.
std::string whyNotOpened(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return "cannot be read";
}

int cannotOpen(const std::string& path, std::string& errors) {
  errors += "ntsearch: cannot open the catalogue \"" + path + "\": " + whyNotOpened(path) + "\n";
  return kFailed;
}

// The program state as the menu leaves it just before it calls the search.
void setUpSearch(const SearchRequest& request, ProgramState& state) {
  if (request.yearsGiven) {
    // The interval dialogue: the texts as typed, their values as parseInteger reads them.
    state.yearFromText = request.yearFromText;
    state.yearToText = request.yearToText;
    state.yearFrom = parseInteger(state.yearFromText);
    state.yearTo = parseInteger(state.yearToText);
  }
  state.selectedParameter = request.parameter;
  state.value1 = request.wholeInterval ? state.yearFromText : request.value1;
  state.value2 = request.wholeInterval ? state.yearToText : request.value2;
  state.linesOnPage = 0;
  state.eventCount = 0;
  state.toPrinter = request.format == OutputFormat::Report;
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

// The search printed, exactly as the menu prints it: the printer writes to `outFd` itself. The
// console is there for the writer's colours and its Ctrl-C checks; nothing on it is ever shown.
int printReport(ProgramState& state, const SearchCriteria& criteria, CatalogueFile& file, int outFd, std::string& errors) {
  ScriptedKeys keys("\r");  // the key the writer waits for after telling of a printer failure
  Console console(keys);
  PrinterDevice printer = PrinterDevice::onDescriptor(outFd);
  ReportWriter report(state, console, printer);
  report.writePageHeader(criteria.title);
  ReportSink sink(report, console, criteria.title);
  if (report.ok()) scanCatalogue(file, criteria, state.yearFrom, state.yearTo, sink);
  report.writeTotal();
  if (report.ok()) return kDone;
  return writeFailure(printer.lastErrorCode(), errors);
}

std::string eventsLeftOut(int64_t count) {
  return "ntsearch: " + std::to_string(count) + (count == 1 ? " event" : " events") + " without coordinates left out\n";
}

}  // namespace

std::string writeErrorLine(int errorNumber) {
  return std::string("ntsearch: write error: ") + std::strerror(errorNumber) + "\n";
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

  ProgramState state;
  state.cataloguePath = request.cataloguePath;
  if (!surveyCatalogue(state)) return cannotOpen(request.cataloguePath, errors);
  setUpSearch(request, state);
  const SearchCriteria criteria = prepareSearch(state);

  CatalogueFile file;
  if (!file.open(state.cataloguePath)) return cannotOpen(request.cataloguePath, errors);
  file.setLineMode(state.lineMode);
  file.setEncoding(state.encoding);
  file.skipHeader(state.headerLineCount);

  switch (request.format) {
    case OutputFormat::Count: {
      CountSink sink;
      const int64_t count = scanCatalogue(file, criteria, state.yearFrom, state.yearTo, sink);
      out.write(std::to_string(count));
      out.put('\n');
      break;
    }
    case OutputFormat::Csv: {
      CsvSink sink(out);
      scanCatalogue(file, criteria, state.yearFrom, state.yearTo, sink);
      break;
    }
    case OutputFormat::GeoJson: {
      GeoJsonSink sink(out);
      scanCatalogue(file, criteria, state.yearFrom, state.yearTo, sink);
      sink.finish();
      // Told only when the output reached its reader: flushed first, the last block included.
      if (out.flush() && sink.leftOut() > 0) errors += eventsLeftOut(sink.leftOut());
      break;
    }
    case OutputFormat::Report:
      return printReport(state, criteria, file, outFd, errors);
  }
  out.flush();
  return outputStatus(out, errors);
}
