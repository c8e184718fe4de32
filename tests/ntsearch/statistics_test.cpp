// ntsearch --stats, --decluster and --mark-clusters on the bundled sample: the options' checks,
// declustering as a criterion of every format, and the statistics' text and JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ntsearch_run.h"
#include "support/temp_dir.h"

namespace {

using batchtest::runTool;

// These tests read the catalogue but do not create it, so it must already be in the build
// directory when they run.
const std::string kSample = std::string(NTQUERY_BINARY_DIR) + "/cpti15.cat";

// Puts the catalogue after all the options. The last option in args must have all its values, or
// it would take the path as one of them. args is a copy, so the caller's list does not change.
std::vector<std::string> with(std::vector<std::string> args) {
  args.push_back(kSample);
  return args;
}

// Counts newline characters, so a last line without one is not counted, while a CSV row ending in
// \r\n counts once.
size_t lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// A number member of the JSON object `json`, as its text.
std::string member(const std::string& json, const std::string& name) {
  // Finds the first member of that name at any depth, with the colon directly after the closing
  // quote.
  const size_t at = json.find("\"" + name + "\":");
  if (at == std::string::npos) return "";
  // Skips the name, its two quotes and the colon. In {"count":12,"x":1} the member begins at 1, so
  // the value begins at 1 + 5 + 3 = 9.
  const size_t from = at + name.size() + 3;
  // The value ends before the next comma or closing brace, giving "12" in that example. This suits
  // numbers; a text holding a comma would be cut short.
  return json.substr(from, json.find_first_of(",}", from) - from);
}

// The rows refuse single values out of range or misspelt, and options that do not go together. The
// sample is a readable catalogue, so the complaint must be about the options.
TEST(NtsearchStatistics, OptionsAreCheckedAndAgree) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--all", "--mc", "4"}, "--mc is an option of the statistics: give stats too"},
      {{"--all", "--stats", "--format", "csv"}, "stats writes text, or one JSON object with format json (not --format csv)"},
      {{"--all", "--stats", "--count"}, "stats and count cannot be given together"},
      {{"--all", "--stats", "--dm", "0.125"}, "--dm: \"0.125\" is not a bin width from 0.01 to 1 with at most 2 decimals"},
      {{"--all", "--stats", "--dm", "0"}, "--dm: \"0\" is not a bin width from 0.01 to 1 with at most 2 decimals"},
      {{"--all", "--stats", "--mc", "x"}, "--mc: \"x\" is not a magnitude from -2 to 10 with at most 2 decimals"},
      {{"--all", "--stats", "--bmethod", "aki"}, "--bmethod: \"aki\" is not a b-value method (tinti-mulargia or utsu)"},
      {{"--all", "--decluster", "GK"}, "--decluster: \"GK\" is not a declustering window (gk, gruenthal or uhrhammer)"},
      {{"--all", "--decluster", "gk", "--mark-clusters", "gk", "--format", "csv"},
       "--mark-clusters: decluster and mark-clusters cannot be given together"},
      {{"--all", "--mark-clusters", "gk", "--format", "text"},
       "mark-clusters adds the columns cluster and role to csv and geojson (or give stats)"},
      {{"--all", "--stats", "--completeness", "1980"},
       "--completeness: \"1980\": the magnitude must be a number from -2 to 10 with at most 2 decimals; nor can it be read as a "
       "file (No such file or directory)"},
  };
  for (const Case& c : cases) {
    // with() adds the path to a copy, so this is still the last argument of the row itself.
    SCOPED_TRACE(c.args.back());
    const batchtest::ToolRun run = runTool(with(c.args));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.errors, "ntsearch: " + c.message + "\n");
    EXPECT_EQ(run.out, "");
  }
}

// The number kept by declustering is taken once from the statistics and then has to agree with the
// count, with the rows of the CSV and with the roles that marking gives.
TEST(NtsearchStatistics, DeclusteringIsACriterionOfEveryFormat) {
  const std::string stats = runTool(with({"--starttime", "1900", "--decluster", "gk", "--stats", "--format", "json"})).out;
  const std::string kept = member(stats, "count");
  // Needed before std::stoi, which throws on the empty text that member() returns for a missing
  // name.
  ASSERT_FALSE(kept.empty());
  // 3129 events have a date from 1900 on, so declustering must remove at least one.
  EXPECT_LT(std::stoi(kept), 3129);
  EXPECT_EQ(runTool(with({"--starttime", "1900", "--decluster", "gk", "--count"})).out, kept + "\n");
  const std::string csv = runTool(with({"--starttime", "1900", "--decluster", "gk", "--format", "csv"})).out;
  // One line more than the events, for the header. With --limit 5 the text format below gives 5 +
  // 1 = 6 lines in the same way.
  EXPECT_EQ(lines(csv), static_cast<size_t>(std::stoi(kept)) + 1);
  EXPECT_EQ(lines(runTool(with({"--starttime", "1900", "--decluster", "gk", "--format", "text", "--limit", "5"})).out), 6u);
  // Marking keeps every event; those that declustering keeps are its independent events and
  // mainshocks.
  const std::string marked = runTool(with({"--starttime", "1900", "--mark-clusters", "gk", "--format", "csv"})).out;
  EXPECT_EQ(lines(marked), 3129u + 1);
  // The line end in the pattern makes these the last two columns, which the loop below relies on.
  EXPECT_NE(marked.find(",cluster,role\r\n"), std::string::npos);
  size_t keptRows = 0;
  // Each pass stops at the end of one row; starting at + 1 moves the search past the line end
  // already found. The header is read too, but its last cell is "role", which counts as neither
  // kind.
  for (size_t at = 0; (at = marked.find("\r\n", at + 1)) != std::string::npos;) {
    // Searching backwards from the line end finds the comma before the last cell. For a row ending
    // in ",7,mainshock" the role is then "mainshock".
    const size_t start = marked.rfind(',', at);
    const std::string role = marked.substr(start + 1, at - start - 1);
    keptRows += role == "independent" || role == "mainshock";
  }
  EXPECT_EQ(keptRows, static_cast<size_t>(std::stoi(kept)));
  const std::string geojson = runTool(with({"--eventid", "4673", "--mark-clusters", "gk", "--format", "geojson"})).out;
  // An event in no cluster has a null cluster number, not a zero or a missing member. The two
  // braces show that these members come last in their object.
  EXPECT_NE(geojson.find(",\"cluster\":null,\"role\":\"independent\"}}"), std::string::npos);
}

TEST(NtsearchStatistics, TextForAPersonAndACompletenessTableFromAFile) {
  const batchtest::ToolRun text = runTool(with({"--starttime", "1900", "--stats"}));
  EXPECT_EQ(text.status, 0);
  // The period counts both end years: 2020 - 1900 + 1 = 121. The b-value line is given without a
  // newline, so more text may follow it.
  for (const char* line :
       {"Events found                  3129\n", "Period                        1900-2020 (121 years)\n",
        "Mc used                       4.4 (maximum curvature)\n", "b (Tinti-Mulargia)            1.053 ± 0.028"}) {
    EXPECT_NE(text.out.find(line), std::string::npos) << line;
  }
  // Few events: a warning, not a refusal.
  EXPECT_NE(runTool(with({"--eventid", "4673", "--stats"})).out.find("Warning: only 0 events from Mc up"), std::string::npos);
  TempDir dir("ntsearch-completeness");
  // In a file the entries stand on lines of their own, and the line starting with # must be
  // ignored; on the command line the same entries are separated by commas.
  const std::string file = dir.file("table.txt", "# year magnitude\n1950 4.0\n1900 5.0\n1600 6.0\n");
  const std::string fromFile = runTool(with({"--all", "--stats", "--format", "json", "--completeness", file})).out;
  const std::string fromText =
      runTool(with({"--all", "--stats", "--format", "json", "--completeness", "1950 4.0, 1900 5.0, 1600 6.0"})).out;
  // The two answers must be equal to the byte, so the output cannot depend on where the table came
  // from. The next check shows the form echoed for both, a list with commas.
  EXPECT_EQ(fromFile, fromText);
  EXPECT_NE(fromText.find("\"completeness\":\"1950 4.0, 1900 5.0, 1600 6.0\""), std::string::npos);
  EXPECT_NE(fromText.find("\"weichert\":{\"valid\":true"), std::string::npos);
  // A fixed Mc and Aki-Utsu's b are echoed and used.
  const std::string fixed = runTool(with({"--all", "--stats", "--format", "json", "--mc", "4.5", "--bmethod", "utsu"})).out;
  // Shows that the given 4.5 is used as it stands and reported as fixed, in place of a value
  // estimated from the events.
  EXPECT_NE(fixed.find("\"used\":4.5,\"fixed\":true"), std::string::npos);
  EXPECT_NE(fixed.find("\"bmethod\":\"utsu\""), std::string::npos);
}

}  // namespace
