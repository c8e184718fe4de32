// The questions of a seismologist on the bundled sample (build/cpti15.cat, imported from
// data/CPTI15_v4.0.csv), answered by ntsearch and checked against the source itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "ntsearch_run.h"
#include "support/test_random.h"

using batchtest::runTool;
using batchtest::shell;
using batchtest::sourcePath;

namespace {

const std::string kSample = std::string(NTQUERY_BINARY_DIR) + "/cpti15.cat";

// The record numbers of the events ntsearch finds with `args`, one per line.
std::string recordsFound(std::vector<std::string> args) {
  args.insert(args.end(), {"--format", "text", kSample});
  const batchtest::ToolRun run = runTool(args);
  EXPECT_EQ(run.status, 0) << run.errors;
  std::istringstream lines(run.out);
  std::string line, records;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) records += line.substr(0, line.find('|')) + "\n";
  return records;
}

// What the independent computation from the source CSV gives.
std::string reference(const std::string& arguments) {
  const batchtest::ToolRun run = shell("python3 " + sourcePath("tests/ntsearch/sample_reference.py") + " " +
                                       sourcePath("data/CPTI15_v4.0.csv") + " " + arguments);
  EXPECT_EQ(run.status, 0);
  return run.out;
}

}  // namespace

TEST(SampleQueries, ARadiusAndAMagnitudeGiveWhatTheSourceGives) {
  const std::string found =
      recordsFound({"--latitude", "42.35", "--longitude", "13.40", "--maxradiuskm", "50", "--minmagnitude", "5"});
  EXPECT_EQ(found, reference("radius 42.35 13.40 50 5"));
  EXPECT_NE(found.find("\n2110\n"), std::string::npos);  // Marsica, 13 January 1915
}

// The preferred magnitude of every event is the source's MwDef, and a bound on it finds what a
// bound on MwDef finds: 91 events of Mw 6 or more (not 105, as tenths rounded would give, nor
// 99, as the macroseismic magnitude where known would).
TEST(SampleQueries, ThePreferredMagnitudeIsTheSourcesMwDef) {
  const std::string six = reference("minmag 6");
  EXPECT_EQ(recordsFound({"--minmagnitude", "6"}), six);
  EXPECT_EQ(std::count(six.begin(), six.end(), '\n'), 91);

  // Every event's preferred magnitude in the CSV ("record" and "mm" columns) against MwDef.
  const batchtest::ToolRun csv = runTool({"--all", "--format", "csv", kSample});
  ASSERT_EQ(csv.status, 0) << csv.errors;
  const auto cellsOf = [](const std::string& row) {
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (const char c : row) {
      if (c == '"') quoted = !quoted;
      else if (c == ',' && !quoted) cells.emplace_back();
      else cells.back() += c;
    }
    return cells;
  };
  std::istringstream lines(csv.out);
  std::string line;
  std::getline(lines, line);
  const std::vector<std::string> names = cellsOf(line);
  const size_t record = std::find(names.begin(), names.end(), "record") - names.begin();
  const size_t preferred = std::find(names.begin(), names.end(), "mm") - names.begin();
  ASSERT_LT(preferred, names.size()) << line;
  std::string found;
  while (std::getline(lines, line)) {
    const std::vector<std::string> cells = cellsOf(line);
    if (!cells[preferred].empty()) found += cells[record] + "," + cells[preferred] + "\n";
  }
  EXPECT_EQ(found, reference("preferred"));
}

TEST(SampleQueries, Valnerina2016IsFoundByItsInstrumentalMagnitude) {
  // The Mw 6.61 of 30 October 2016 has its preferred magnitude from the moment tensor, as have
  // its neighbours of 26 October; the Mw 6.5 of 24 August has a macroseismic one.
  const std::string found = recordsFound({"--minmagnitude", "6", "--starttime", "1900"});
  for (const char* record : {"\n4632\n", "\n4663\n", "\n4673\n", "\n2110\n"})
    EXPECT_NE(found.find(record), std::string::npos) << record;
  EXPECT_EQ(found, recordsFound({"--minmag", "6", "--start", "1900-01-01T00:00:00"}));
  const batchtest::ToolRun text = runTool({"--eventid", "4673", "--format", "text", kSample});
  EXPECT_EQ(text.out.substr(text.out.find('\n') + 1),
            "4673|2016-10-30T06:40:17|42.83|13.109|10|BSI017A|cpti15.cat|INGV||Mw|6.61||VALNERINA|earthquake\n");
  EXPECT_NE(recordsFound({"--param", "22", "6.5", "7"}).find("\n4673\n"), std::string::npos);
}

TEST(SampleQueries, ADepthOfZeroIsOnlyAKnownZero) {
  const std::string found = recordsFound({"--mindepth", "0", "--maxdepth", "0"});
  EXPECT_EQ(found, reference("depth0"));
  EXPECT_FALSE(found.empty());
}

TEST(SampleQueries, CriteriaTogetherFindWhatEachFindsAlone) {
  // Each combination must find exactly the events every one of its criteria finds alone, in
  // the file's order, however the order of the tests adapts along the file.
  const std::vector<std::vector<std::string>> criteria = {
      {"--starttime", "1700"},     {"--endtime", "1980-06"},  {"--minmagnitude", "4.5"},
      {"--maxmagnitude", "6"},     {"--mindepth", "5"},       {"--maxdepth", "20"},
      {"--minlatitude", "40"},     {"--maxlongitude", "14"},  {"--latitude", "42", "--longitude", "13", "--maxradiuskm", "150"},
      {"--minintensity", "6-7"},   {"--area", "a"},           {"--zone", "0", "0"},
      {"--magnitude", "4", "5.5"}, {"--param", "10", "CFTI"}, {"--magnitudetype", "Ms"},
  };
  std::vector<std::vector<std::string>> alone;
  for (const std::vector<std::string>& c : criteria) {
    const std::string found = recordsFound(c);
    std::vector<std::string> records;
    std::istringstream lines(found);
    for (std::string r; std::getline(lines, r);) records.push_back(r);
    alone.push_back(records);
  }
  testsupport::TestRandom random(15);
  for (int round = 0; round < 40; ++round) {
    std::vector<std::string> args;
    std::vector<size_t> chosen;
    const size_t wanted = 2 + random() % 3;
    if (round == 0) chosen = {0, 5, 6};  // three criteria that each turn many events away
    for (const size_t i : chosen) args.insert(args.end(), criteria[i].begin(), criteria[i].end());
    while (chosen.size() < wanted) {
      const size_t i = random() % criteria.size();
      if (std::find(chosen.begin(), chosen.end(), i) != chosen.end()) continue;
      chosen.push_back(i);
      args.insert(args.end(), criteria[i].begin(), criteria[i].end());
    }
    std::string expected;
    for (const std::string& r : alone[chosen[0]]) {
      bool everywhere = true;
      for (size_t c = 1; c < chosen.size(); ++c)
        everywhere = everywhere && std::find(alone[chosen[c]].begin(), alone[chosen[c]].end(), r) != alone[chosen[c]].end();
      if (everywhere) expected += r + "\n";
    }
    std::string label;
    for (const std::string& a : args) label += a + " ";
    SCOPED_TRACE(label);
    EXPECT_EQ(recordsFound(args), expected);
  }
}

// An order or a window with no criterion asks about every event, as the service's
// query?orderby=magnitude&limit=5 does: the five largest.
TEST(SampleQueries, AnOrderOrAWindowAloneMeansEveryEvent) {
  EXPECT_EQ(recordsFound({"--orderby", "magnitude", "--limit", "5"}), "551\n169\n1268\n892\n1972\n");
  EXPECT_EQ(recordsFound({"--orderby", "magnitude", "--limit", "5"}),
            recordsFound({"--all", "--orderby", "magnitude", "--limit", "5"}));
  EXPECT_EQ(recordsFound({"--offset", "4890"}), recordsFound({"--all", "--offset", "4890"}));
  EXPECT_EQ(recordsFound({"--limit", "3"}), recordsFound({"--all", "--limit", "3"}));
}

// A search text is folded as the import folds names: lower-case accented letters find the
// capitals the import wrote, and a vowel whose capital code page 437 lacks finds its Italian
// form with an apostrophe.
TEST(SampleQueries, SearchTextsFoldAsTheImportFoldsNames) {
  const struct {
    std::string typed, stored;
  } cases[] = {{"forlì", "FORLI'"}, {"Forlì", "forli'"}, {"léman", "l\xC3\x89man"}, {"préalpes de digne", "PRÉALPES DE DIGNE"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string found = recordsFound({"--area", c.typed});
    EXPECT_FALSE(found.empty());
    EXPECT_EQ(found, recordsFound({"--area", c.stored}));
  }
  EXPECT_EQ(recordsFound({"--area", "forlì"}).substr(0, 4), "115\n");  // 4 August 1383, FORLI'
}
