// The report of a search: page headers, one line per event, page breaks and the closing total,
// on the console screen (colours, a pause at every page) or on the printer (form feeds).
// The writer is built from its setup (where the report goes, its layout, its title and the year
// interval) and counts its own events and lines. Use one writer per report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/year_interval.h"
#include "query/report_line.h"
#include "query/scan.h"

class Console;
class PrinterDevice;

struct ReportSetup {
  bool toPrinter = false;
  int layout = 0;      // the parameter of the extra column (1..27); anything else is the standard layout
  std::string title;   // at most 255 characters
  YearInterval years;  // its texts stand in the heading
};

class ReportWriter {
 public:
  // A report on the screen needs the console; a printed one needs the printer, and the console
  // only to look for a Ctrl-C now and then and to tell of a printer failure. Without a console a
  // printed report does neither: its caller tells why the printer failed (printerError()).
  ReportWriter(ReportSetup setup, Console* console, PrinterDevice* printer);
  // A printout begun and not ended (Ctrl-C, an error) is abandoned (PrinterDevice::abandon).
  ~ReportWriter();
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  // The heading text (title, " negli anni " and the year interval, cut at 255), an empty line
  // and the column heading. On the screen: a cleared screen, the heading centred on column 40 in
  // white, the event lines to follow in yellow.
  void writePageHeader();

  // One event that passed the search's tests: counts it and writes its line, the value cell of
  // the extra column in white on the screen.
  void writeRecord(std::string_view line);

  // Called after every catalogue line examined, written or not: breaks the page when it is
  // full (on the screen with "Premi un tasto..." and a key), and notices a Ctrl-C now and then
  // (throws BreakRequested, see Console::checkBreak).
  void endOfRecord();

  // "* TOTALE EVENTI: " and the count, then a form feed on the printer or "Premi un tasto..." and
  // a key on the screen. When the printer failed during the report, the screen shows why and
  // waits for a key instead, and the printer's error is cleared so that the next report tries
  // again.
  void writeTotal();

  // In place of the total when the catalogue could not be read to its end (`reason`, the
  // system's words in UTF-8): on the printer the line "Errore di lettura del catalogo: " with the
  // reason and a form feed; on the screen, for a printed report too when there is a console,
  // "Errore di lettura del catalogo:" and the reason on a cleared screen, and a key.
  void writeReadFailure(std::string_view reason);

  // False once the printer failed during this report: nothing more is printed, and the search
  // may stop its scan.
  bool ok() const { return !printerFailed_; }

  int64_t eventCount() const { return eventCount_; }  // events written; never wraps
  int linesOnPage() const { return page_.onPage(); }  // events since the last page header

 private:
  void print(bool written);  // notes a failed printer write
  void showPrinterFailure();
  // `what` and `reason` (code page 437) centred on a cleared screen, then a key.
  void showFailure(std::string_view what, std::string_view reason);

  const ReportSetup setup_;
  Console* const console_;
  PrinterDevice* const printer_;
  int64_t eventCount_ = 0;
  PageRule page_;
  ReportLine line_;
  std::string header_;
  bool printerFailed_ = false;
  bool printing_ = false;  // the printout has begun and not yet ended
  uint32_t linesSinceBreakCheck_ = 0;
};

// The report writer as the scan's sink: each event becomes a report line and the page check
// follows it. A printer that fails stops the scan; with a console, a long scan looks for a Ctrl-C
// now and then.
class ReportSink final : public MatchSink {
 public:
  ReportSink(ReportWriter& report, Console* console) : report_(report), console_(console) {}
  bool match(std::string_view line) override;
  bool keepGoing() override;

 private:
  ReportWriter& report_;
  Console* const console_;
};
