// The file size limit of the shell (ulimit -f) stops an output part way. The tools then report a
// write error, as for a full disk, instead of dying of the signal the limit sends by default.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "ntsearch_run.h"
#include "support/temp_dir.h"

using batchtest::kFixture;
using batchtest::kNtsearch;
using batchtest::shell;
using batchtest::sourcePath;
using batchtest::ToolRun;

TEST(FileSizeLimit, AnOutputPastTheLimitIsAWriteError) {
  TempDir temp("ntquery-limit");
  const std::string dir = temp.root();
  const std::string limit = "ulimit -f 1; ";  // 1 KiB: less than any of these outputs
  // The fixture's events ten times over.
  const std::string catalogue = dir + "/ten.cat";
  ASSERT_EQ(shell("for i in 1 2 3 4 5 6 7 8 9 10; do cat " + kFixture + "; done >" + catalogue).status, 0);

  for (const char* format : {"report", "csv", "geojson"}) {
    SCOPED_TRACE(format);
    const ToolRun search =
        shell(limit + kNtsearch + " --all --format " + format + " " + catalogue + " 2>&1 >" + dir + "/found; echo \"status $?\"");
    EXPECT_EQ(search.out, "ntsearch: write error: File too large\nstatus 1\n");
  }

  const std::string importer = std::string(NTQUERY_BINARY_DIR) + "/ntimport";
  const ToolRun import = shell(limit + importer + " " + sourcePath("tests/ntimport/cpti15_v4.0_fixture.csv") + " " + dir +
                               "/new.cat 2>&1; echo \"status $?\"");
  EXPECT_EQ(import.out, "ntimport: write error: " + dir + "/new.cat: File too large\nstatus 1\n");
  EXPECT_FALSE(std::filesystem::exists(dir + "/new.cat"));
  std::filesystem::remove(dir + "/found");
  std::filesystem::remove(catalogue);
  EXPECT_TRUE(std::filesystem::is_empty(dir)) << "the partial import was left behind";
}
