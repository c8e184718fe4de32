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

TEST(SampleQueries, ADepthOfZeroIsOnlyAKnownZero) {
  const std::string found = recordsFound({"--mindepth", "0", "--maxdepth", "0"});
  EXPECT_EQ(found, reference("depth0"));
  EXPECT_FALSE(found.empty());
}
