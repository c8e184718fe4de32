// The report of a search: page headers, one line per event, page breaks and the closing total,
// on the console screen (colours, a pause at every page) or on the printer (form feeds).
// The program state chooses the sink (toPrinter) and the layout (selectedParameter: 0 for the
// standard layout, a parameter number for the extra column of that parameter); both are read at
// every call. The writer advances linesOnPage and eventCount; the caller resets them before a
// report. Use one writer per report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "program_state.h"
#include "query/report_line.h"
#include "query/scan.h"

class Console;
class PrinterDevice;

class ReportWriter {
 public:
  // Events on a page before the next one breaks it: a screen page holds 21, a printed page 59.
  static constexpr int kScreenPageLimit = 20;
  static constexpr int kPrinterPageLimit = 58;

  ReportWriter(ProgramState& state, Console& console, PrinterDevice& printer);

  // The heading text (title, " negli anni " and the year interval, cut at 255), an empty line
  // and the column heading. On the screen: a cleared screen, the heading centred on column 40 in
  // white, the event lines to follow in yellow.
  void writePageHeader(std::string_view title);

  // One event that passed the search's tests: counts it and writes its line, the value cell of
  // the extra column in white on the screen.
  void writeRecord(std::string_view line);

  // Called after every catalogue line examined, written or not: breaks the page when it is
  // full (on the screen with "Premi un tasto..." and a key), and notices a Ctrl-C now and then
  // (throws BreakRequested, see Console::checkBreak).
  void endOfRecord(std::string_view title);

  // "* TOTALE EVENTI: " and the count, then a form feed on the printer or "Premi un tasto..." and
  // a key on the screen. When the printer failed during the report, the screen shows why and
  // waits for a key instead, and the printer's error is cleared so that the next report tries
  // again.
  void writeTotal();

  // False once the printer failed during this report: nothing more is printed, and the search
  // may stop its scan.
  bool ok() const { return !printerFailed_; }

 private:
  int layout() const;
  void print(bool written);  // notes a failed printer write
  void showPrinterFailure();

  ProgramState& state_;
  Console& console_;
  PrinterDevice& printer_;
  ReportLine line_;
  std::string header_;
  bool printerFailed_ = false;
  bool headerPassed_ = false;  // the first printed page header has been passed to the printer
  uint32_t linesSinceBreakCheck_ = 0;
};

// The report writer as the scan's sink: each event becomes a report line and the page check
// follows it. A printer that fails stops the scan; a long scan looks for a Ctrl-C now and then.
class ReportSink final : public MatchSink {
 public:
  ReportSink(ReportWriter& report, Console& console, const std::string& title)
      : report_(report), console_(console), title_(title) {}
  bool match(std::string_view line) override;
  bool keepGoing() override;

 private:
  ReportWriter& report_;
  Console& console_;
  const std::string& title_;
};
