// Runs ntsearch in the test process, its standard output caught in a temporary file; or any
// program through the shell.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "ntsearch/ntsearch_tool.h"

namespace batchtest {

struct ToolRun {
  int status = -1;
  std::string out;
  std::string errors;
};

inline ToolRun runTool(const std::vector<std::string>& args, const CatalogueOpener& open = openFileSource) {
  ToolRun run;
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  if (!file) return run;
  const std::vector<std::string_view> views(args.begin(), args.end());
  run.status = runNtsearch(views, fileno(file), run.errors, open);
  std::rewind(file);
  char block[65536];
  for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) run.out.append(block, n);
  std::fclose(file);
  return run;
}

// Runs `command` with bash: what it writes to standard output, and its exit status.
inline ToolRun shell(const std::string& command) {
  ToolRun run;
  std::FILE* p = popen(("bash -c '" + command + "'").c_str(), "r");
  EXPECT_NE(p, nullptr);
  if (!p) return run;
  char block[4096];
  for (size_t n; (n = std::fread(block, 1, sizeof block, p)) > 0;) run.out.append(block, n);
  const int status = pclose(p);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

inline const std::string kNtsearch = std::string(NTQUERY_BINARY_DIR) + "/ntsearch";

inline std::string sourcePath(std::string_view relative) { return std::string(NTQUERY_SOURCE_DIR) + "/" + std::string(relative); }

inline const std::string kFixture = sourcePath("tests/ntsearch/fixture.cat");

}  // namespace batchtest
