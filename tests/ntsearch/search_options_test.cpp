#include "ntsearch/search_options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ntsearch_run.h"

using batchtest::kFixture;
using batchtest::runTool;

namespace {

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += "[" + a + "]";
  return text;
}

}  // namespace

TEST(NtsearchCommandLine, EachCriterionBecomesTheMenusSearch) {
  struct Case {
    std::vector<std::string> args;
    int parameter;
    bool wholeInterval;
    std::string value1, value2;
    OutputFormat format;
    std::string path;
  } cases[] = {
      {{"--area", "messina"}, 9, false, "messina", "", OutputFormat::Report, "NT4_1_1.CAT"},
      {{"--zone", "-5", "10", "cat.cat"}, 19, false, "-5", "10", OutputFormat::Report, "cat.cat"},
      {{"--intensity", "5,5", "7"}, 14, false, "5,5", "7", OutputFormat::Report, "NT4_1_1.CAT"},
      {{"x.cat", "--magnitude", "5.5", "", "--format", "csv"}, 26, false, "5.5", "", OutputFormat::Csv, "x.cat"},
      {{"--all", "--format", "geojson"}, 3, true, "", "", OutputFormat::GeoJson, "NT4_1_1.CAT"},
      {{"--count", "--param", "8", "1", "30"}, 8, false, "1", "30", OutputFormat::Count, "NT4_1_1.CAT"},
      {{"--param", "2", "ma", "--format", "report"}, 2, false, "ma", "", OutputFormat::Report, "NT4_1_1.CAT"},
      {{"--param", "$1B", "0", "5"}, 27, false, "0", "5", OutputFormat::Report, "NT4_1_1.CAT"},
      {{"--param", "3", "1900", "1950"}, 3, false, "1900", "1950", OutputFormat::Report, "NT4_1_1.CAT"},
      // Values are taken as they come, options or not; "--" ends the options.
      {{"--area", "--zone"}, 9, false, "--zone", "", OutputFormat::Report, "NT4_1_1.CAT"},
      {{"--all", "--", "-odd.cat"}, 3, true, "", "", OutputFormat::Report, "-odd.cat"},
      {{"--all", "-"}, 3, true, "", "", OutputFormat::Report, "-"},
      // UTF-8 arguments become code page 437; what a typed line cannot hold is dropped.
      {{"--area", "forl\xC3\xAC"}, 9, false, "forl\x8D", "", OutputFormat::Report, "NT4_1_1.CAT"},
      {{"--area", "N\xC2\xB0 \xE2\x82\xAC"}, 9, false, "N\xF8 ?", "", OutputFormat::Report, "NT4_1_1.CAT"},
      {{"--area", "a\tb\r\nc"}, 9, false, "abc", "", OutputFormat::Report, "NT4_1_1.CAT"},
      {{"--area", std::string(300, 'x')}, 9, false, std::string(126, 'x'), "", OutputFormat::Report, "NT4_1_1.CAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const std::vector<std::string_view> args(c.args.begin(), c.args.end());
    const ParsedCommandLine parsed = parseSearchCommandLine(args);
    ASSERT_EQ(parsed.action, ParsedCommandLine::Action::Search) << parsed.error;
    EXPECT_EQ(parsed.request.parameter, c.parameter);
    EXPECT_EQ(parsed.request.wholeInterval, c.wholeInterval);
    EXPECT_EQ(parsed.request.value1, c.value1);
    EXPECT_EQ(parsed.request.value2, c.value2);
    EXPECT_EQ(parsed.request.format, c.format);
    EXPECT_EQ(parsed.request.cataloguePath, c.path);
    EXPECT_FALSE(parsed.request.yearsGiven);
  }
}

TEST(NtsearchCommandLine, YearsAreKeptAsTheIntervalDialogueKeepsThem) {
  const std::vector<std::string_view> args = {"--all", "--years", "16000", "19\xC2\xB0"};
  const ParsedCommandLine parsed = parseSearchCommandLine(args);
  ASSERT_EQ(parsed.action, ParsedCommandLine::Action::Search);
  EXPECT_TRUE(parsed.request.yearsGiven);
  EXPECT_EQ(parsed.request.yearFromText, "1600");
  EXPECT_EQ(parsed.request.yearToText, "19\xF8");
}

TEST(NtsearchCommandLine, HelpAndVersionAnswerWhateverFollows) {
  const ParsedCommandLine help = parseSearchCommandLine({"--help", "--bogus"});
  EXPECT_EQ(help.action, ParsedCommandLine::Action::Help);
  EXPECT_EQ(parseSearchCommandLine({"--all", "--version", "--zone"}).action, ParsedCommandLine::Action::Version);

  const batchtest::ToolRun run = runTool({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  for (const char* option : {"--area TEXT", "--zone MIN MAX", "--intensity MIN MAX", "--magnitude MIN MAX", "--all",
                             "--param N TEXT", "--param N MIN MAX", "--years FROM TO", "--format FORMAT", "report",
                             "csv", "geojson", "--count", "--help", "--version", "Exit status"}) {
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
  EXPECT_NE(run.out.find("\n  26  tenths  mm              Magnit. Macrosism.(Mm)\n"), std::string::npos);
  EXPECT_NE(run.out.find("\n  15  tenths  io              Intensit\xC3\xA0 Epic.(Io)\n"), std::string::npos);
  EXPECT_EQ(runTool({"--version"}).out, "ntsearch " NTQUERY_VERSION "\n");
}

TEST(NtsearchCommandLine, ErrorsGoToStandardErrorWithTheirStatusAndNothingElse) {
  const std::string directory = std::filesystem::temp_directory_path().string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{}, 2, "no criterion given (one of --area, --zone, --intensity, --magnitude, --all, --param)"},
      {{"--years", "1900", "1950", kFixture}, 2, "no criterion given (one of --area, --zone, --intensity, --magnitude, --all, --param)"},
      {{"--bogus", "--all"}, 2, "unknown option \"--bogus\" (ntsearch --help lists them)"},
      {{"--all", "-h"}, 2, "unknown option \"-h\" (ntsearch --help lists them)"},
      {{"--format=csv", "--all"}, 2, "unknown option \"--format=csv\" (ntsearch --help lists them)"},
      {{"--area"}, 2, "--area needs a value (TEXT)"},
      {{"--zone", "1"}, 2, "--zone needs 2 values (MIN MAX)"},
      {{"--intensity"}, 2, "--intensity needs 2 values (MIN MAX)"},
      {{"--param"}, 2, "--param needs a value (N, then the value or MIN MAX)"},
      {{"--param", "14", "5"}, 2, "--param 14 needs 2 values (MIN MAX)"},
      {{"--param", "9"}, 2, "--param 9 needs a value (TEXT)"},
      {{"--param", "28", "1", "2"}, 2, "--param: there is no parameter 28 (1 to 27)"},
      {{"--param", "0", "1", "2"}, 2, "--param: there is no parameter 0 (1 to 27)"},
      {{"--param", "-3", "1", "2"}, 2, "--param: there is no parameter -3 (1 to 27)"},
      {{"--param", "abc", "x"}, 2, "--param: \"abc\" is not a parameter number (1 to 27)"},
      {{"--param", "", "x"}, 2, "--param: \"\" is not a parameter number (1 to 27)"},
      {{"--param", "99999999999", "x"}, 2, "--param: \"99999999999\" is not a parameter number (1 to 27)"},
      {{"--area", "x", "--zone", "1", "2"}, 2, "only one criterion can be given (--area and --zone)"},
      {{"--all", "--all"}, 2, "only one criterion can be given (--all and --all)"},
      {{"--param", "9", "x", "--area", "y"}, 2, "only one criterion can be given (--param and --area)"},
      {{"--all", "--format", "xml"}, 2, "unknown format \"xml\" (report, csv or geojson)"},
      {{"--all", "--format", "CSV"}, 2, "unknown format \"CSV\" (report, csv or geojson)"},
      {{"--all", "--format"}, 2, "--format needs a value (report, csv or geojson)"},
      {{"--all", "--format", "csv", "--format", "csv"}, 2, "--format given more than once"},
      {{"--all", "--count", "--format", "csv"}, 2, "--count and --format cannot be given together"},
      {{"--all", "--years", "1900"}, 2, "--years needs 2 values (FROM TO)"},
      {{"--all", "--years", "1", "2", "--years", "1", "2"}, 2, "--years given more than once"},
      {{"--all", kFixture, "other.cat"}, 2, "more than one catalogue given (\"" + kFixture + "\" and \"other.cat\")"},
      {{"--all", "no/such/file.cat"}, 1, "cannot open the catalogue \"no/such/file.cat\": No such file or directory"},
      {{"--count", "--area", "x", directory}, 1, "cannot open the catalogue \"" + directory + "\": not a regular file"},
      {{"--all", "/dev/null"}, 1, "cannot open the catalogue \"/dev/null\": not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const batchtest::ToolRun run = runTool(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.errors, "ntsearch: " + c.message + "\n");
    EXPECT_EQ(run.out, "");
  }
}
