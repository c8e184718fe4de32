#include "query/report_line.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "catalogue/parameter_table.h"
#include "catalogue/record.h"
#include "text/cp437.h"

void LineBuffer::append(std::string_view text) {
  const size_t room = kCapacity - size_;
  const size_t n = text.size() < room ? text.size() : room;
  if (n == 0) return;  // an empty view's data may be null
  std::memcpy(data_ + size_, text.data(), n);
  size_ += n;
}

namespace {

constexpr size_t kDecimalCellWidth = 4;

// Every double at or above 2^53 is a whole number, and every one below it rounds into 64 bits.
constexpr double kWholeFrom = 9007199254740992.0;

// Writes the decimal digits of `value` ending just before `end`; returns where they start.
char* digitsBackwards(char* end, uint64_t value) {
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

}  // namespace

void appendDecimalCell(LineBuffer& out, double tenths) {
  // The usual value, a whole number of tenths that is not negative: its digits directly.
  if (tenths >= 0 && tenths < 1e9 && !std::signbit(tenths)) {
    const auto whole = static_cast<uint32_t>(tenths);
    if (static_cast<double>(whole) == tenths) {
      char digits[16];
      char* const end = digits + sizeof digits;
      char* p = end;
      *--p = static_cast<char>('0' + whole % 10);
      *--p = '.';
      p = digitsBackwards(p, whole / 10);
      for (size_t width = static_cast<size_t>(end - p); width < kDecimalCellWidth; ++width) *--p = ' ';
      out.append({p, static_cast<size_t>(end - p)});
      return;
    }
  }
  if (!std::isfinite(tenths)) tenths = 0;  // no field text reads as one
  const bool negative = std::signbit(tenths);
  const double magnitude = std::fabs(tenths);

  // The longest cell: the 309 digits of the largest double, a point and a sign.
  char buffer[320];
  char* const end = buffer + sizeof buffer;
  char* start;
  if (magnitude < kWholeFrom) {
    // Round the value in tenths, not the quotient: a half of a tenth (2.5 standing for 0.25) is
    // an exact binary fraction here, while 0.25 / 10-style quotients such as 0.15 are not.
    const auto rounded = static_cast<uint64_t>(std::round(magnitude));  // halves away from zero
    char* p = end;
    *--p = static_cast<char>('0' + rounded % 10);
    *--p = '.';
    start = digitsBackwards(p, rounded / 10);
  } else {
    // A whole number: its exact digits, with the point put before the last one.
    char digits[sizeof buffer];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, magnitude, std::chars_format::fixed);
    const size_t n = static_cast<size_t>(r.ptr - digits);
    start = end - (n + 1);
    std::memcpy(start, digits, n - 1);
    start[n - 1] = '.';
    start[n] = digits[n - 1];
  }
  if (negative) *--start = '-';
  for (size_t width = static_cast<size_t>(end - start); width < kDecimalCellWidth; ++width) out.push(' ');
  out.append({start, static_cast<size_t>(end - start)});
}

namespace {

// The measure cell of 1 to 999 tenths, its five characters at `cell`: " 7.5 ", "10.0 ".
void writeMeasureCell(char* cell, unsigned tenths) {
  cell[0] = tenths >= 100 ? static_cast<char>('0' + tenths / 100) : ' ';
  cell[1] = static_cast<char>('0' + tenths / 10 % 10);
  cell[2] = '.';
  cell[3] = static_cast<char>('0' + tenths % 10);
  cell[4] = ' ';
}

}  // namespace

void appendMeasureCell(LineBuffer& out, double tenths) {
  // The usual cell, 0.1 to 99.9 in whole tenths: its five characters directly.
  if (tenths > 0 && tenths < 1000) {
    const auto whole = static_cast<uint32_t>(tenths);
    char* cell;
    if (static_cast<double>(whole) == tenths && (cell = out.extend(kMissingCell.size())) != nullptr) {
      writeMeasureCell(cell, whole);
      return;
    }
  }
  if (tenths > 0) {
    appendDecimalCell(out, tenths);
    out.push(' ');
  } else {
    out.append(kMissingCell);
  }
}

void appendDateText(LineBuffer& out, std::string_view line) {
  char date[kDateTextLength];
  size_t n = 0;
  for (int k : {5, 4, 3, 6, 7}) {
    std::string_view field = fieldText(line, k);
    field = cutText(field, kDateTextLength - n);
    if (field.empty()) continue;  // its data may be null
    std::memcpy(date + n, field.data(), field.size());
    n += field.size();
  }
  // Positions count from 1. A pair that the text ends inside is never two blanks.
  const auto twoBlanksAt = [&](size_t p) { return p < n && date[p - 1] == ' ' && date[p] == ' '; };
  const auto put = [&](size_t p, char c) {
    if (p <= n) date[p - 1] = c;
  };
  // In this order: the second test sees the "/" the first may have put at 3.
  if (!twoBlanksAt(1)) put(3, '/');
  if (!twoBlanksAt(3)) put(6, '/');
  if (!twoBlanksAt(15)) put(14, ':');
  out.append({date, n});
}

namespace {

// Copies field k of a full-width line to `to`; returns the place after it. The field's place and
// width come from the table at compile time, so the copy is a few moves, not a call.
template <int k>
char* copyField(char* to, const char* line) {
  constexpr Parameter p = parameter(k);
  std::memcpy(to, line + p.startColumn - 1, static_cast<size_t>(p.width));
  return to + p.width;
}

// fieldDecimal of field k of a full-width line, whole numbers eight bytes at a time.
template <int k>
double fieldValue(const char* line) {
  constexpr Parameter p = parameter(k);
  static_assert(p.width <= 8 && p.startColumn - 1 + p.width >= 8);
  const char* const end = line + p.startColumn - 1 + p.width;
  uint64_t whole;
  if (wholeField8(end, static_cast<size_t>(p.width), whole)) return static_cast<double>(whole);
  return fieldDecimal({end - p.width, static_cast<size_t>(p.width)});
}

// The intensity or magnitude cell of field k of a full-width line. The usual field, blanks
// around at most three digits, gives its cell from the digits directly; any other goes the
// general way.
template <int k>
void appendMeasureCellOf(LineBuffer& text, const char* line) {
  constexpr Parameter p = parameter(k);
  const char* f = line + p.startColumn - 1;
  const char* const end = f + p.width;
  while (f != end && *f == ' ') ++f;
  unsigned value = 0;
  for (int digits = 0; f != end && digits < 3 && static_cast<unsigned char>(*f) - unsigned{'0'} < 10; ++digits)
    value = value * 10 + (static_cast<unsigned char>(*f++) - unsigned{'0'});
  while (f != end && *f == ' ') ++f;
  char* cell;
  if (f == end && (cell = text.extend(kMissingCell.size())) != nullptr) {
    if (value == 0) {
      std::memcpy(cell, kMissingCell.data(), kMissingCell.size());
    } else {
      writeMeasureCell(cell, value);
    }
    return;
  }
  appendMeasureCell(text, fieldValue<k>(line));
}

constexpr int kFullDate = parameter(field::Day).width + parameter(field::Month).width + parameter(field::Year).width +
                          parameter(field::Hour).width + parameter(field::Minute).width;
static_assert(kFullDate == static_cast<int>(kDateTextLength));

// The standard line of a line with all 134 columns: the same bytes as the general path.
void formatStandardFullLine(const char* line, LineBuffer& text) {
  // Date, area, latitude, longitude, "N°" and zone have fixed widths; the cells follow.
  constexpr size_t kFixed = static_cast<size_t>(kFullDate + parameter(field::Area).width + parameter(field::Latitude).width +
                                                parameter(field::Longitude).width + 2 + parameter(field::Zone).width);
  char* const date = text.extend(kFixed);  // an empty buffer always has the room
  char* p = date;
  p = copyField<field::Day>(p, line);
  p = copyField<field::Month>(p, line);
  p = copyField<field::Year>(p, line);
  p = copyField<field::Hour>(p, line);
  p = copyField<field::Minute>(p, line);
  // The date's separators, in this order: the second test sees the "/" the first may have put.
  if (!(date[0] == ' ' && date[1] == ' ')) date[2] = '/';
  if (!(date[2] == ' ' && date[3] == ' ')) date[5] = '/';
  if (!(date[14] == ' ' && date[15] == ' ')) date[13] = ':';
  p = copyField<field::Area>(p, line);
  p = copyField<field::Latitude>(p, line);
  p = copyField<field::Longitude>(p, line);
  std::memcpy(p, kZonePrefix.data(), kZonePrefix.size());
  copyField<field::Zone>(p + kZonePrefix.size(), line);
  appendMeasureCellOf<14>(text, line);
  appendMeasureCellOf<26>(text, line);
  copyField<field::Depth>(text.extend(static_cast<size_t>(parameter(field::Depth).width)), line);
}

}  // namespace

void formatReportLine(std::string_view line, int layoutParameter, ReportLine& out) {
  if (line.size() >= static_cast<size_t>(kLastFieldColumn) && !isParameterNumber(layoutParameter)) {
    out.text.clear();
    formatStandardFullLine(line.data(), out.text);
    out.valueStart = out.text.size();
    return;
  }
  formatReportLineSlowly(line, layoutParameter, out);
}

void formatReportLineSlowly(std::string_view line, int layoutParameter, ReportLine& out) {
  LineBuffer& text = out.text;
  const bool extra = isParameterNumber(layoutParameter);
  text.clear();
  appendDateText(text, line);
  text.append(fieldText(line, field::Area));
  if (!extra) {
    text.append(fieldText(line, field::Latitude));
    text.append(fieldText(line, field::Longitude));
  }
  text.append(kZonePrefix);
  text.append(fieldText(line, field::Zone));
  appendMeasureCell(text, fieldDecimal(fieldText(line, field::MaxIntensity)));
  appendMeasureCell(text, fieldDecimal(fieldText(line, field::MacroseismicMagnitude)));
  text.append(fieldText(line, field::Depth));
  if (!extra) {
    out.valueStart = text.size();
    return;
  }
  text.append(kExtraColumnGap);
  out.valueStart = text.size();
  const std::string_view field = fieldText(line, layoutParameter);
  if (parameter(layoutParameter).tenths) appendDecimalCell(text, fieldDecimal(field));  // 0 included: no missing-value cell here
  else text.append(cutText(field, kExtraValueLength));
}

std::string headingText(std::string_view title, std::string_view yearFromText, std::string_view yearToText) {
  std::string heading(cutText(title));
  appendCut(heading, " negli anni ");
  appendCut(heading, yearFromText);
  appendCut(heading, "-");
  appendCut(heading, yearToText);
  return heading;
}

int headingColumn(size_t headingLength) {
  const long column = 40 - static_cast<long>(headingLength / 2);
  return column < 1 ? 1 : static_cast<int>(column);
}

std::string_view parameterLabel(int k) { return cutText(parameter(k).name, kParameterLabelLength); }

namespace {

constexpr std::string_view kTotalOpening = "* TOTALE EVENTI: ";
constexpr std::string_view kTotalClosing = " *  ";

}  // namespace

std::string printedPageHeader(std::string_view heading, int layout) {
  std::string header(heading);
  header.append(kPrinterLineEnd).append(kPrinterLineEnd);
  if (layout == 0) {
    header.append(kStandardColumnHeading);
  } else {
    header.append(kExtraColumnHeading).append(parameterLabel(layout));
  }
  header.append(kPrinterLineEnd);
  return header;
}

std::string totalText(int64_t count) {
  std::string text(kTotalOpening);
  text += std::to_string(count);
  text += kTotalClosing;
  return text;
}

std::string readFailureText(std::string_view reason) {
  std::string text(kReadFailure);
  text += ' ';
  text += utf8ToCp437(reason);
  text += kPrinterLineEnd;
  return text;
}
