// Into a regular file the thread team's output is what a pipe gets, after what the file held
// before and before what comes after, also when it was opened to append, and a write that fails
// part way (a file size limit) is a write error with every byte before it in place.
#include <gtest/gtest.h>

#include <string>

#include "ntsearch_run.h"
#include "support/temp_dir.h"

using batchtest::kNtsearch;
using batchtest::shell;
using batchtest::ToolRun;

namespace {

const std::string kGenerator = std::string(NTQUERY_BINARY_DIR) + "/gen_catalogue";

std::string fileText(const std::string& path) { return shell("cat " + path).out; }

}  // namespace

TEST(OutputFile, TheTeamWritesARegularFileAsAPipeGetsIt) {
  TempDir temp("ntsearch-output-file");
  const std::string dir = temp.root();
  // 40,000 events, 5.4 MB: blocks for four workers.
  const std::string catalogue = dir + "/big.cat";
  ASSERT_EQ(shell(kGenerator + " 40000 3 >" + catalogue).status, 0);
  const std::string out = dir + "/out";
  for (const std::string args : {"--all --format quakeml", "--all --format csv", "--all --format report",
                                 "--all --offset 1000 --limit 20000 --format kml", "--intensity 7 10 --format text"}) {
    SCOPED_TRACE(args);
    const std::string search = kNtsearch + " --no-index " + args + " " + catalogue;
    const ToolRun piped = shell(search + " --threads 1 | cat");
    ASSERT_EQ(piped.status, 0);
    ASSERT_GT(piped.out.size(), 100000u);
    // Bytes before and after the search's, through the same descriptor.
    ASSERT_EQ(shell("{ printf before; " + search + " --threads 4; printf after; } >" + out).status, 0);
    EXPECT_TRUE(fileText(out) == "before" + piped.out + "after");
    // Opened to append: written in order, after what was there.
    ASSERT_EQ(shell("printf held >" + out + " && " + search + " --threads 4 >>" + out).status, 0);
    EXPECT_TRUE(fileText(out) == "held" + piped.out);
  }
}

TEST(OutputFile, AWritePastTheFileSizeLimitIsAWriteErrorWithTheBytesBeforeIt) {
  TempDir temp("ntsearch-output-file");
  const std::string dir = temp.root();
  const std::string catalogue = dir + "/big.cat";
  ASSERT_EQ(shell(kGenerator + " 40000 3 >" + catalogue).status, 0);
  const std::string search = kNtsearch + " --no-index --all --format quakeml " + catalogue;
  const ToolRun whole = shell(search + " --threads 1 | cat");
  const std::string out = dir + "/out";
  // 4 MiB of about 40: the limit falls within a run of pieces written whole.
  const ToolRun limited = shell("ulimit -f 4096; " + search + " --threads 4 2>&1 >" + out + "; echo \"status $?\"");
  EXPECT_EQ(limited.out, "ntsearch: write error: File too large\nstatus 1\n");
  const std::string written = fileText(out);
  EXPECT_EQ(written.size(), 4096u * 1024);
  EXPECT_TRUE(whole.out.compare(0, written.size(), written) == 0);
}
