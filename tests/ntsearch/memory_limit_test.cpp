// Under a limit on address space (ulimit -v) threads cannot start, or start and find no memory:
// the search goes on with fewer of them, down to the calling thread alone. A search that needs
// more memory than there is (a sort of every event) ends with one line and status 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ntsearch_run.h"
#include "support/temp_dir.h"

using batchtest::kNtsearch;
using batchtest::shell;
using batchtest::ToolRun;

namespace {

const std::string kGenerator = std::string(NTQUERY_BINARY_DIR) + "/gen_catalogue";

// The sanitizers reserve far more address space than any of these limits allows: GCC says so
// with __SANITIZE_ADDRESS__, clang with __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NTQUERY_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NTQUERY_TEST_SANITIZED 1
#endif
#endif
#ifdef NTQUERY_TEST_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// 300,000 events, 40 MB: enough blocks for 38 threads, each with a stack of its own.
class MemoryLimit : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    temp_ = new TempDir("ntsearch-memory");
    catalogue_ = temp_->root() + "/big.cat";
    ASSERT_EQ(shell(kGenerator + " 300000 7 >" + catalogue_).status, 0);
  }
  static void TearDownTestSuite() {
    delete temp_;
    temp_ = nullptr;
  }
  void SetUp() override {
    if (kSanitized) GTEST_SKIP() << "memory limits are not tried under the sanitizers";
  }

  // ntsearch ARGS on the catalogue under `ulimit -v KIB`: "status N", then what it wrote to
  // standard error and standard output.
  static ToolRun limited(int kib, const std::string& args) {
    const std::string out = temp_->root() + "/out";
    return shell("(ulimit -v " + std::to_string(kib) + " && exec " + kNtsearch + " " + args + " " + catalogue_ + " >" + out +
                 " 2>&1); echo \"status $?\"; cat " + out);
  }

  static TempDir* temp_;
  static std::string catalogue_;
};

TempDir* MemoryLimit::temp_ = nullptr;
std::string MemoryLimit::catalogue_;

TEST_F(MemoryLimit, ThreadsThatCannotStartMeanFewerThreadsNeverAnAbort) {
  // From no worker at all to a few dozen: the count is always the whole file's.
  for (int kib = 20000; kib <= 60000; kib += 4000) {
    for (const char* threads : {"64", "1024"}) {
      SCOPED_TRACE("ulimit -v " + std::to_string(kib) + ", --threads " + threads);
      const ToolRun run = limited(kib, std::string("--all --count --threads ") + threads);
      EXPECT_EQ(run.out, "status 0\n300000\n");
    }
  }
  for (const int kib : {100000, 200000, 500000}) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kib));
    EXPECT_EQ(limited(kib, "--all --count").out, "status 0\n300000\n");
  }
  // The output of several threads is still the one thread's.
  const ToolRun one = limited(500000, "--param 14 8 11 --format csv --threads 1");
  const ToolRun many = limited(100000, "--param 14 8 11 --format csv --threads 64");
  EXPECT_EQ(one.out.substr(0, 9), "status 0\n");
  EXPECT_GT(one.out.size(), 100000u);
  EXPECT_EQ(many.out, one.out);
}

TEST_F(MemoryLimit, RunningOutOfMemoryIsOneLineAndStatusOne) {
  // Every event kept to be sorted, in less memory than they take: nothing of the answer goes out.
  const ToolRun sorted = limited(60000, "--all --orderby magnitude --format csv");
  EXPECT_EQ(sorted.out,
            "status 1\nntsearch: out of memory: every event found is kept to be sorted (add --limit, or narrow the "
            "search); the output is incomplete\n");
  // With a limit only the best are kept, and they fit (one thread: the memory threads take is the
  // other test's).
  const ToolRun best = limited(60000, "--all --orderby magnitude --limit 3 --format text --threads 1");
  EXPECT_EQ(best.out.substr(0, 9), "status 0\n");
  EXPECT_EQ(std::count(best.out.begin(), best.out.end(), '\n'), 1 + 1 + 3);  // the status, the header, 3 events
}

}  // namespace
