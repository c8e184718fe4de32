// Catalogue lines for tests: texts placed by field number or at a column, the rest blank.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "catalogue/parameter_table.h"

struct FieldValue {
  int k;
  std::string_view text;  // cut to the field's width, padded with blanks
};

// A line of `length` characters (the full 134 by default) holding the given fields.
inline std::string catalogueLine(std::initializer_list<FieldValue> fields, size_t length = kLastFieldColumn) {
  std::string line(kLastFieldColumn, ' ');
  for (const FieldValue& f : fields) {
    const Parameter& p = parameter(f.k);
    const size_t width = static_cast<size_t>(p.width);
    std::string cell(f.text.substr(0, width));
    cell.resize(width, ' ');
    line.replace(static_cast<size_t>(p.startColumn - 1), width, cell);
  }
  line.resize(length, ' ');
  return line;
}

// A line of `length` characters holding each text from its column (counted from 1) on, as it
// stands: a text may run past its field into the next one.
inline std::string lineAtColumns(std::initializer_list<std::pair<int, std::string_view>> texts,
                                 size_t length = kLastFieldColumn) {
  std::string line(length, ' ');
  for (const auto& [column, text] : texts) line.replace(static_cast<size_t>(column - 1), text.size(), text);
  return line;
}

// A complete event of the year `year`, numbered `n` in its area text.
inline std::string eventLine(int n, std::string_view year = "1900") {
  const std::string area = "EVENTO " + std::to_string(n);
  return catalogueLine({{1, std::to_string(n)},
                        {2, "CPTI"},
                        {3, year},
                        {4, "05"},
                        {5, "12"},
                        {6, "14"},
                        {7, "30"},
                        {8, "12.5"},
                        {9, area},
                        {10, "DOM"},
                        {11, "OK"},
                        {12, "   123"},
                        {13, "  45"},
                        {14, "75"},
                        {15, "  80"},
                        {16, " 44.500"},
                        {17, " 11.250"},
                        {18, "MA"},
                        {19, " 35"},
                        {20, "XX"},
                        {21, "ING"},
                        {22, "55"},
                        {23, "SU"},
                        {24, " 12"},
                        {25, "  3"},
                        {26, "  58"},
                        {27, "10"}});
}
