/*
 * Compares the reports that ReportWriter makes with exact printer bytes and exact screen contents.
 * A report is one page header, then writeRecord and endOfRecord for each event, then the total;
 * the page breaks come from the writer itself, not from the caller. setup.toPrinter chooses
 * between the screen and the printer, which here is a file in a temporary directory. On the screen
 * a full page and the total each wait for a key, so a test queues its keys first and then examines
 * the screens that the display recorded at those waits.
 */
#include "app/report_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/catalogue_lines.h"
#include "devices/console.h"
#include "devices/printer.h"
#include "support/temp_dir.h"
#include "support/scripted_keys.h"
#include "support/recording_display.h"

namespace {

namespace fs = std::filesystem;

// The background is in the high half of the byte and the text colour in the low half: these are
// the 0x1F and 0x1E of the menu.
constexpr uint8_t kHeadingAttribute = 0x10 | colour::White;  // white on the menu's blue
constexpr uint8_t kLineAttribute = 0x10 | colour::Yellow;

// Takes column and row counted from 1, like the cursor; cells counts from 0 and has the row first.
uint8_t attributeAt(const Screen& screen, int column, int row) {
  return screen.cells[static_cast<size_t>(row - 1)][static_cast<size_t>(column - 1)].attribute;
}

// The standard line of eventLine(n), spelt out.
std::string standardLine(int n) {
  std::string area = "EVENTO " + std::to_string(n);
  // The area takes 22 columns whatever the number's length, so the latitude begins at column 41:
  // 17 characters of date and time, 22 of area, 2 - 1 blank before it.
  area.resize(22, ' ');
  return "12/05/1900 14:30 " + area + " 44.500 11.250N\xF8 35 7.5  5.8 10";
}

// The blank at the end of the title and the one before "negli" both stay, hence the two blanks in
// kHeading.
const std::string kTitle = "Tutti i terremoti ";
const std::string kHeading = "Tutti i terremoti  negli anni 1000-1980";  // 39 characters

// A report on the screen in the standard layout, titled kTitle, for the years 1000-1980.
ReportSetup freshSetup() { return {false, 0, kTitle, YearInterval::fromTexts("1000", "1980")}; }

// GoogleTest builds a new fixture for each test, so files, keys and screens never pass from one
// test to the next. Within a test they do: loops over several cases have to reset what the case
// before changed. `console` refers to `keys` and `display` and must stay declared after them.
struct ReportWriterTest : ::testing::Test {
  TempDir temp{"report_writer_test"};
  fs::path dir = temp.root();
  ReportSetup setup;
  ScriptedKeys keys;
  RecordingDisplay display;
  Console console{keys, &display};

  void SetUp() override {
    setup = freshSetup();
    // The screen as the menu leaves it: white on blue.
    console.setAttribute(kHeadingAttribute);
    console.clearScreen();
    // Leftover text that a screen report has to clear and a printed one has to leave alone.
    console.write("menu");
  }

  fs::path lpt() const { return dir / "LPT1"; }
  // Reads in binary, so that "\r\n" and "\f" are compared as written. A file that does not exist
  // gives an empty string.
  std::string printed() const {
    std::ifstream in(lpt(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // A whole report of `count` events, driven as the search drives it.
  void report(ReportWriter& writer, int count) {
    writer.writePageHeader();
    for (int i = 1; i <= count && writer.ok(); ++i) {
      writer.writeRecord(eventLine(i));
      writer.endOfRecord();
    }
    // Called even when the loop stopped on a failed printer, because this is the call that then
    // shows the reason and waits for a key.
    writer.writeTotal();
  }
};

// Layout 0 prints latitude and longitude. Layouts 22 and 8 leave them out to make room for one
// more column, whose label is cut to 20 characters: "Magnit. onde sup.(Ms".
TEST_F(ReportWriterTest, PrintedReportBytesInBothLayouts) {
  struct Case {
    int layout;
    std::string expected;
  } cases[] = {
      {0,
       "Tutti i terremoti  negli anni 1000-1980\r\n"
       "\r\n"
       "GG MM Anno Ora   Epicentro             Lat.   Lon.   Zona M(Ix) Mm  Prof.Km\r\n"
       "12/05/1900 14:30 EVENTO 1               44.500 11.250N\xF8 35 7.5  5.8 10\r\n"
       "12/05/1900 14:30 EVENTO 2               44.500 11.250N\xF8 35 7.5  5.8 10\r\n"
       "* TOTALE EVENTI: 2 *  \f"},
      {22,
       "Tutti i terremoti  negli anni 1000-1980\r\n"
       "\r\n"
       "GG MM Anno Ora   Epicentro             Zona M(Ix) Mm  P.Km Magnit. onde sup.(Ms\r\n"
       "12/05/1900 14:30 EVENTO 1              N\xF8 35 7.5  5.8 10    5.5\r\n"
       "12/05/1900 14:30 EVENTO 2              N\xF8 35 7.5  5.8 10    5.5\r\n"
       "* TOTALE EVENTI: 2 *  \f"},
      {8,
       "Tutti i terremoti  negli anni 1000-1980\r\n"
       "\r\n"
       "GG MM Anno Ora   Epicentro             Zona M(Ix) Mm  P.Km Secondo\r\n"
       "12/05/1900 14:30 EVENTO 1              N\xF8 35 7.5  5.8 10   12.5\r\n"
       "12/05/1900 14:30 EVENTO 2              N\xF8 35 7.5  5.8 10   12.5\r\n"
       "* TOTALE EVENTI: 2 *  \f"},
  };
  const Screen before = console.screen();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    fs::remove(lpt());
    PrinterDevice printer(lpt().string());
    setup.layout = c.layout;
    setup.toPrinter = true;
    ReportWriter writer(setup, &console, &printer);
    report(writer, 2);
    EXPECT_TRUE(writer.ok());
    // The printer object is still alive here, so the bytes must have reached the file by the end
    // of writeTotal.
    EXPECT_EQ(printed(), c.expected);
    // Nothing on the screen, no key waited for (the script holds none).
    EXPECT_EQ(console.screen().cells, before.cells);
    EXPECT_EQ(console.whereX(), before.column);
    EXPECT_EQ(console.whereY(), before.row);
    EXPECT_TRUE(display.drawn.empty());
    EXPECT_EQ(console.attribute(), kLineAttribute);
  }
}

// The break follows the 59th event at once, without waiting to see whether a 60th comes. So 59
// events give a second page with only the headings and the total, and 200 events give 59 + 59 + 59
// + 23.
TEST_F(ReportWriterTest, PrintedPagesBreakAfterThe59thEvent) {
  struct Case {
    int events;
    std::vector<int> pages;  // events on each page
  } cases[] = {
      {1, {1}}, {58, {58}}, {59, {59, 0}}, {60, {59, 1}}, {118, {59, 59, 0}}, {200, {59, 59, 59, 23}},
  };
  const std::string header = kHeading + "\r\n\r\n" + std::string(kStandardColumnHeading) + "\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.events);
    fs::remove(lpt());
    PrinterDevice printer(lpt().string());
    setup = freshSetup();
    setup.toPrinter = true;
    ReportWriter writer(setup, &console, &printer);
    report(writer, c.events);

    std::string expected;
    int n = 0;
    for (size_t page = 0; page < c.pages.size(); ++page) {
      // A form feed stands between pages; the last one comes after the total.
      if (page > 0) expected += '\f';
      expected += header;
      for (int i = 0; i < c.pages[page]; ++i) expected += standardLine(++n) + "\r\n";
    }
    expected += "* TOTALE EVENTI: " + std::to_string(c.events) + " *  \f";
    EXPECT_EQ(printed(), expected);
  }
}

TEST_F(ReportWriterTest, PrintedTotalPast32767) {
  PrinterDevice printer(lpt().string());
  setup.toPrinter = true;
  ReportWriter writer(setup, &console, &printer);
  report(writer, 40000);
  EXPECT_EQ(writer.eventCount(), 40000);
  const std::string bytes = printed();
  const std::string total = "\r\n* TOTALE EVENTI: 40000 *  \f";
  ASSERT_GE(bytes.size(), total.size());
  EXPECT_EQ(bytes.substr(bytes.size() - total.size()), total);
  // 40000 / 59 is 677 full pages, each ended by a form feed, and one more follows the total: 678.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\f'), 40000 / 59 + 1);
}

TEST_F(ReportWriterTest, ScreenPageAndThePause) {
  keys.type("ab");
  PrinterDevice printer(lpt().string());
  ReportWriter writer(setup, &console, &printer);
  report(writer, 22);
  ASSERT_EQ(display.drawn.size(), 2u);  // the pause after 21 events, the total
  EXPECT_EQ(keys.remaining(), 0u);

  // The heading is centred: 39 / 2 is 19, and 40 - 19 puts it at column 21, after 20 blanks. Three
  // rows of headings and 21 events fill rows 1 to 24, which leaves row 25 for the prompt.
  std::string expected = std::string(20, ' ') + kHeading + "\n\n" + std::string(kStandardColumnHeading) + "\n";
  for (int n = 1; n <= 21; ++n) expected += standardLine(n) + "\n";
  expected += "Premi un tasto...\n";
  const Screen& page = display.drawn[0];
  EXPECT_EQ(screenText(page), expected);
  EXPECT_EQ(page.column, 18);  // just after the prompt: nothing scrolled
  EXPECT_EQ(page.row, 25);
  EXPECT_EQ(attributeAt(page, 21, 1), kHeadingAttribute);
  EXPECT_EQ(attributeAt(page, 1, 3), kHeadingAttribute);
  EXPECT_EQ(attributeAt(page, 1, 4), kLineAttribute);
  EXPECT_EQ(attributeAt(page, 70, 24), kLineAttribute);
  EXPECT_EQ(attributeAt(page, 1, 25), kLineAttribute);

  const Screen& last = display.drawn[1];
  // Event 22 is alone on the second page. The total takes 23 characters with its blanks, so the
  // prompt on the same row begins at column 24.
  EXPECT_EQ(screenText(last, 6), std::string(20, ' ') + kHeading + "\n\n" + std::string(kStandardColumnHeading) + "\n" +
                                     standardLine(22) + "\n* TOTALE EVENTI: 22 *  Premi un tasto...\n\n");
  EXPECT_EQ(attributeAt(last, 1, 5), kHeadingAttribute);  // the total in white
  EXPECT_EQ(attributeAt(last, 24, 5), kLineAttribute);    // the prompt in yellow
  EXPECT_EQ(console.attribute(), kLineAttribute);
  EXPECT_FALSE(fs::exists(lpt()));
}

// As on the printer, the page ends as soon as it is full, so the pause comes before the writer
// knows that no event follows.
TEST_F(ReportWriterTest, Exactly21EventsLeaveTheTotalAloneOnAFreshPage) {
  keys.type("ab");
  PrinterDevice printer(lpt().string());
  ReportWriter writer(setup, &console, &printer);
  report(writer, 21);
  ASSERT_EQ(display.drawn.size(), 2u);
  EXPECT_EQ(display.drawn[0].rowText(25).substr(0, 17), "Premi un tasto...");
  std::string expected = std::string(20, ' ') + kHeading + "\n\n" + std::string(kStandardColumnHeading) +
                         "\n* TOTALE EVENTI: 21 *  Premi un tasto...\n";
  expected.append(21, '\n');
  EXPECT_EQ(screenText(display.drawn[1]), expected);
}

TEST_F(ReportWriterTest, ScreenExtraColumnShowsTheValueCellInWhite) {
  keys.type("a");
  PrinterDevice printer(lpt().string());
  setup.layout = 24;
  ReportWriter writer(setup, &console, &printer);
  report(writer, 1);
  const Screen& s = display.drawn.at(0);
  // The fixed headings take 59 columns and the label columns 60 to 79, cut to 20 characters; the
  // last column stays blank.
  EXPECT_EQ(s.rowText(3).substr(0, 80), std::string(kExtraColumnHeading) + "N\xF8 osserv. per Ms (N" + std::string(1, ' '));
  EXPECT_EQ(s.rowText(4).substr(56, 7), "    12 ");
  EXPECT_EQ(attributeAt(s, 59, 3), kHeadingAttribute);  // the column heading in white
  EXPECT_EQ(attributeAt(s, 60, 3), kLineAttribute);     // the label in yellow
  EXPECT_EQ(attributeAt(s, 59, 4), kLineAttribute);     // the gap before the cell
  for (int column = 60; column <= 62; ++column) EXPECT_EQ(attributeAt(s, column, 4), kHeadingAttribute);
  EXPECT_EQ(attributeAt(s, 1, 5), kHeadingAttribute);  // the total
  EXPECT_EQ(console.attribute(), kLineAttribute);
}

// A heading of n characters puts the column headings on row n / 80 + 3. At exactly 80 the cursor
// has already wrapped to row 2, so they move down to row 4, while 79 still gives row 3.
TEST_F(ReportWriterTest, LongHeadingsStartAtColumn1AndWrap) {
  struct Case {
    size_t headingLength;
    int columnHeadingRow;
  } cases[] = {{78, 3}, {79, 3}, {80, 4}, {100, 4}, {160, 5}, {255, 6}};
  const std::string tail = " negli anni 1000-1980";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headingLength);
    // A heading holds at most 255 characters, so a title of that length leaves no room for the
    // years.
    const std::string title(c.headingLength == 255 ? 255 : c.headingLength - tail.size(), 'T');
    const std::string heading = c.headingLength == 255 ? title : title + tail;
    ASSERT_EQ(heading.size(), c.headingLength);
    PrinterDevice printer(lpt().string());
    setup.title = title;
    ReportWriter writer(setup, &console, &printer);
    writer.writePageHeader();
    const Screen& s = console.screen();
    std::string rows;
    for (int r = 1; r < c.columnHeadingRow; ++r) rows += s.rowText(r);
    rows.erase(rows.find_last_not_of(' ') + 1);
    // Half the length is limited to 39, which keeps the column at 1 or more. The shortest heading
    // here, 78, already reaches that limit, so `start` is 0 in these cases.
    const size_t start = static_cast<size_t>(40 - std::min<int>(39, static_cast<int>(heading.size() / 2)) - 1);
    EXPECT_EQ(rows, std::string(start, ' ') + heading);
    EXPECT_EQ(s.rowText(c.columnHeadingRow).substr(0, 75), kStandardColumnHeading);
    EXPECT_EQ(s.rowText(c.columnHeadingRow - 1), std::string(80, ' '));
  }
}

TEST_F(ReportWriterTest, A255CharacterTitleIsTheHeadingOfEveryPage) {
  keys.type("ab");
  PrinterDevice printer(lpt().string());
  const std::string title = std::string(254, 'T') + "Z";
  setup.title = title;
  ReportWriter writer(setup, &console, &printer);
  report(writer, 21);
  ASSERT_EQ(display.drawn.size(), 2u);
  const Screen& fresh = display.drawn[1];
  EXPECT_EQ(fresh.rowText(1) + fresh.rowText(2) + fresh.rowText(3) + fresh.rowText(4).substr(0, 15), title);
  EXPECT_EQ(fresh.rowText(4).substr(15), std::string(65, ' '));
  EXPECT_EQ(fresh.rowText(6).substr(0, 75), kStandardColumnHeading);

  // And on the printer.
  setup = freshSetup();
  setup.title = title;
  setup.toPrinter = true;
  ReportWriter printing(setup, &console, &printer);
  // 59 events are the fewest that make the printer start a second page, where the title must come
  // again.
  report(printing, 59);
  const std::string bytes = printed();
  EXPECT_EQ(bytes.substr(0, 257), title + "\r\n");
  EXPECT_EQ(bytes.substr(bytes.find('\f') + 1, 257), title + "\r\n");
}

// The three paths fail at different moments: a directory or a path in a missing folder cannot be
// opened for writing, while /dev/full opens and then refuses the data.
TEST_F(ReportWriterTest, UnwritablePrinterStopsTheReportAndTellsWhy) {
  struct Case {
    const char* what;
    std::string path;
  } cases[] = {
      {"a directory", dir.string()},
      {"a full device", "/dev/full"},
      {"a missing folder", (dir / "missing" / "LPT1").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.path == "/dev/full" && !fs::exists(c.path)) continue;
    setup = freshSetup();
    setup.toPrinter = true;
    keys.type("k");
    display.drawn.clear();
    PrinterDevice printer(c.path);
    ReportWriter writer(setup, &console, &printer);
    writer.writePageHeader();
    EXPECT_FALSE(writer.ok());  // noticed on the first page: the scan can stop at once
    ASSERT_TRUE(printer.failed());
    // Copied now, because writeTotal clears the printer's failure.
    const std::string reason = printer.error();
    writer.writeRecord(eventLine(1));  // a scan that goes on regardless prints nothing
    writer.endOfRecord();
    writer.writeTotal();

    // The writer stays failed although the printer has been reset: the two states are separate.
    EXPECT_FALSE(writer.ok());
    EXPECT_FALSE(printer.failed());  // the next report tries again
    EXPECT_EQ(keys.remaining(), 0u);
    ASSERT_EQ(display.drawn.size(), 1u);
    const Screen& s = display.drawn[0];
    // The message on row 11, the reason centred under it (or from column 1 over two rows),
    // a blank row, the prompt.
    std::vector<std::string> rows(10);
    rows.push_back(std::string(11, ' ') + "Stampa interrotta: impossibile scrivere sulla stampante.");
    if (reason.size() <= 80) {
      rows.push_back(std::string(static_cast<size_t>(headingColumn(reason.size()) - 1), ' ') + reason);
    } else {
      rows.push_back(reason.substr(0, 80));
      rows.push_back(reason.substr(80));
    }
    rows.push_back("");
    rows.push_back(std::string(31, ' ') + "Premi un tasto...");
    std::string expected;
    for (std::string& row : rows) {
      // For an empty row find_last_not_of gives npos, and npos + 1 is 0, so the erase is still
      // valid.
      row.erase(row.find_last_not_of(' ') + 1);
      expected += row + "\n";
    }
    EXPECT_EQ(screenText(s, reason.size() > 80 ? 15 : 14), expected);
    EXPECT_EQ(attributeAt(s, 13, 11), kHeadingAttribute);
    EXPECT_EQ(attributeAt(s, 32, reason.size() > 80 ? 15 : 14), kLineAttribute);
  }
}

// Both reports use the same PrinterDevice. Creating the folder between them makes its path
// writable, and the second report must start with its own heading and count from 1.
TEST_F(ReportWriterTest, PrinterThatFailedPrintsTheNextReport) {
  const fs::path folder = dir / "later";
  PrinterDevice printer((folder / "LPT1").string());
  setup.toPrinter = true;
  keys.type("k");
  {
    ReportWriter writer(setup, &console, &printer);
    report(writer, 3);
    EXPECT_FALSE(writer.ok());
  }
  fs::create_directory(folder);
  ReportWriter writer(setup, &console, &printer);
  report(writer, 1);
  EXPECT_TRUE(writer.ok());
  std::ifstream in(folder / "LPT1", std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(bytes.substr(0, kHeading.size()), kHeading);
  const std::string total = "* TOTALE EVENTI: 1 *  \f";
  EXPECT_EQ(bytes.substr(bytes.size() - total.size()), total);
}

// Printing waits for no key, so the writer itself has to notice the Ctrl-C while it handles
// records. The bound of 100000 ends the loop if it never does, and `examined` is declared outside
// to outlive the exception.
TEST_F(ReportWriterTest, CtrlCStopsALongPrintedReport) {
  PrinterDevice printer(lpt().string());
  setup.toPrinter = true;
  ReportWriter writer(setup, &console, &printer);
  writer.writePageHeader();
  keys.pressBreak();
  int examined = 0;
  EXPECT_THROW(
      {
        for (; examined < 100000; ++examined) {
          writer.writeRecord(eventLine(1));
          writer.endOfRecord();
        }
      },
      BreakRequested);
  EXPECT_LT(examined, 1000);
}

}  // namespace
