// A whole dialogue in memory, for tests: a catalogue file in a temporary folder, the start-up
// survey over it, a scripted keyboard, the 80x25 console with every screen kept as it stood at
// each wait for a key, and a printer writing to a file in that folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue_file.h"
#include "app/program_state.h"
#include "devices/console.h"
#include "devices/printer.h"
#include "support/temp_dir.h"
#include "support/scripted_keys.h"
#include "support/catalogue_lines.h"
#include "support/recording_display.h"

namespace testsupport {

// The screens as they stood at each wait for a key.
using SnapshotDisplay = RecordingDisplay;
using ::screenText;

// A full-width event line: each text placed at its column (counted from 1).
inline std::string eventLine(std::initializer_list<std::pair<int, std::string_view>> texts) { return lineAtColumns(texts); }

class Session {
 public:
  explicit Session(const std::string& catalogue) {
    std::ofstream(cataloguePath, std::ios::binary) << catalogue;
    state.cataloguePath = cataloguePath;
    EXPECT_TRUE(surveyInto(state));
  }
  ~Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  std::string printed() const {
    std::ifstream in(printerPath, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

 private:
  TempDir temp_{"ntquery-session"};
  std::string dir_ = temp_.root();

 public:
  std::string cataloguePath = dir_ + "/NT4_1_1.CAT";
  std::string printerPath = dir_ + "/LPT1";
  ProgramState state;
  ScriptedKeys keys;
  SnapshotDisplay display;
  Console console{keys, &display};
  PrinterDevice printer{printerPath};
};

}  // namespace testsupport
