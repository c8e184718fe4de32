// The report line of any catalogue line, in both layouts, and a whole report of it on the
// screen and on the printer.
//
// Input: a byte choosing the layout (0-27 a parameter, higher values kept as they are: not a
// parameter, so the standard layout), a byte giving how many times the line is reported (1-80,
// so that screen and printer pages break), a byte choosing screen or printer, then the line
// (at most 255 characters; what follows a NUL after them is the search title).
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/report_writer.h"
#include "catalogue/parameter_table.h"
#include "catalogue/record.h"
#include "fuzz_check.h"
#include "query/report_line.h"
#include "devices/console.h"
#include "devices/printer.h"
#include "support/scripted_keys.h"

namespace {

bool sameValue(double a, double b) { return a == b && std::signbit(a) == std::signbit(b); }

// A decimal cell read back gives the value it was written from, to the tenth.
void checkDecimalCell(double tenths) {
  LineBuffer cell;
  appendDecimalCell(cell, tenths);
  const std::string_view text = cell.view();
  FUZZ_CHECK(text.size() >= 4);
  FUZZ_CHECK(text.find_first_of("eE") == std::string_view::npos);
  const size_t start = text.find_first_not_of(' ');
  FUZZ_CHECK(start != std::string_view::npos);
  FUZZ_CHECK(start == 0 || text.size() == 4);  // blanks only to fill the four columns
  const size_t point = text.find('.');
  FUZZ_CHECK(point != std::string_view::npos && point + 2 == text.size());
  const std::optional<double> back = parseDecimalChecked(text.substr(start));
  FUZZ_CHECK(back.has_value());
  const double magnitude = std::fabs(tenths);
  const double expected = magnitude < 9007199254740992.0 ? std::round(magnitude) : magnitude;
  FUZZ_CHECK(std::fabs(std::fabs(*back) * 10 - expected) <= 1e-9 * expected + 1e-9);
  FUZZ_CHECK(std::signbit(*back) == std::signbit(tenths));
}

int printerFile() {
  static const int fd = memfd_create("printer", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  return fd;
}

std::string printed(int fd) {
  struct stat st {};
  FUZZ_CHECK(fstat(fd, &st) == 0);
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  FUZZ_CHECK(pread(fd, bytes.data(), bytes.size(), 0) == st.st_size);
  return bytes;
}

void checkReport(std::string_view line, int layout, int times, bool toPrinter, std::string_view title,
                 const ReportLine& formatted) {
  const int fd = printerFile();
  FUZZ_CHECK(ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0);
  const ReportSetup setup{toPrinter, layout, std::string(title), YearInterval::fromTexts("1000", "2000")};
  ScriptedKeys keys(std::string(8, ' '));
  Console console(keys);
  PrinterDevice printer = PrinterDevice::onDescriptor(fd);
  {
    ReportWriter writer(setup, &console, &printer);
    writer.writePageHeader();
    for (int i = 0; i < times; ++i) {
      writer.writeRecord(line);
      writer.endOfRecord();
    }
    writer.writeTotal();
    FUZZ_CHECK(writer.ok());
    FUZZ_CHECK(writer.eventCount() == times);
  }
  const Screen& screen = console.screen();
  FUZZ_CHECK(screen.column >= 1 && screen.column <= kScreenColumns);
  FUZZ_CHECK(screen.row >= 1 && screen.row <= kScreenRows);
  if (!toPrinter) return;

  FUZZ_CHECK(printer.flush());
  const std::string bytes = printed(fd);
  const std::string heading = headingText(title, setup.years.yearFromText, setup.years.yearToText) + "\r\n\r\n";
  FUZZ_CHECK(bytes.compare(0, heading.size(), heading) == 0);
  std::string event(formatted.text.view());
  event += "\r\n";
  FUZZ_CHECK(bytes.find(event) != std::string::npos);
  const std::string total = "* TOTALE EVENTI: " + std::to_string(times) + " *  \f";
  FUZZ_CHECK(bytes.size() >= total.size() && bytes.compare(bytes.size() - total.size(), total.size(), total) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int layout = data[0];
  const int times = 1 + data[1] % 80;
  const bool toPrinter = (data[2] & 1) != 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
  const std::string_view line = cutText(rest.substr(0, rest.find('\0')), kMaxLine);
  const std::string_view title = line.size() < rest.size() ? rest.substr(line.size() + 1) : std::string_view();

  for (int k = 1; k <= kParameterCount; ++k) {
    const std::string_view field = fieldText(line, k);
    const double value = fieldDecimal(field);
    FUZZ_CHECK(sameValue(value, parseDecimal(stripSpaces(field))));
    if (parameter(k).tenths) checkDecimalCell(value);
  }

  static ReportLine reused;  // holds the previous input's line: reuse must not show
  ReportLine fresh;
  formatReportLine(line, layout, fresh);
  formatReportLine(line, layout, reused);
  FUZZ_CHECK(fresh.text.view() == reused.text.view() && fresh.valueStart == reused.valueStart);
  FUZZ_CHECK(fresh.text.size() < 300);  // never near the buffer's end: nothing was dropped
  FUZZ_CHECK(fresh.valueStart <= fresh.text.size());
  if (!isParameterNumber(layout)) FUZZ_CHECK(fresh.valueStart == fresh.text.size());

  checkReport(line, layout, times, toPrinter, title, fresh);
  return 0;
}
