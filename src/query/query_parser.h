// Turning the parameters of the table (query_parameters.h), as either front end gives them, into
// one checked Query. Pure: it reads its arguments and nothing else.
//
// Every value is checked in full: a number is a decimal number ("18OO", "6-7x" and "1e64" are
// errors; a comma is a decimal point too), a latitude lies in -90..90, a radius, a limit or an
// offset is not negative, and the parameters must agree (a start after the end, a minimum above
// its maximum, a radius without its centre are errors). An error is one line of text naming the
// parameter as it was spelled and the value.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "query/query.h"
#include "query/query_parameters.h"

class QueryParser {
 public:
  // Adds parameter `p`, spelled `given` by the user ("--minmag", "minmag"), with its values:
  // as many as p.values says (for "param": N, then one value for a text parameter and two for a
  // number parameter, see paramValueCount). Values are UTF-8. Returns the error, or empty.
  std::string add(const QueryParameter& p, std::string_view given, std::span<const std::string_view> values);

  // The query of every parameter added, or the error when they do not agree.
  struct Result {
    std::optional<Query> query;
    std::string error;
  };
  Result finish();

 private:
  std::string addMenu(const QueryParameter& p, std::string_view given, std::span<const std::string_view> values);
  std::string addService(const QueryParameter& p, std::string_view given, std::string_view value);
  std::string addStatistics(const QueryParameter& p, std::string_view given, std::span<const std::string_view> values);

  Query query_;
  std::string seen_;  // names already given, each between blanks
  std::string formatGiven_;
  bool countGiven_ = false;
  bool statsGiven_ = false;
  std::string statisticsGiven_;  // the first option of the statistics alone given, as spelled
  std::optional<double> latitude_, longitude_;
  std::optional<double> minRadiusKm_, maxRadiusKm_;
  std::string minRadiusName_, maxRadiusName_;
  std::optional<std::string> firstMenuTitle_;
  std::string titleParts_;  // every criterion named, ", " between
  int criteriaNamed_ = 0;
  bool onlyMenuCriterion_ = true;
};

// The number of values that follow N after "param": 1 for a text parameter, 2 for a number
// parameter; 0 when `n` is not a parameter number (1..27).
int paramValueCount(std::string_view n);

// The code page 437 text of a UTF-8 value, or the reason it has none: "the character "X"
// (U+XXXX) has no code page 437 form", or "it is not UTF-8". Characters below 32 are kept.
struct Cp437Value {
  std::string text;
  std::string error;
};
Cp437Value cp437Value(std::string_view utf8);

// A text to search for, folded to code page 437 capitals as the import folds names
// (text/capitals.h: "forlì" is "FORLI'", "léman" is "LÉMAN"); the error of cp437Value for a
// character that neither code page 437 nor the folding has.
Cp437Value searchText(std::string_view utf8);
