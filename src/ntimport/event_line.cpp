/*
 * Converts one record into one fixed-column line, driven by the table kFieldSources. mapColumns()
 * finds each table entry's position in the header; eventLine() then takes the cells by those
 * positions, converts them and writes them over a line of blanks. The year goes first because
 * without it there is no line; the day is checked last because that needs the year and month
 * already placed. A number that cannot be used leaves its field blank and is counted in
 * ImportStats, which also tracks the texts that cutting makes alike. A row must have as many
 * fields as the header before it comes here.
 */
#include "ntimport/event_line.h"

#include <cstdio>
#include <limits>
#include <variant>

#include "text/cp437.h"
#include "catalogue/calendar.h"
#include "catalogue/record.h"
#include "text/capitals.h"
#include "text/text.h"
#include "ntimport/exact_decimal.h"

namespace {

// Its negative is also a valid int64_t, so -kAny to kAny serves as no limit in practice.
constexpr int64_t kAny = std::numeric_limits<int64_t>::max();
constexpr size_t kYearWidth = 4;  // the year of a line is read from columns 11-14 only

}  // namespace

// Each entry gives the column's name, the field of the line, the conversion and the lowest and
// highest value allowed. The limits are in the converted units: latitude in thousandths of a
// degree, so 90'000 is 90.000, and intensity in tenths, so 10 to 120 is degrees 1 to 12. Entries
// of text and status are not range-tested. ColumnMap::index follows this order.
const std::array<FieldSource, 24> kFieldSources = {{
    {"N", field::Record, Conversion::Whole, 0, kAny},
    {"Sect", field::Type, Conversion::Text, 0, 0},
    {"Year", field::Year, Conversion::Year, 1, 9999},
    {"Mo", field::Month, Conversion::TwoDigits, 1, 12},
    {"Da", field::Day, Conversion::TwoDigits, 1, 31},
    {"Ho", field::Hour, Conversion::TwoDigits, 0, 23},
    {"Mi", field::Minute, Conversion::TwoDigits, 0, 59},
    {"Se", field::Second, Conversion::WholeSeconds, 0, 59},
    {"EpicentralArea", field::Area, Conversion::Text, 0, 0},
    {"MainRef", field::Dataset, Conversion::Text, 0, 0},
    {"Updates", field::DatasetStatus, Conversion::UpdateStatus, 0, 0},
    {"MdpN", field::Observations, Conversion::Whole, 0, kAny},
    {"Imax", field::MaxIntensity, Conversion::Intensity, 10, 120},
    {"IoDef", field::EpicentralIntensity, Conversion::Intensity, 10, 120},
    {"LatDef", field::Latitude, Conversion::Degrees, -90'000, 90'000},
    {"LonDef", field::Longitude, Conversion::Degrees, -180'000, 180'000},
    {"TLDef", field::ParameterMode, Conversion::Text, 0, 0},
    {"TIoDef", field::AssignmentMode, Conversion::Text, 0, 0},
    {"RefIns", field::Agency, Conversion::Text, 0, 0},
    {"MwIns", field::InstrumentalMagnitude, Conversion::Tenths, -kAny, kAny},
    {"TMwIns", field::InstrumentalMagnitudeMode, Conversion::Text, 0, 0},
    {"ErMwIns", field::InstrumentalMagnitudeDeviation, Conversion::Deviation, 0, kAny},
    {"MwDef", field::MacroseismicMagnitude, Conversion::FineTenths, -kAny, kAny},
    {"DepDef", field::Depth, Conversion::Kilometres, -kAny, kAny},
}};

std::string_view blankReasonText(BlankReason reason) {
  switch (reason) {
    case BlankReason::LetterCode:
      return "letter code, not a degree";
    case BlankReason::NotANumber:
      return "not a number";
    case BlankReason::OutOfRange:
      return "out of range";
    case BlankReason::TooWide:
      return "too wide for its columns";
  }
  return "";
}

void ImportStats::countBlank(int field, BlankReason reason, std::string_view value) {
  // Entries come into being at their first use. The first value of each pair of field and reason
  // is kept as the example, so memory does not grow with the number of bad cells.
  Blank& b = blanks[{field, reason}];
  if (b.count++ == 0) b.example = shortExample(value, kExampleBytes);
}

int64_t ImportStats::blankCount() const {
  int64_t total = 0;
  for (const auto& entry : blanks) total += entry.second.count;
  return total;
}

// A text has one cut form and so sits in one group; adding up the groups counts it once.
int64_t TextCuts::distinct() const {
  int64_t texts = 0;
  for (const auto& entry : byCut) texts += static_cast<int64_t>(entry.second.spellings.size());
  return texts;
}

// With three texts under one cut form and a single text under another, distinct() is 4,
// madeIdentical() is 3 and groups() is 1.
int64_t TextCuts::madeIdentical() const {
  int64_t texts = 0;
  for (const auto& entry : byCut)
    if (entry.second.spellings.size() > 1) texts += static_cast<int64_t>(entry.second.spellings.size());
  return texts;
}

int64_t TextCuts::groups() const {
  int64_t groups = 0;
  for (const auto& entry : byCut)
    if (entry.second.spellings.size() > 1) ++groups;
  return groups;
}

namespace {

// FNV-1a, 64 bits: texts of one field that share a hash count as one.
uint64_t textHash(std::string_view text) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : text) {
    // Without the cast a signed char from 128 up would extend its sign into the upper bits and
    // change the hash.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace

// Groups texts by what is left after the cut and tells them apart by a hash of the whole text in
// capitals, so spellings that differ in case alone count as one. Expects `capitals` before it is
// cut.
void ImportStats::noteText(int field, std::string_view capitals, std::string_view spelling, size_t line) {
  if (textsUntrackedFrom != 0) return;
  const size_t width = static_cast<size_t>(parameter(field).width);
  const std::string cut(capitals.substr(0, width));
  std::map<std::string, TextCuts::Group>& byCut = texts[field].byCut;
  const auto group = byCut.find(cut);
  const uint64_t hash = textHash(capitals);
  // Known texts leave before the limit is tested: with the table full, tracking goes on until the
  // first new text turns up.
  if (group != byCut.end() && group->second.spellings.count(hash) != 0) return;  // known
  if (textsTracked == kTextsTracked) {
    // Zero means that tracking is still on, so a line of 0 is stored as 1.
    textsUntrackedFrom = line == 0 ? 1 : line;
    return;
  }
  ++textsTracked;
  byCut[cut].spellings.emplace(hash, shortExample(spelling, kExampleBytes));
}

std::string shortExample(std::string_view utf8, size_t bytes) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const Utf8Char u = decodeUtf8(utf8.substr(i));
    // A byte that does not decode has length 0; stepping over it as one byte keeps the loop
    // moving.
    const size_t length = u.length == 0 ? 1 : u.length;
    // Whole characters are kept or dropped: with a limit of 5, "Forlì" gives "Forl...", as its
    // last letter takes two bytes. The dots come on top of the limit, so the result may be three
    // bytes longer than `bytes`.
    if (out.size() + length > bytes) {
      out += "...";
      break;
    }
    // Control characters, line ends and tabs among them, become '?', so an example stays on one
    // line.
    if (u.length == 0 || u.c < 0x20 || (u.c >= 0x7F && u.c < 0xA0)) out.push_back('?');
    else out.append(utf8.substr(i, length));
    i += length;
  }
  return out;
}

namespace {

// A cell without the blanks and tabs around it.
std::string_view trimCell(std::string_view text) { return trimAnyOf(text, " \t"); }

bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upperCase(a[i]) != upperCase(b[i])) return false;
  return true;
}

bool allLetters(std::string_view text) {
  for (char c : text)
    if (upperCase(c) < 'A' || upperCase(c) > 'Z') return false;
  return !text.empty();
}

// An intensity in tenths: "7" is 70, "6-7" (between two neighbouring degrees) is 65; a degree
// with decimals ("6.5") is read as written.
std::variant<int64_t, BlankReason> intensityTenths(std::string_view text) {
  // Tested first, so that a cell such as "F" is reported as a letter code and not as a bad number.
  if (allLetters(text)) return BlankReason::LetterCode;
  // The search starts at the second character, so a minus sign in front is not taken for the dash
  // between two degrees.
  const size_t dash = text.find('-', 1);
  if (dash != std::string_view::npos) {
    const auto lower = wholeNumber(text.substr(0, dash));
    const auto upper = wholeNumber(text.substr(dash + 1));
    // The degrees must be neighbours in rising order: "6-8" and "7-6" are refused.
    if (!lower || !upper || *lower < 0 || *upper != *lower + 1) return BlankReason::NotANumber;
    return *lower * 10 + 5;
  }
  const auto tenths = scaledDecimal(text, 1, Rounding::HalfAwayFromZero);
  if (!tenths) return BlankReason::NotANumber;
  return *tenths;
}

// The value of `text` in the field's own units, before the range test.
std::variant<int64_t, BlankReason> fieldValue(Conversion conversion, std::string_view text) {
  std::optional<int64_t> value;
  switch (conversion) {
    case Conversion::Whole:
    case Conversion::Year:
    case Conversion::TwoDigits:
      value = wholeNumber(text);
      break;
    case Conversion::WholeSeconds:
      // Cut, not rounded: 59.9 stays 59, where rounding would give 60 and fall out of the range.
      value = scaledDecimal(text, 0, Rounding::TowardZero);
      break;
    case Conversion::Intensity:
      return intensityTenths(text);
    case Conversion::Degrees:
      value = scaledDecimal(text, 3, Rounding::HalfAwayFromZero);
      break;
    case Conversion::Tenths:
      value = scaledDecimal(text, 1, Rounding::HalfAwayFromZero);
      break;
    case Conversion::FineTenths:
      // Hundredths, written later with one decimal: 5.46 becomes 546 and then "54.6", which is
      // tenths with one digit more.
      value = scaledDecimal(text, 2, Rounding::HalfAwayFromZero);
      break;
    case Conversion::Deviation:
      value = scaledDecimal(text, 2, Rounding::HalfAwayFromZero);
      break;
    case Conversion::Kilometres:
      value = scaledDecimal(text, 0, Rounding::HalfAwayFromZero);
      break;
    case Conversion::Text:
    case Conversion::UpdateStatus:
      break;
  }
  // Also reached by the text conversions, which set no value; eventLine() handles those cells
  // itself and does not send them here.
  if (!value) return BlankReason::NotANumber;
  return *value;
}

// The decimals written, not those read: FineTenths is read to hundredths but shown with one
// decimal.
int decimalsOf(Conversion conversion) {
  return conversion == Conversion::Degrees ? 3 : conversion == Conversion::FineTenths ? 1 : 0;
}

// Writes `text` into the line at the field's columns: left-aligned, or right-aligned within
// the first `width` columns of the field.
void place(std::string& line, int field, std::string_view text, bool rightAligned, size_t width) {
  // Columns count from 1, the string from 0. The text must not be longer than `width`, or the
  // offset of a right-aligned text would wrap. As many characters are replaced as are written, so
  // the line keeps its length.
  const size_t start = static_cast<size_t>(parameter(field).startColumn - 1);
  const size_t offset = rightAligned ? width - text.size() : 0;
  line.replace(start + offset, text.size(), text);
}

size_t widthOf(int field) { return static_cast<size_t>(parameter(field).width); }

// The text of a number field, or why it stays blank.
std::variant<std::string, BlankReason> numberText(const FieldSource& source, std::string_view value) {
  const auto converted = fieldValue(source.conversion, value);
  if (const BlankReason* reason = std::get_if<BlankReason>(&converted)) return *reason;
  const int64_t v = std::get<int64_t>(converted);
  // Has to precede the formatting below, which relies on the limits: no negative deviation, and no
  // more than two digits for month, day and time.
  if (v < source.low || v > source.high) return BlankReason::OutOfRange;
  if (source.conversion == Conversion::Deviation) {
    // Hundredths below 1 (".07"); from 1 on, tenths read afresh from the text, so that 1.249
    // is 1.2 and not a rounding of 1.25.
    if (v < 100) return formatScaled(v, 2).substr(1);
    const auto tenths = scaledDecimal(value, 1, Rounding::HalfAwayFromZero);
    // 9.96 rounds to 100 tenths, and "10.0" would be one character longer than the other forms.
    if (!tenths || *tenths >= 100) return BlankReason::TooWide;
    return formatScaled(*tenths, 1);
  }
  if (source.conversion == Conversion::TwoDigits) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02d", static_cast<int>(v));
    return std::string(digits);
  }
  std::string text = formatScaled(v, decimalsOf(source.conversion));
  // A magnitude of 7.0 gives "70.0" and is written "70".
  if (source.conversion == Conversion::FineTenths && text.ends_with(".0")) text.resize(text.size() - 2);
  const size_t width = source.conversion == Conversion::Year ? kYearWidth : widthOf(source.field);
  // A number too long is left out, not cut, since its first digits would read as another number.
  if (text.size() > width) return BlankReason::TooWide;
  return text;
}

// The number a field of the line holds as digits between blanks, or empty for a blank field.
std::optional<int64_t> placedNumber(std::string_view line, int field) { return wholeNumber(trimCell(fieldText(line, field))); }

// A day past its month's length (31 February, 31 April) is out of range as a month of 13 is:
// it leaves the day blank. Leap years are those of the calendar the catalogue's dates are
// written in. A month left blank lets any day up to 31 stand.
void blankDayPastMonth(std::string& line, const CsvRecord& row, const ColumnMap& columns, ImportStats& stats) {
  // Read back from the line, not from the row, so a month already refused counts as missing here.
  const auto year = placedNumber(line, field::Year);
  const auto month = placedNumber(line, field::Month);
  const auto day = placedNumber(line, field::Day);
  if (!year || !month || !day) return;
  if (*day <= catalogueMonthDays(static_cast<int>(*year), static_cast<int>(*month))) return;
  // Looks up the day's place in the table to get the cell as it was written, for the example.
  for (size_t s = 0; s < kFieldSources.size(); ++s)
    if (kFieldSources[s].field == field::Day)
      stats.countBlank(field::Day, BlankReason::OutOfRange, trimCell(row[columns.index[s]]));
  place(line, field::Day, std::string(widthOf(field::Day), ' '), false, widthOf(field::Day));
}

}  // namespace

std::optional<ColumnMap> mapColumns(const CsvRecord& header, std::string& error) {
  ColumnMap map;
  // Counts the columns the table does not name as well; they may stand anywhere, but each row has
  // to have them too.
  map.columnCount = header.size();
  for (size_t s = 0; s < kFieldSources.size(); ++s) {
    std::optional<size_t> found;
    for (size_t i = 0; i < header.size(); ++i) {
      // Blanks around a name and its case do not matter: " latdef " is found as "LatDef".
      if (!equalNoCase(trimCell(header[i]), kFieldSources[s].column)) continue;
      // The whole header is searched even after a match, so a repeated column is refused instead
      // of one being picked silently. Repeats among columns the table does not name go unnoticed.
      if (found) {
        error = "column \"" + std::string(kFieldSources[s].column) + "\" appears twice in the header";
        return std::nullopt;
      }
      found = i;
    }
    if (!found) {
      error = "missing required column \"" + std::string(kFieldSources[s].column) + "\" in the header";
      return std::nullopt;
    }
    map.index[s] = *found;
  }
  return map;
}

// Returns nothing when the year is empty, not a number or out of range, leaving `stats` as it was;
// the caller counts such rows. Any other bad cell costs just its own field.
std::optional<std::string> eventLine(const CsvRecord& row, const ColumnMap& columns, ImportStats& stats, size_t line) {
  std::string out(kEventLineWidth, ' ');
  // The year first: a row without one gives no line at all, and nothing of it is counted.
  for (size_t s = 0; s < kFieldSources.size(); ++s) {
    const FieldSource& source = kFieldSources[s];
    if (source.conversion != Conversion::Year) continue;
    const std::string_view value = trimCell(row[columns.index[s]]);
    if (value.empty()) return std::nullopt;
    const auto text = numberText(source, value);
    if (!std::holds_alternative<std::string>(text)) return std::nullopt;
    // Right-aligned within four columns: 217 is written as a blank and "217".
    place(out, source.field, std::get<std::string>(text), true, kYearWidth);
  }

  for (size_t s = 0; s < kFieldSources.size(); ++s) {
    const FieldSource& source = kFieldSources[s];
    const std::string_view value = trimCell(row[columns.index[s]]);
    // An empty cell stays blank without being counted; the blanks counted are cells that held
    // something unusable.
    if (source.conversion == Conversion::Year || value.empty()) continue;  // empty: unknown

    if (source.conversion == Conversion::Text || source.conversion == Conversion::UpdateStatus) {
      // An update status of "Added", in any case, becomes NEW; any other text that is not empty
      // becomes UPD.
      std::string text = source.conversion == Conversion::Text ? toCp437Capitals(value)
                         : equalNoCase(value, "Added")         ? "NEW"
                                                               : "UPD";
      const size_t width = widthOf(source.field);
      // Before the cut below: once cut, texts with the same beginning could no longer be told
      // apart.
      if (source.conversion == Conversion::Text) stats.noteText(source.field, text, value, line);
      if (text.size() > width) {
        // Code page 437 has one byte for each character, so cutting by bytes does not split one.
        text.resize(width);
        ++stats.textsCut[static_cast<size_t>(source.field)];
      }
      place(out, source.field, text, false, width);
      continue;
    }

    const auto text = numberText(source, value);
    if (const BlankReason* reason = std::get_if<BlankReason>(&text)) {
      stats.countBlank(source.field, *reason, value);
      continue;
    }
    // Two-digit values start at the field's first column; other numbers end at its last.
    const bool rightAligned = source.conversion != Conversion::TwoDigits;
    place(out, source.field, std::get<std::string>(text), rightAligned, widthOf(source.field));
  }
  // After the loop, because it reads the month and day placed there and may blank the day again.
  blankDayPastMonth(out, row, columns, stats);
  // Counted once the line is complete; importRows() takes a total of zero as an error.
  ++stats.events;
  return out;
}
