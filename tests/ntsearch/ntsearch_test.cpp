#include "ntsearch/ntsearch_tool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "text/cp437.h"
#include "ntsearch_run.h"
#include "support/catalogue_lines.h"
#include "app/main_menu.h"
#include "support/session.h"
#include "support/failing_source.h"
#include "support/temp_dir.h"

using batchtest::kFixture;
using batchtest::kNtsearch;
using batchtest::runTool;
using batchtest::shell;
using batchtest::sourcePath;
using batchtest::ToolRun;

namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The fixture with `extra` generated events (areas "EVENTO n", years from 1910) before its last
// event, so that reports run over several printed pages.
std::string largerCatalogue(int extra) {
  std::string text = readFile(kFixture);
  const size_t lastLine = text.rfind("\r\n", text.size() - 3) + 2;
  std::string events;
  for (int n = 1; n <= extra; ++n) events += eventLine(n, std::to_string(1910 + n % 60)) + "\r\n";
  text.insert(lastLine, events);
  return text;
}

// Runs ntsearch with the read end of its output pipe already closed.
ToolRun runIntoClosedPipe(const std::vector<std::string>& args) {
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  close(ends[0]);
  void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
  ToolRun run;
  const std::vector<std::string_view> views(args.begin(), args.end());
  run.status = runNtsearch(views, ends[1], run.errors);
  std::signal(SIGPIPE, previous);
  close(ends[1]);
  return run;
}

// Runs a bash command line; its standard output and exit status.
}  // namespace

TEST(Ntsearch, CsvAndGeoJsonOfTheFixtureMatchTheirGoldenFiles) {
  const ToolRun csv = runTool({"--all", "--format", "csv", kFixture});
  EXPECT_EQ(csv.status, 0);
  EXPECT_EQ(csv.errors, "");
  EXPECT_EQ(csv.out, readFile(sourcePath("tests/ntsearch/fixture_all.csv")));

  const ToolRun geojson = runTool({"--all", "--format", "geojson", kFixture});
  EXPECT_EQ(geojson.status, 0);
  EXPECT_EQ(geojson.errors, "ntsearch: 3 events without coordinates left out\n");
  EXPECT_EQ(geojson.out, readFile(sourcePath("tests/ntsearch/fixture_all.geojson")));

  // One event, and none: the counting note and its absence.
  EXPECT_EQ(runTool({"--area", "valnerina", "--format", "geojson", kFixture}).errors,
            "ntsearch: 1 event without coordinates left out\n");
  const ToolRun none = runTool({"--area", "nowhere", "--format", "geojson", kFixture});
  EXPECT_EQ(none.out, "{\"type\":\"FeatureCollection\",\"features\":[\n]}\n");
  EXPECT_EQ(none.errors, "");
  EXPECT_EQ(runTool({"--area", "nowhere", "--format", "csv", kFixture}).out,
            readFile(sourcePath("tests/ntsearch/fixture_all.csv")).substr(0, csv.out.find('\n') + 1));
}

TEST(Ntsearch, GeoJsonParsesAsJson) {
  TempDir dir{"ntsearch_test"};
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--all", "--format", "geojson", kFixture},
                                               std::vector<std::string>{"--area", "x", "--format", "geojson", kFixture}}) {
    const std::string file = dir.file("out.geojson", runTool(args).out);
    const ToolRun check = shell(
        "python3 -c \"import json, sys; d = json.load(open(sys.argv[1], encoding=\\\"utf-8\\\")); "
        "print(d[\\\"type\\\"], len(d[\\\"features\\\"]), d[\\\"features\\\"][0][\\\"properties\\\"][\\\"area\\\"] "
        "if d[\\\"features\\\"] else None)\" " +
        file);
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out, args[1] == "x" ? "FeatureCollection 0 None\n" : "FeatureCollection 8 AREZZO\n");
  }
}

TEST(Ntsearch, Utf8CatalogueGivesTheSameRows) {
  TempDir dir{"ntsearch_test"};
  const std::string utf8 = dir.file("utf8.cat", cp437ToUtf8(readFile(kFixture)));
  for (const char* format : {"csv", "geojson", "report"}) {
    SCOPED_TRACE(format);
    const ToolRun original = runTool({"--all", "--format", format, kFixture});
    const ToolRun converted = runTool({"--all", "--format", format, utf8});
    EXPECT_EQ(converted.out, original.out);
  }
  EXPECT_EQ(runTool({"--area", "romagna, forl", "--count", utf8}).out, "1\n");
}

TEST(Ntsearch, CountsOfEachKindOfSearch) {
  struct Case {
    std::vector<std::string> args;
    std::string count;
  } cases[] = {
      {{"--area", "messina"}, "2\n"},       // folded to upper case; matches inside the name too
      {{"--area", "forl\xC3\xAC"}, "0\n"},  // folded as the import folds names: FORLI', not FORL\x8D
      {{"--area", ", "}, "2\n"},
      {{"--area", ""}, "0\n"},
      {{"--intensity", "7.5", "8,5"}, "5\n"},
      {{"--intensity", "11", "11", "--years", "1400", "1800"}, "2\n"},
      {{"--intensity", "6", ""}, "0\n"},  // an empty maximum is 0
      {{"--magnitude", "5.5", "5.5"}, "1\n"},
      {{"--magnitude", "", "4"}, "2\n"},  // blank fields are 0
      {{"--zone", "30", "40"}, "7\n"},
      {{"--zone", "", "0"}, "3\n"},  // blank, short and unreadable fields are 0
      {{"--zone", "40", "30"}, "0\n"},
      {{"--all"}, "11\n"},
      {{"--all", "--years", "1700", "1900"}, "4\n"},
      {{"--all", "--years", "1704", "1804"}, "1\n"},  // one year before and after stay out
      {{"--all", "--years", "", "1456"}, "3\n"},
      {{"--param", "2", "cp"}, "11\n"},
      {{"--param", "16", "45", "95"}, "1\n"},
      {{"--param", "17", "-20", "0"}, "3\n"},  // -12.5, and two blank longitudes
      {{"--param", "22", "0.5", "0.5"}, "1\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--count", kFixture});
    SCOPED_TRACE(args.front() + " " + (args.size() > 3 ? args[1] : ""));
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.count);
    EXPECT_EQ(run.errors, "");
  }
}

// Every kind of menu search, typed at the menu and printed, against ntsearch's report of the
// same catalogue: the bytes are the same.
TEST(Ntsearch, ReportIsWhatThePrinterGetsFromTheMenu) {
  struct Case {
    std::string keys;  // typed at the menu (code page 437), before "s" for the printer
    std::vector<std::string> args;
  } cases[] = {
      {"1messina\r", {"--area", "messina"}},
      {"1evento\r", {"--area", "evento"}},  // three printed pages
      {"1forl\r", {"--area", "forl"}},
      {"1\r", {"--area", ""}},
      {"230\r40\r", {"--zone", "30", "40"}},
      {"37,5\r8\r", {"--intensity", "7,5", "8"}},
      {"35.5\r\r", {"--intensity", "5.5", ""}},
      {"45.5\r6\r", {"--magnitude", "5.5", "6"}},
      {"5", {"--all"}},
      {"01700\r1950\r5", {"--all", "--years", "1700", "1950"}},
      {"0170\r1950\r4\r9\r", {"--magnitude", "", "9", "--years", "170", "1950"}},
      {"62\rcp\r", {"--param", "2", "cp"}},            // the extra column of a text parameter
      {"68\r10\r13\r", {"--param", "8", "10", "13"}},  // and of a number
      {"615\r7\r9\r", {"--param", "15", "7", "9"}},    // and of a tenths parameter
      {"616\r40\r45\r", {"--param", "16", "40", "45"}},
      {"63\r1900\r1920\r", {"--param", "3", "1900", "1920"}},
  };
  const std::string catalogue = largerCatalogue(130);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + (c.args.size() > 1 ? c.args[1] : ""));
    testsupport::Session s(catalogue);
    s.keys.type(c.keys + "su");
    mainMenu(s.state, s.console, s.printer);
    EXPECT_EQ(s.keys.remaining(), 0u);
    const std::string printed = s.printed();
    ASSERT_NE(printed.find("* TOTALE EVENTI: "), std::string::npos);

    std::vector<std::string> args = c.args;
    args.push_back(s.cataloguePath);
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.out, printed);
  }
  // The three pages: form feeds after the 59th and 118th events and after the total.
  const std::string evento = runTool({"--area", "evento", sourcePath("tests/ntsearch/fixture.cat")}).out;
  testsupport::Session s(catalogue);
  const ToolRun pages = runTool({"--area", "evento", s.cataloguePath});
  EXPECT_EQ(std::count(pages.out.begin(), pages.out.end(), '\f'), 3);
  EXPECT_NE(pages.out.find("* TOTALE EVENTI: 130 *  \f"), std::string::npos);
  EXPECT_EQ(evento.substr(evento.size() - 23), "* TOTALE EVENTI: 0 *  \f");
}

TEST(Ntsearch, AReaderThatGoesAwayEndsTheSearchQuietly) {
  TempDir dir{"ntsearch_test"};
  const std::string big = dir.file("big.cat", largerCatalogue(20000));
  for (const char* format : {"report", "csv", "geojson"}) {
    SCOPED_TRACE(format);
    const ToolRun run = runIntoClosedPipe({"--all", "--format", format, big});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
  }
  EXPECT_EQ(runIntoClosedPipe({"--all", "--count", big}).status, 0);
  EXPECT_EQ(runIntoClosedPipe({"--help"}).status, 0);

  // The program itself, read by head: the first line, status 0 and nothing on standard error.
  const ToolRun head = shell(kNtsearch + " --all --format csv " + big + " 2>" + dir.root() +
                             "/err | head -1; "
                             "echo \"${PIPESTATUS[0]}\"");
  const std::string golden = readFile(sourcePath("tests/ntsearch/fixture_all.csv"));
  EXPECT_EQ(head.out, golden.substr(0, golden.find('\n') + 1) + "0\n");
  EXPECT_EQ(readFile(dir.root() + "/err"), "");
}

TEST(Ntsearch, AFullDeviceIsAWriteError) {
  TempDir dir{"ntsearch_test"};
  const std::string big = dir.file("big.cat", largerCatalogue(20000));
  for (const char* format : {"report", "csv", "geojson"}) {
    SCOPED_TRACE(format);
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    ToolRun run;
    run.status = runNtsearch({"--all", "--format", format, big}, full, run.errors);
    close(full);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "ntsearch: write error: No space left on device\n");
  }
  // The last bytes too: a count is written only at the final flush.
  const ToolRun count = shell(kNtsearch + " --all --count " + big + " 2>&1 >/dev/full; echo \"status $?\"");
  EXPECT_EQ(count.out, "ntsearch: write error: No space left on device\nstatus 1\n");
}

// A catalogue that cannot be read to its end is never a success: exit 1 and the reason, in every
// format, whether the read fails at the start of the file or half way through its events; a
// count is not written at all.
TEST(Ntsearch, AReadErrorIsNeverASuccess) {
  TempDir dir{"ntsearch_test"};
  const std::string big = dir.file("big.cat", largerCatalogue(20000));
  const size_t size = std::filesystem::file_size(big);
  for (const size_t failAt : {size_t{0}, size_t{100}, size / 2, size - 1}) {
    for (const char* format : {"report", "csv", "geojson", "count"}) {
      SCOPED_TRACE(std::string(format) + ", failing at " + std::to_string(failAt));
      const bool count = std::string(format) == "count";
      const std::vector<std::string> args =
          count ? std::vector<std::string>{"--all", "--count", big} : std::vector<std::string>{"--all", "--format", format, big};
      const ToolRun run = runTool(args, failingOpener(failAt));
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.errors, "ntsearch: read error: Input/output error\n");
      if (count) {
        EXPECT_EQ(run.out, "");
      }
    }
  }
  const ToolRun whole = runTool({"--all", "--count", big}, failingOpener(size));
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(whole.out, runTool({"--all", "--count", big}).out);
}
