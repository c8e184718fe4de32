// ntsearch's command line: the criteria and options of the query parameter table as
// `--NAME VALUE...`, and the catalogue path. Parsing is pure: it reads the arguments and nothing
// else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "query/query.h"
#include "text/command_line.h"

struct ParsedCommandLine {
  using Action = CommandAction;
  Action action = Action::UsageError;
  Query query;
  std::string cataloguePath = "NT4_1_1.CAT";  // as given, not converted
  int threads = 0;                            // --threads: 1 to 1024; 0 when not given (the processors available)
  bool noIndex = false;                       // --no-index: no block statistics cache, neither read nor written
  bool verbose = false;                       // --verbose: say on standard error what the block statistics did
  std::string error;                          // for UsageError: the reason, one line without the program's name
};

// `args` are the arguments after the program's name, UTF-8 as a shell passes them. An option's
// values are the arguments that follow it; one that starts with "--" is never a value (so a
// missing value is an error, never the next option), though a bound may start with "-".
// "--" ends the options. --help and --version answer at once, whatever follows them.
ParsedCommandLine parseSearchCommandLine(const std::vector<std::string_view>& args);

// The --help text (UTF-8).
std::string searchUsageText();
