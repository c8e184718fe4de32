// ntsearch's command line: one criterion mirroring a menu search, the year interval, the output
// form and the catalogue path. Parsing is pure: it reads the arguments and nothing else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class OutputFormat { Report, Csv, GeoJson, Count };

// One search as the menu sets it up. Texts are code page 437, kept as a typed line would keep
// them: characters below 32 dropped, at most 126 characters, then cut to the read's limit (255
// for values, 4 for the years). value1 is not yet folded to upper case.
struct SearchRequest {
  int parameter = 0;           // 1..27; 3 for --all
  bool wholeInterval = false;  // --all: the values become the interval's texts
  std::string value1;
  std::string value2;
  bool yearsGiven = false;
  std::string yearFromText;
  std::string yearToText;
  OutputFormat format = OutputFormat::Report;
  std::string cataloguePath = "NT4_1_1.CAT";  // as given, not converted
};

struct ParsedCommandLine {
  enum class Action { Search, Help, Version, UsageError };
  Action action = Action::UsageError;
  SearchRequest request;
  std::string error;  // for UsageError: the reason, one line without the program's name
};

// `args` are the arguments after the program's name, UTF-8 as a shell passes them. Option values
// are taken as they come, so a bound may start with "-"; "--" ends the options. --help and
// --version answer at once, whatever follows them.
ParsedCommandLine parseSearchCommandLine(const std::vector<std::string_view>& args);

// The --help text (UTF-8).
std::string searchUsageText();
