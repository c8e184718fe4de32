// One row of the comma-separated source turned into one fixed-column catalogue line.
// Every field is placed by the ParameterTable: its start column and width are stated there once.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/parameter_table.h"

inline constexpr size_t kEventLineWidth = kLastFieldColumn;  // 134 characters, no line end

// How a source value becomes the text of its field.
enum class Conversion {
  Whole,         // an integer, right-aligned
  Year,          // an integer above 0, right-aligned in columns 11-14 (column 15 stays blank)
  TwoDigits,     // an integer written as two digits with a leading zero, then blanks
  WholeSeconds,  // seconds with decimals, cut to the whole second, right-aligned
  Text,          // code page 437 capitals, left-aligned, cut to the width
  UpdateStatus,  // "NEW" for an event added in this release, "UPD" for one changed in it
  Intensity,     // a degree ("7" is 70) or half degree ("6-7" is 65) in tenths, right-aligned
  Degrees,       // three decimals, right-aligned
  Tenths,        // rounded half away from zero to tenths, right-aligned
  Kilometres,    // rounded half away from zero to whole units, right-aligned
};

// Where one field of the line comes from.
struct FieldSource {
  std::string_view column;  // the header name of the source column
  int field;                // the parameter number of the catalogue field
  Conversion conversion;
  int64_t low;              // the accepted range, in the field's own units (tenths for
  int64_t high;             //   intensities and magnitudes, thousandths for degrees)
};

// The source columns the import reads, in the order of the fields they fill. Fields 13, 19 and
// 22-25 have no source and stay blank.
extern const std::array<FieldSource, 21> kFieldSources;

// Why a value present in the source was left out of its field.
enum class BlankReason {
  LetterCode,   // an intensity written as a code such as "D", "HD", "F" or "NC"
  NotANumber,   // text that does not read as the number the field holds
  OutOfRange,   // a number outside the range the field accepts (a month of 13)
  TooWide,      // a number too wide for the field's columns (a depth over 99 km)
};

std::string_view blankReasonText(BlankReason reason);

// What an import did to the values it could not place as they stand.
struct ImportStats {
  struct Blank {
    int64_t count = 0;
    std::string example;  // the first source value left out for this field and reason
  };
  int64_t events = 0;
  int64_t rowsWithoutYear = 0;   // rows left out because their year is missing or invalid
  size_t firstRowWithoutYear = 0;  // the line of the first such row
  std::map<std::pair<int, BlankReason>, Blank> blanks;  // by field number and reason
  std::array<int64_t, kParameterCount + 1> textsCut{};  // by field number: texts cut to width
  // Every distinct area name in capitals, by the form its field holds after the cut.
  std::map<std::string, std::set<std::string>> areaNamesByCut;

  void countBlank(int field, BlankReason reason, std::string_view value);
  int64_t blankCount() const;
  // Distinct area names that the cut makes identical to another one, and in how many groups.
  int64_t areaNamesMadeIdentical() const;
  int64_t areaNameGroupsMadeIdentical() const;
  int64_t distinctAreaNames() const;
};

// The index of each of kFieldSources' columns in the source's rows.
struct ColumnMap {
  std::array<size_t, kFieldSources.size()> index{};
  size_t columnCount = 0;  // fields in the header row: every row must have as many
};

// Finds every column of kFieldSources in the header row (names compared without regard to
// case or surrounding blanks; other columns are ignored). On a missing or repeated column,
// empty, with `error` saying which.
std::optional<ColumnMap> mapColumns(const std::vector<std::string>& header, std::string& error);

// The catalogue line of one row (134 characters, no line end), or empty when the row's year is
// missing or does not read as a year above 0 that fits four columns: such a line would not be
// an event. The caller guarantees that `row` has columns.columnCount fields. Values that cannot
// be placed leave their field blank and are counted in `stats`.
std::optional<std::string> eventLine(const std::vector<std::string>& row, const ColumnMap& columns,
                                     ImportStats& stats);
