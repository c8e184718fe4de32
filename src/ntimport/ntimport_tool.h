// The ntimport program: "ntimport CSV OUT" imports a comma-separated catalogue into the
// fixed-column format. The entry point only calls runNtimport, so tests can run it whole.
#pragma once

#include <ostream>
#include <string>

#include "ntimport/event_line.h"

// Runs the program: reads the CSV file as a stream, writes OUT whole or not at all, and reports
// to `err` what it wrote and every field it left blank; --help and --version write to `out`.
// Exit status 0 on success, 1 when the input cannot be read or is malformed or the output
// cannot be written, 2 for wrong arguments.
int runNtimport(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// The closing report: events written, fields left blank by field and reason, texts cut, and the
// area names (and other texts) the cut makes identical. UTF-8 lines, each starting "ntimport: ".
std::string importSummary(const ImportStats& stats, const std::string& outPath);
