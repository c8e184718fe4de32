// A catalogue changed on disk while a search reads it: the search fails with "the catalogue
// changed while it was read" rather than answer from two files; a file renamed over it is no
// change for a search in flight.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "../support/catalogue_lines.h"
#include "../support/temp_dir.h"
#include "ntsearch/ntsearch_tool.h"
#include "ntsearch_run.h"

namespace {

// A header line and `events` events of the year `year`.
std::string catalogue(int events, std::string_view year) {
  std::string text = "Catalogo di prova\r\n";
  for (int i = 1; i <= events; ++i) text += eventLine(i, year) + "\r\n";
  return text;
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string errors;
};

// Runs ntsearch on `path` into a pipe that is not read until `change` has run, so the search
// stands still early in the file while the file changes under it.
Outcome searchWhile(const std::string& path, const std::string& threads, const std::function<void()>& change) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  Outcome o;
  std::thread search([&] {
    const std::vector<std::string_view> args = {"--all", "--format", "text", "--threads", threads, path};
    o.status = runNtsearch(args, fds[1], o.errors, openFileSource);
    ::close(fds[1]);
  });
  // The search has filled the pipe and waits in a write.
  char first[4096];
  const ssize_t n = ::read(fds[0], first, sizeof first);
  EXPECT_GT(n, 0);
  if (n > 0) o.out.append(first, static_cast<size_t>(n));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  change();
  char block[65536];
  for (ssize_t m; (m = ::read(fds[0], block, sizeof block)) > 0;) o.out.append(block, static_cast<size_t>(m));
  search.join();
  ::close(fds[0]);
  return o;
}

}  // namespace

TEST(ChangedCatalogue, ChangedInPlaceIsAReadErrorWithAnyThreads) {
  TempDir dir;
  // 12 MB: far more than the workers read ahead while the output waits.
  const std::string old = catalogue(90000, "1900");
  const std::string shorter = dir.file("short.cat", catalogue(5000, "2000"));
  const std::string sameSize = dir.file("same.cat", catalogue(90000, "2001"));
  const std::string longer = dir.file("long.cat", catalogue(120000, "2002"));
  struct Case {
    const char* what;
    std::string replacement;
  } cases[] = {{"cut short (cp over it)", shorter}, {"rewritten at the same size", sameSize}, {"grown", longer}};
  for (const Case& c : cases) {
    for (const char* threads : {"1", "4"}) {
      SCOPED_TRACE(std::string(c.what) + ", threads " + threads);
      const std::string served = dir.file("served.cat", old);
      const Outcome o = searchWhile(served, threads, [&] {
        std::filesystem::copy_file(c.replacement, served, std::filesystem::copy_options::overwrite_existing);
      });
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.errors, "ntsearch: read error: the catalogue changed while it was read\n");
      // Nothing of the new file is given as if it were the old one.
      EXPECT_EQ(o.out.find("|2000-"), std::string::npos);
    }
  }
}

TEST(ChangedCatalogue, AFileRenamedOverItLeavesTheSearchOnTheOldOne) {
  TempDir dir;
  const std::string old = catalogue(90000, "1900");
  const std::string served = dir.file("served.cat", old);
  const batchtest::ToolRun whole = batchtest::runTool({"--all", "--format", "text", "--threads", "1", served});
  ASSERT_EQ(whole.status, 0);
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    dir.file("served.cat", old);
    const std::string next = dir.file("next.cat", catalogue(5000, "2000"));
    const Outcome o = searchWhile(served, threads, [&] { std::filesystem::rename(next, served); });
    EXPECT_EQ(o.status, 0) << o.errors;
    EXPECT_EQ(o.out, whole.out);
  }
}
