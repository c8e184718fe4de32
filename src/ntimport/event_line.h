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
#include "ntimport/csv_reader.h"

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
  FineTenths,    // tenths with one decimal, so that hundredths are kept: "5.95" is "59.5",
                 //   "6.10" is "61"; rounded half away from zero to the hundredth
  Deviation,     // a magnitude's standard deviation in its own units, as exact as three columns
                 //   allow: ".07" below 1, "1.3" (rounded to tenths) from 1 to 9.9
  Kilometres,    // rounded half away from zero to whole units, right-aligned
};

// Where one field of the line comes from.
struct FieldSource {
  std::string_view column;  // the header name of the source column
  int field;                // the parameter number of the catalogue field
  Conversion conversion;
  int64_t low;   // the accepted range, in the field's own units (tenths for
  int64_t high;  //   intensities and magnitudes, thousandths for degrees,
                 //   hundredths for FineTenths)
};

// The source columns the import reads, in the order of the fields they fill. Fields 13, 19 and
// 24 have no source and stay blank.
extern const std::array<FieldSource, 24> kFieldSources;

// Why a value present in the source was left out of its field.
enum class BlankReason {
  LetterCode,  // an intensity written as a code such as "D", "HD", "F" or "NC"
  NotANumber,  // text that does not read as the number the field holds
  OutOfRange,  // a number outside the range the field accepts (a month of 13)
  TooWide,     // a number too wide for the field's columns (a depth over 99 km)
};

std::string_view blankReasonText(BlankReason reason);

// The distinct texts of one text field, grouped by the form the cut to the field's width leaves
// of them, so that the texts the cut makes identical can be told. Texts are told apart by their
// capitals (as the search sees them); each is kept as its first spelling in the source.
struct TextCuts {
  struct Group {
    std::map<uint64_t, std::string> spellings;  // by a hash of the whole text in capitals
  };
  std::map<std::string, Group> byCut;  // by the text as the field holds it (code page 437)

  int64_t distinct() const;
  int64_t madeIdentical() const;  // texts identical to another after the cut
  int64_t groups() const;         // cut forms that more than one text shares
};

// What an import did to the values it could not place as they stand. Its memory does not grow
// with the file: examples are cut short, and the texts told apart are at most kTextsTracked.
struct ImportStats {
  static constexpr size_t kExampleBytes = 64;  // an example value is kept up to this length
  static constexpr int64_t kTextsTracked = 20'000;

  struct Blank {
    int64_t count = 0;
    std::string example;  // the first source value left out for this field and reason
  };
  int64_t events = 0;
  int64_t rowsWithoutYear = 0;                          // rows left out because their year is missing or invalid
  size_t firstRowWithoutYear = 0;                       // the line of the first such row
  std::map<std::pair<int, BlankReason>, Blank> blanks;  // by field number and reason
  std::array<int64_t, kParameterCount + 1> textsCut{};  // by field number: texts cut to width
  std::map<int, TextCuts> texts;                        // by field number, every text field
  int64_t textsTracked = 0;
  size_t textsUntrackedFrom = 0;  // the line from which texts were no longer told apart; 0: never

  void countBlank(int field, BlankReason reason, std::string_view value);
  // Notes a text (in capitals, not yet cut) and its source spelling; `line` names the row.
  void noteText(int field, std::string_view capitals, std::string_view spelling, size_t line);
  int64_t blankCount() const;
};

// At most `bytes` bytes of `utf8`, cut at a character's edge, "..." added when cut, and every
// control character shown as "?": safe to print on a terminal.
std::string shortExample(std::string_view utf8, size_t bytes);

// The index of each of kFieldSources' columns in the source's rows.
struct ColumnMap {
  std::array<size_t, kFieldSources.size()> index{};
  size_t columnCount = 0;  // fields in the header row: every row must have as many
};

// Finds every column of kFieldSources in the header row (names compared without regard to
// case or surrounding blanks; other columns are ignored). On a missing or repeated column,
// empty, with `error` saying which.
std::optional<ColumnMap> mapColumns(const CsvRecord& header, std::string& error);

// The catalogue line of one row (134 characters, no line end), or empty when the row's year is
// missing or does not read as a year above 0 that fits four columns: such a line would not be
// an event. The caller guarantees that `row` has columns.columnCount fields. Values that cannot
// be placed leave their field blank and are counted in `stats`; `line` is the row's line.
std::optional<std::string> eventLine(const CsvRecord& row, const ColumnMap& columns, ImportStats& stats, size_t line = 0);
