/*
 * Checks the command line of ntsearch from both ends. Some tests call parseSearchCommandLine
 * directly and compare the parsed query field by field; others run the tool itself through runTool
 * and compare its exit status, standard output and standard error byte for byte. The accepted and
 * the refused command lines stand in two tables, one row to a case, so a new case is a new row.
 * The last test goes from the parameter table returned by queryParameters() to the help text, the
 * manual page and the README, and fails when an option lacks an example there.
 */
#include "ntsearch/search_options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ntsearch_run.h"
#include "query/query_parameters.h"

using batchtest::kFixture;
using batchtest::runTool;

namespace {

// Reads in binary mode, so the bytes arrive unchanged. A file that cannot be opened gives an empty
// string instead of an error here; the callers notice, because the texts they then look for are
// missing.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // Copies the whole stream buffer at once. When there is nothing to copy, this sets the fail
  // state of out, but str() still returns the empty text.
  out << in.rdbuf();
  return out.str();
}

// Labels a failing row of a table. The brackets show where each argument begins and ends, so an
// empty one stays visible: --magnitude, 5.5 and an empty text become [--magnitude][5.5][].
std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += "[" + a + "]";
  return text;
}

}  // namespace

// Each row must parse to exactly one menu criterion. The rows cover the changes made to values on
// the way: text is put in capitals and cut to 126 characters, "6-7" becomes "6.5", while "5,5"
// stays as typed. They also show that "-5" after --zone is a value and not an option, that the
// catalogue may stand before or after the options, and that NT4_1_1.CAT is used when no catalogue
// is named.
TEST(NtsearchCommandLine, EachMenuCriterionBecomesTheMenusSearch) {
  struct Case {
    std::vector<std::string> args;
    // The number that --param takes. The named options lead to the same numbers: --area to 9,
    // --zone to 19, --intensity to 14 and --magnitude to 26.
    int parameter;
    // Tells --all from a real search on the same parameter: both "--all" and "--param 3 1900 1950"
    // give parameter 3, but --all sets this flag and leaves both values empty.
    bool wholeInterval;
    // Kept as text, not as numbers. value2 is empty for a text search, and also when the second
    // bound is given as an empty argument, as in the row with --magnitude 5.5.
    std::string value1, value2;
    // --count arrives here as a format of its own, and "xml" gives the same format as QuakeML.
    // Without either option the format is Report.
    OutputFormat format;
    std::string path;
  } cases[] = {
      {{"--area", "messina"}, 9, false, "MESSINA", "", OutputFormat::Report, "NT4_1_1.CAT"},
      {{"--zone", "-5", "10", "cat.cat"}, 19, false, "-5", "10", OutputFormat::Report, "cat.cat"},
      {{"--intensity", "5,5", "7"}, 14, false, "5,5", "7", OutputFormat::Report, "NT4_1_1.CAT"},
      {{"--intensity", "6-7", "8"}, 14, false, "6.5", "8", OutputFormat::Report, "NT4_1_1.CAT"},
      {{"x.cat", "--magnitude", "5.5", "", "--format", "csv"}, 26, false, "5.5", "", OutputFormat::Csv, "x.cat"},
      {{"--all", "--format", "geojson"}, 3, true, "", "", OutputFormat::GeoJson, "NT4_1_1.CAT"},
      {{"--count", "--param", "8", "1", "30"}, 8, false, "1", "30", OutputFormat::Count, "NT4_1_1.CAT"},
      {{"--param", "2", "ma", "--format", "report"}, 2, false, "MA", "", OutputFormat::Report, "NT4_1_1.CAT"},
      {{"--param", "3", "1900", "1950"}, 3, false, "1900", "1950", OutputFormat::Report, "NT4_1_1.CAT"},
      {{"--all", "--format", "xml"}, 3, true, "", "", OutputFormat::QuakeMl, "NT4_1_1.CAT"},
      // "--" ends the options.
      {{"--all", "--", "-odd.cat"}, 3, true, "", "", OutputFormat::Report, "-odd.cat"},
      {{"--all", "-"}, 3, true, "", "", OutputFormat::Report, "-"},
      // UTF-8 arguments become code page 437.
      {{"--area", "forl\xC3\xAC"}, 9, false, "FORLI'", "", OutputFormat::Report, "NT4_1_1.CAT"},
      {{"--area", "l\xC3\xA9man"}, 9, false, "L\x90MAN", "", OutputFormat::Report, "NT4_1_1.CAT"},
      {{"--area", "N\xC2\xB0 x"}, 9, false, "N\xF8 X", "", OutputFormat::Report, "NT4_1_1.CAT"},
      {{"--area", std::string(300, 'x')}, 9, false, std::string(126, 'X'), "", OutputFormat::Report, "NT4_1_1.CAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    // The views point into the strings of c.args, which outlive this pass of the loop, so they
    // stay valid through the parse and the checks below.
    const std::vector<std::string_view> args(c.args.begin(), c.args.end());
    const ParsedCommandLine parsed = parseSearchCommandLine(args);
    // An ASSERT leaves the whole test, so the rows after a failing one are not tried. The parser's
    // own error text is printed with the failure.
    ASSERT_EQ(parsed.action, ParsedCommandLine::Action::Run) << parsed.error;
    // Must come before the access to element 0 below, which would be undefined on an empty list.
    ASSERT_EQ(parsed.query.menuCriteria.size(), 1u);
    const MenuCriterion& m = parsed.query.menuCriteria[0];
    EXPECT_EQ(m.parameter, c.parameter);
    EXPECT_EQ(m.wholeInterval, c.wholeInterval);
    EXPECT_EQ(m.value1, c.value1);
    EXPECT_EQ(m.value2, c.value2);
    EXPECT_EQ(parsed.query.format, c.format);
    EXPECT_EQ(parsed.cataloguePath, c.path);
    // No row gives --years, so the interval must be left unset rather than filled with a default.
    EXPECT_FALSE(parsed.query.years);
  }
}

// Both forms of each year are kept: the text exactly as typed, with its leading blank, and the
// number read from it. " 16" therefore means the year 16, not 1916.
TEST(NtsearchCommandLine, YearsAreKeptAsTheIntervalDialogueKeepsThem) {
  const std::vector<std::string_view> args = {"--all", "--years", " 16", "1900"};
  const ParsedCommandLine parsed = parseSearchCommandLine(args);
  ASSERT_EQ(parsed.action, ParsedCommandLine::Action::Run);
  // Stops here when there is no interval, because the lines below dereference it.
  ASSERT_TRUE(parsed.query.years);
  EXPECT_EQ(parsed.query.years->yearFromText, " 16");
  EXPECT_EQ(parsed.query.years->yearToText, "1900");
  EXPECT_EQ(parsed.query.years->yearFrom, 16);
  EXPECT_EQ(parsed.query.years->yearTo, 1900);
}

// What follows would be an error on its own: --bogus is unknown, and --zone lacks its two values.
// Help and version must win over both, and --version must do so even after another option.
TEST(NtsearchCommandLine, HelpAndVersionAnswerWhateverFollows) {
  const ParsedCommandLine help = parseSearchCommandLine({"--help", "--bogus"});
  EXPECT_EQ(help.action, ParsedCommandLine::Action::Help);
  EXPECT_EQ(parseSearchCommandLine({"--all", "--version", "--zone"}).action, ParsedCommandLine::Action::Version);

  // The same through the real tool: help that was asked for is a success, so it goes to standard
  // output with status 0 and leaves standard error empty.
  const batchtest::ToolRun run = runTool({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  for (const char* option : {"--area TEXT",
                             "--zone MIN MAX",
                             "--intensity MIN MAX",
                             "--magnitude MIN MAX",
                             "--all",
                             "--param N TEXT|MIN MAX",
                             "--years FROM TO",
                             "--format FORMAT",
                             "report",
                             "--starttime T",
                             "--maxradiuskm KM",
                             "quakeml",
                             "kml",
                             "text",
                             "csv",
                             "geojson",
                             "--count",
                             "--help",
                             "--version",
                             "Exit status"}) {
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
  // The newlines at both ends pin the complete line of the parameter list, with its column
  // spacing, so a change of layout in the help fails here too.
  EXPECT_NE(run.out.find("\n  26  tenths  mm              Magnit. Macrosism.(Mm)\n"), std::string::npos);
  // The accented letter is expected as its two UTF-8 bytes, so the help has to be written in UTF-8
  // and not in code page 437.
  EXPECT_NE(run.out.find("\n  15  tenths  io              Intensit\xC3\xA0 Epic.(Io)\n"), std::string::npos);
  // The expected text is joined by the compiler from adjacent literals, so NTQUERY_VERSION has to
  // be a string literal.
  EXPECT_EQ(runTool({"--version"}).out, "ntsearch " NTQUERY_VERSION "\n");
}

// Each row is one refused command line. Status 2 goes with arguments that cannot be accepted,
// status 1 with a catalogue that cannot be opened. Several rows pin down which of two possible
// complaints is made: in "--magnitude 6" followed by the catalogue, the path is taken as the
// second value, and the message says that it is not a number.
TEST(NtsearchCommandLine, ErrorsGoToStandardErrorWithTheirStatusAndNothingElse) {
  // A directory that exists on the machine running the test, for the row that gives a directory as
  // the catalogue. Its path differs between machines, so the expected message is built from it.
  const std::string directory = std::filesystem::temp_directory_path().string();
  struct Case {
    std::vector<std::string> args;
    int status;
    // Without the leading "ntsearch: " and the final newline, which the loop below adds. A doubled
    // backslash stands for one that is really printed: the single byte 0x01 in an argument is
    // expected as the four characters \x01.
    std::string message;
  } cases[] = {
      {{}, 2, "no criterion given (--all for every event; ntsearch --help lists the criteria)"},
      {{"--years", "1900", "1950", kFixture},
       2,
       "no criterion given (--all for every event; ntsearch --help lists the criteria)"},
      {{"--format", "csv", kFixture}, 2, "no criterion given (--all for every event; ntsearch --help lists the criteria)"},
      {{"--bogus", "--all"}, 2, "unknown option \"--bogus\" (ntsearch --help lists them)"},
      {{"--all", "-h"}, 2, "unknown option \"-h\" (ntsearch --help lists them)"},
      {{"--format=csv", "--all"}, 2, "unknown option \"--format=csv\" (ntsearch --help lists them)"},
      // A missing value is an error: never the next option, never the catalogue.
      {{"--area"}, 2, "--area needs a value (TEXT)"},
      {{"--area", "--zone", "1", "2"}, 2, "--area needs a value (TEXT)"},
      {{"--zone", "1"}, 2, "--zone needs 2 values (MIN MAX)"},
      {{"--intensity"}, 2, "--intensity needs 2 values (MIN MAX)"},
      {{"--magnitude", "6", kFixture}, 2, "--magnitude: \"" + kFixture + "\" is not a number"},
      {{"--minmagnitude", "--starttime", "1900", kFixture}, 2, "--minmagnitude needs a value (M)"},
      {{"--all", "--limit"}, 2, "--limit needs a value (N)"},
      {{"--param"}, 2, "--param needs a value (N TEXT|MIN MAX)"},
      {{"--param", "14", "5"}, 2, "--param 14 needs 2 values (MIN MAX)"},
      {{"--param", "9"}, 2, "--param 9 needs a value (TEXT)"},
      {{"--param", "28", "1", "2"}, 2, "--param: there is no parameter 28 (1 to 27)"},
      {{"--param", "0", "1", "2"}, 2, "--param: there is no parameter 0 (1 to 27)"},
      {{"--param", "-3", "1", "2"}, 2, "--param: there is no parameter -3 (1 to 27)"},
      {{"--param", "abc", "x"}, 2, "--param: \"abc\" is not a parameter number (1 to 27)"},
      {{"--param", "$1B", "0", "5"}, 2, "--param: \"$1B\" is not a parameter number (1 to 27)"},
      {{"--param", "", "x"}, 2, "--param: \"\" is not a parameter number (1 to 27)"},
      {{"--param", "99999999999", "x"}, 2, "--param: there is no parameter 99999999999 (1 to 27)"},
      {{"--param", "9", "x", "--param", "9", "y"}, 2, "--param given more than once"},
      // A number in full.
      {{"--starttime", "18OO"}, 2, "--starttime: \"18OO\" is not a time (YYYY[-MM[-DD[THH[:MM[:SS]]]]])"},
      {{"--minintensity", "6-7x"}, 2, "--minintensity: \"6-7x\" is not an intensity (1 to 12, 6-7 for 6.5)"},
      {{"--intensity", "6-8", "9"}, 2, "--intensity: \"6-8\" is not a number"},
      {{"--minmagnitude", "1e64"}, 2, "--minmagnitude: \"1e64\" is not a magnitude"},
      {{"--maxdepth", "10km"}, 2, "--maxdepth: \"10km\" is not a depth in kilometres"},
      {{"--zone", "1", "8O"}, 2, "--zone: \"8O\" is not a number"},
      {{"--param", "27", "0", "5 5"}, 2, "--param 27: \"5 5\" is not a number"},
      {{"--all", "--years", "18OO", "1900"}, 2, "--years: \"18OO\" is not a year (at most 4 digits)"},
      {{"--all", "--years", "1600", "19500"}, 2, "--years: \"19500\" is not a year (at most 4 digits)"},
      {{"--starttime", "2016-02-30"}, 2, "--starttime: \"2016-02-30\" is not a time (YYYY[-MM[-DD[THH[:MM[:SS]]]]])"},
      {{"--endtime", "2016-10-30T25"}, 2, "--endtime: \"2016-10-30T25\" is not a time (YYYY[-MM[-DD[THH[:MM[:SS]]]]])"},
      {{"--eventid", "12.5"}, 2, "--eventid: \"12.5\" is not an event identifier (a record number, or h and 16 hex digits)"},
      {{"--eventid", "h179e952fb60ada9"},
       2,
       "--eventid: \"h179e952fb60ada9\" is not an event identifier (a record number, or h and 16 hex digits)"},
      {{"--all", "--eventtype", "earthquake,"},
       2,
       "--eventtype: \"earthquake,\" is not a list of event types (earthquake, or patterns with * and ?)"},
      {{"--all", "--includeallmagnitudes", "yes"}, 2, "--includeallmagnitudes: \"yes\" is not true or false"},
      // Ranges.
      {{"--minlatitude", "91"}, 2, "--minlatitude: \"91\" is not a latitude (-90 to 90)"},
      {{"--lat", "-90.5", "--lon", "0"}, 2, "--lat: \"-90.5\" is not a latitude (-90 to 90)"},
      {{"--maxlongitude", "180.001"}, 2, "--maxlongitude: \"180.001\" is not a longitude (-180 to 180)"},
      {{"--latitude", "42", "--longitude", "13", "--maxradiuskm", "-1"},
       2,
       "--maxradiuskm: \"-1\" is not a radius in kilometres (0 or more)"},
      {{"--latitude", "42", "--longitude", "13", "--maxradius", "181"},
       2,
       "--maxradius: \"181\" is not a radius in degrees (0 to 180)"},
      {{"--all", "--limit", "-5"}, 2, "--limit: \"-5\" is not a whole number of 1 or more"},
      {{"--all", "--limit", "0"}, 2, "--limit: \"0\" is not a whole number of 1 or more"},
      {{"--all", "--offset", "0"}, 2, "--offset: \"0\" is not a whole number of 1 or more"},
      {{"--all", "--limit", "99999999999999999999"},
       2,
       "--limit: \"99999999999999999999\" is too large (the largest accepted is 9223372036854775807)"},
      {{"--minmagnitude", "5", "--magnitudetype", "M-w"},
       2,
       "--magnitudetype: \"M-w\" is not a magnitude type (a name such as Mw, Ms or Mm)"},
      {{"--all", "--orderby", "depth"}, 2, "--orderby: \"depth\" is not an order (time, time-asc, magnitude or magnitude-asc)"},
      // Contradictions.
      {{"--starttime", "2000", "--endtime", "1999-12-31"}, 2, "starttime is after endtime"},
      {{"--minlatitude", "45", "--maxlatitude", "40"}, 2, "minlatitude is above maxlatitude"},
      {{"--mindepth", "10", "--maxdepth", "5"}, 2, "mindepth is above maxdepth"},
      {{"--minmag", "6", "--maxmag", "5.9"}, 2, "minmagnitude is above maxmagnitude"},
      {{"--minintensity", "9", "--maxintensity", "8"}, 2, "minintensity is above maxintensity"},
      {{"--latitude", "42"}, 2, "latitude needs longitude (the centre of the circle)"},
      {{"--maxradiuskm", "50"}, 2, "--maxradiuskm needs latitude and longitude (the centre)"},
      {{"--lat", "42", "--lon", "13", "--maxradius", "1", "--maxradiuskm", "50"},
       2,
       "--maxradiuskm and --maxradius cannot be given together"},
      {{"--lat", "42", "--lon", "13", "--minradiuskm", "50", "--maxradiuskm", "10"}, 2, "--minradiuskm is above --maxradiuskm"},
      {{"--minmagnitude", "5", "--minmagnitude", "6"}, 2, "--minmagnitude given more than once"},
      {{"--minmagnitude", "5", "--minmag", "6"}, 2, "--minmag given more than once"},
      {{"--all", "--all"}, 2, "--all given more than once"},
      {{"--all", "--format", "CSV"},
       2,
       "unknown format \"CSV\" (report, csv, geojson, text, quakeml, kml, hmtk, count, stats or json)"},
      {{"--all", "--format"}, 2, "--format needs a value (FORMAT)"},
      {{"--all", "--format", "csv", "--format", "csv"}, 2, "--format given more than once"},
      {{"--all", "--count", "--format", "csv"}, 2, "--format and --count cannot be given together"},
      {{"--all", "--format", "csv", "--count"}, 2, "--count and --format cannot be given together"},
      {{"--all", "--years", "1900"}, 2, "--years needs 2 values (FROM TO)"},
      {{"--all", "--years", "2000", "1900"}, 2, "--years: the first year \"2000\" is after the last \"1900\""},
      {{"--area", "a", "--years", "0999", "998"}, 2, "--years: the first year \"0999\" is after the last \"998\""},
      {{"--all", "--years", "1", "2", "--years", "1", "2"}, 2, "--years given more than once"},
      // A control character in any value is refused, never dropped (dropped, "A\x01" would find every "A").
      {{"--area", "MESS\x01INA", kFixture},
       2,
       "--area: \"MESS\\x01INA\" holds the control character U+0001 (values take printable characters only)"},
      {{"--area", "a\tb"}, 2, "--area: \"a\\x09b\" holds the control character U+0009 (values take printable characters only)"},
      {{"--param", "9", "A\x7F"},
       2,
       "--param: \"A\\x7f\" holds the control character U+007F (values take printable characters only)"},
      {{"--all", "--years", "1900\r", "1950"},
       2,
       "--years: \"1900\\x0d\" holds the control character U+000D (values take printable characters only)"},
      {{"--minmagnitude", "5\n"},
       2,
       "--minmagnitude: \"5\\x0a\" holds the control character U+000A (values take printable characters only)"},
      // Texts that code page 437 cannot hold.
      {{"--area", "\xE6\x97\xA5"},
       2,
       "--area: \"\xE6\x97\xA5\": the character \"\xE6\x97\xA5\" (U+65E5) has no code page 437 form"},
      {{"--param", "10", "\xE2\x82\xAC"},
       2,
       "--param: \"\xE2\x82\xAC\": the character \"\xE2\x82\xAC\" (U+20AC) has no code page 437 form"},
      {{"--area",
        "a\xFF"
        "b"},
       2,
       "--area: \"a\\xffb\": it is not UTF-8"},
      // What an argument holds is named in the message as text only: no byte of it can act on
      // the terminal the message is read on.
      {{"--minmagnitude", "\x1B[31mX", kFixture},
       2,
       "--minmagnitude: \"\\x1b[31mX\" holds the control character U+001B (values take printable characters only)"},
      {{"--bogus\x1B]0;t\a", "--all"}, 2, "unknown option \"--bogus\\x1b]0;t\\x07\" (ntsearch --help lists them)"},
      {{"--all", "bad\npath\x9B.cat"}, 1, "cannot open the catalogue \"bad\\x0apath\\x9b.cat\": No such file or directory"},
      {{"--all", kFixture, "other.cat"}, 2, "more than one catalogue given (\"" + kFixture + "\" and \"other.cat\")"},
      {{"--all", "no/such/file.cat"}, 1, "cannot open the catalogue \"no/such/file.cat\": No such file or directory"},
      {{"--count", "--area", "x", directory}, 1, "cannot open the catalogue \"" + directory + "\": Is a directory"},
      {{"--all", "/dev/null"}, 1, "cannot open the catalogue \"/dev/null\": not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const batchtest::ToolRun run = runTool(c.args);
    EXPECT_EQ(run.status, c.status);
    // Compares everything written to standard error, so a second message or an added warning fails
    // as well.
    EXPECT_EQ(run.errors, "ntsearch: " + c.message + "\n");
    // Standard output must stay empty, so that a program reading the results never receives part
    // of an answer or an error text among them.
    EXPECT_EQ(run.out, "");
  }
}

// The options come from queryParameters(), so adding a parameter there makes this test fail until
// the help, the manual and the README show it.
TEST(NtsearchCommandLine, EveryOptionAndFormatHasAnExampleInTheHelpTheManualAndTheReadme) {
  const std::string help = searchUsageText();
  // Cut down to the examples, because the option list earlier in the help would otherwise satisfy
  // the searches below. If the heading is gone, find returns npos and substr throws, which fails
  // the test.
  const std::string helpExamples = help.substr(help.find("Examples"));
  std::string manual = fileText(batchtest::sourcePath("doc/ntsearch.1"));
  // The same cut for the manual page; it throws in the same way when the section or the whole file
  // is missing.
  manual = manual.substr(manual.find(".SH EXAMPLES"));
  std::string plain;  // the page's examples with its escaped dashes as dashes
  for (size_t i = 0; i < manual.size(); ++i) {
    // Steps over the backslash, so that the dash after it is the character appended: \-\-area
    // becomes --area. At the last character compare sees only one character and cannot match, so i
    // never runs past the end.
    if (manual.compare(i, 2, "\\-") == 0) ++i;
    plain += manual[i];
  }
  // Searched as a whole, unlike the other two texts.
  const std::string readme = fileText(batchtest::sourcePath("README.md"));
  for (const QueryParameter& p : queryParameters()) {
    // The blank after an option that takes values keeps a longer name from matching: "--maxradius
    // " is not found in "--maxradiuskm 50". An option without values may end its line, so it gets
    // no blank.
    const std::string option = "--" + std::string(p.name) + (p.values > 0 ? " " : "");
    // Falls back to the full option when there is no short form. An empty string would not do,
    // since find reports it as present in any text and the checks below would then always pass.
    const std::string shortOption = p.shortForm.empty() ? option : "--" + std::string(p.shortForm) + " ";
    SCOPED_TRACE(option);
    // The help has to show the full name; the manual and the README may use the short form
    // instead.
    EXPECT_NE(helpExamples.find(option), std::string::npos);
    EXPECT_TRUE(plain.find(option) != std::string::npos || plain.find(shortOption) != std::string::npos);
    // The README may also just name the parameter between backquotes, without the dashes.
    EXPECT_TRUE(readme.find(option) != std::string::npos || readme.find(shortOption) != std::string::npos ||
                readme.find("`" + std::string(p.name) + "`") != std::string::npos);
  }
  // This list is written by hand, so a new output format has to be added here to be checked.
  for (const char* format : {"csv", "geojson", "text", "quakeml", "kml"}) {
    SCOPED_TRACE(format);
    const std::string option = std::string("--format ") + format;
    EXPECT_NE(helpExamples.find(option), std::string::npos);
    EXPECT_NE(plain.find(option), std::string::npos);
    EXPECT_NE(readme.find(option), std::string::npos);
  }
}
