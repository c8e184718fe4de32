// Turning what the user typed into the criteria of one search.
#pragma once

#include <string>
#include <string_view>

#include "catalogue/parameter_table.h"

struct SearchCriteria {
  int searchParameter = 0;  // the parameter whose field is tested, 1..27
  ParameterKind kind = ParameterKind::Text;
  std::string text;  // Text: the characters sought (already upper case); empty finds nothing
  double low = 0;    // Number: the range, in the field's own units (tenths where it holds them)
  double high = 0;
  std::string title;  // at most 255 characters, on every page header
  int layout = 0;     // 0 the standard layout, else the parameter of the extra column
};

// The value of a typed bound: blanks removed, a comma read as the decimal point, 0 when empty or
// invalid. For a parameter held in tenths the value is multiplied by ten exactly, by moving the
// decimal point in the text: 1.1 gives 11, not 11.000000000000002.
double typedBound(std::string_view typed, bool tenths);

// The criteria for `parameter` (1..27) with the values as typed; `value1` must already be
// folded to upper case. Pure: the menu and the command-line tool share it.
SearchCriteria buildCriteria(int parameter, std::string_view value1, std::string_view value2);
