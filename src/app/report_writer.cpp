#include "app/report_writer.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <utility>

#include "catalogue/parameter_table.h"
#include "catalogue/record.h"
#include "devices/console.h"
#include "devices/printer.h"
#include "text/control_codes.h"
#include "text/cp437.h"

namespace {

constexpr std::string_view kPausePrompt = "Premi un tasto...";

// A Ctrl-C is looked for once in this many catalogue lines: often enough to stop a long printed
// report at once, seldom enough to cost nothing per line.
constexpr uint32_t kLinesPerBreakCheck = 256;

// Where the printer failure is told, on a cleared screen.
constexpr int kFailureRow = 11;
constexpr std::string_view kPrinterFailure = "Stampa interrotta: impossibile scrivere sulla stampante.";

}  // namespace

namespace {

// A layout that names no parameter is the standard one.
ReportSetup withKnownLayout(ReportSetup setup) {
  if (!isParameterNumber(setup.layout)) setup.layout = 0;
  return setup;
}

}  // namespace

ReportWriter::ReportWriter(ReportSetup setup, Console* console, PrinterDevice* printer)
    : setup_(withKnownLayout(std::move(setup))),
      console_(console),
      printer_(printer),
      page_(setup_.toPrinter ? kPrinterPageLimit : kScreenPageLimit) {
  assert(setup_.toPrinter ? printer_ != nullptr : console_ != nullptr);
}

ReportWriter::~ReportWriter() {
  // A printout left before its total (Ctrl-C, an error) ends on a whole line and a form feed.
  if (printing_) printer_->abandon();
}

void ReportWriter::print(bool written) {
  if (written) return;
  if (console_) console_->checkBreak();  // a printer that gave way to Ctrl-C: the program ends
  printerFailed_ = true;
}

void ReportWriter::writePageHeader() {
  const std::string heading = headingText(setup_.title, setup_.years.yearFromText, setup_.years.yearToText);
  const int k = setup_.layout;
  if (setup_.toPrinter) {
    if (printerFailed_) return;
    header_ = printedPageHeader(heading, k);
    // The printout starts with its first page's header, passed on at once so that a printer
    // that cannot be written stops the report there; later ones go with their page.
    const bool first = !printing_;
    if (first) {
      printing_ = true;
      print(printer_->begin());
      if (printerFailed_) return;
    }
    print(printer_->write(header_) && (!first || printer_->flush()));
    return;
  }
  console_->clearScreen();
  console_->setTextColor(role::Heading);
  console_->gotoXY(headingColumn(heading.size()), 1);
  console_->write(heading);
  console_->endLine();
  console_->endLine();
  if (k == 0) {
    console_->write(kStandardColumnHeading);
  } else {
    console_->write(kExtraColumnHeading);
    console_->setTextColor(role::Label);
    console_->write(parameterLabel(k));
  }
  console_->endLine();
  console_->setTextColor(role::EventLine);
}

void ReportWriter::writeRecord(std::string_view line) {
  if (setup_.toPrinter && printerFailed_) return;
  page_.count();
  ++eventCount_;
  const int k = setup_.layout;
  formatReportLine(line, k, line_);
  if (setup_.toPrinter) {
    line_.text.append(kPrinterLineEnd);
    print(printer_->write(line_.text.view()));
    return;
  }
  if (k == 0) {
    console_->writeLiteral(line_.text.view());
    console_->endLine();
    return;
  }
  console_->writeLiteral(line_.beforeValue());
  console_->setTextColor(role::ValueCell);
  console_->writeLiteral(line_.valueCell());
  console_->endLine();
  console_->setTextColor(role::EventLine);
}

void ReportWriter::endOfRecord() {
  if (++linesSinceBreakCheck_ >= kLinesPerBreakCheck) {
    linesSinceBreakCheck_ = 0;
    if (console_) console_->checkBreak();
  }
  if (!page_.breakDue()) return;
  if (setup_.toPrinter) {
    if (printerFailed_) return;
    // The pages of a printout go out some 64 KiB at a time, not in one write each.
    print(printer_->pageBreak());
  } else {
    console_->write(kPausePrompt);
    console_->readKey();
  }
  writePageHeader();
  page_.newPage();
}

void ReportWriter::writeTotal() {
  const std::string text = totalText(eventCount_);

  if (setup_.toPrinter) {
    if (!printerFailed_) {
      print(printer_->write(text));
      print(printer_->writeChar(static_cast<char>(control::FormFeed)));
    }
    printing_ = false;
    print(printer_->end());
    if (!console_) return;
    console_->setTextColor(role::EventLine);  // the total's white, then the lines' yellow
    if (printerFailed_) showPrinterFailure();
    return;
  }
  console_->setTextColor(role::Heading);
  console_->write(text);
  console_->setTextColor(role::EventLine);
  console_->write(kPausePrompt);
  console_->readKey();
}

void ReportWriter::writeReadFailure(std::string_view reason) {
  const std::string text = utf8ToCp437(reason);
  if (setup_.toPrinter && !printerFailed_) {
    print(printer_->write(readFailureText(reason)));
    print(printer_->writeChar(static_cast<char>(control::FormFeed)));
    print(printer_->flush());
  }
  if (!console_) return;
  if (setup_.toPrinter && printerFailed_) {
    showPrinterFailure();
    return;
  }
  showFailure(kReadFailure, text);
}

void ReportWriter::showPrinterFailure() {
  showFailure(kPrinterFailure, printer_->error());
  printer_->clearError();
}

void ReportWriter::showFailure(std::string_view what, std::string_view reasonText) {
  console_->clearScreen();
  console_->setTextColor(role::Heading);
  console_->gotoXY(headingColumn(what.size()), kFailureRow);
  console_->write(what);
  // The reason may name a path, which may be long: centred when it fits, else from column 1
  // over as many rows as it takes.
  const std::string_view reason = cutText(reasonText);
  console_->gotoXY(headingColumn(reason.size()), kFailureRow + 1);
  console_->write(reason);
  const int reasonRows = static_cast<int>((reason.size() + kScreenColumns - 1) / kScreenColumns);
  console_->setTextColor(role::EventLine);
  console_->gotoXY(headingColumn(kPausePrompt.size()), kFailureRow + 2 + reasonRows);
  console_->write(kPausePrompt);
  console_->readKey();
}

bool ReportSink::match(std::string_view line) {
  report_.writeRecord(line);
  report_.endOfRecord();
  return report_.ok();
}

bool ReportSink::keepGoing() {
  if (console_) console_->checkBreak();
  return report_.ok();
}
