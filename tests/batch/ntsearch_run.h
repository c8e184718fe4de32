// Runs ntsearch in the test process: its standard output is caught in a temporary file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "batch/ntsearch_tool.h"

namespace batchtest {

struct ToolRun {
  // Stays -1 when no temporary file could be made, since the tool is then not run.
  int status = -1;
  std::string out;
  std::string errors;
};

inline ToolRun runTool(const std::vector<std::string>& args) {
  ToolRun run;
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  if (!file) return run;
  // These views point into the strings of args and copy no text.
  const std::vector<std::string_view> views(args.begin(), args.end());
  run.status = runNtsearch(views, fileno(file), run.errors);
  // Output written through the descriptor moves the file offset the stream shares, so reading must
  // go back to the start.
  std::rewind(file);
  char block[65536];
  // Appending by count keeps zero bytes; a read error ends the loop just as the end of file does.
  for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) run.out.append(block, n);
  std::fclose(file);
  return run;
}

inline std::string sourcePath(std::string_view relative) { return std::string(NTQUERY_SOURCE_DIR) + "/" + std::string(relative); }

inline const std::string kFixture = sourcePath("tests/batch/fixture.cat");

}  // namespace batchtest
