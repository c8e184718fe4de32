// The questions of a seismologist on the bundled sample (build/cpti15.cat, imported from
// data/CPTI15_v4.0.csv), answered by ntsearch and checked against the source itself.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ntsearch_run.h"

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
  const batchtest::ToolRun run =
      shell("python3 " + sourcePath("tests/ntsearch/sample_reference.py") + " " + sourcePath("data/CPTI15_v4.0.csv") + " " + arguments);
  EXPECT_EQ(run.status, 0);
  return run.out;
}

}  // namespace

TEST(SampleQueries, ARadiusAndAMagnitudeGiveWhatTheSourceGives) {
  const std::string found = recordsFound({"--latitude", "42.35", "--longitude", "13.40", "--maxradiuskm", "50", "--minmagnitude", "5"});
  EXPECT_EQ(found, reference("radius 42.35 13.40 50 5"));
  EXPECT_NE(found.find("\n2110\n"), std::string::npos);  // Marsica, 13 January 1915
}

TEST(SampleQueries, Valnerina2016IsFoundByItsInstrumentalMagnitude) {
  // The Mw 6.61 of 30 October 2016 has only an instrumental magnitude, as have its neighbours of
  // 26 October; the Mw 6.5 of 24 August has a macroseismic one.
  const std::string found = recordsFound({"--minmagnitude", "6", "--starttime", "1900"});
  for (const char* record : {"\n4632\n", "\n4663\n", "\n4673\n", "\n2110\n"}) EXPECT_NE(found.find(record), std::string::npos) << record;
  EXPECT_EQ(found, recordsFound({"--minmag", "6", "--start", "1900-01-01T00:00:00"}));
  const batchtest::ToolRun text = runTool({"--eventid", "4673", "--format", "text", kSample});
  EXPECT_EQ(text.out.substr(text.out.find('\n') + 1), "4673|2016-10-30T06:40:17|42.83|13.109|10|BSI017A||||Ms|6.6||VALNERINA\n");
  EXPECT_NE(recordsFound({"--param", "22", "6.5", "7"}).find("\n4673\n"), std::string::npos);
}

TEST(SampleQueries, ADepthOfZeroIsOnlyAKnownZero) {
  const std::string found = recordsFound({"--mindepth", "0", "--maxdepth", "0"});
  EXPECT_EQ(found, reference("depth0"));
  EXPECT_FALSE(found.empty());
}
