// Formatting of the report: one catalogue line in, the bytes of its report line out, plus the
// page heading texts. Everything here is pure: no I/O, and the per-line functions write into a
// caller-owned ReportLine that is reused from line to line, so nothing is allocated per line.
// Texts are code page 437 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Column headings of the two layouts. The extra-column heading is followed by the label of the
// parameter shown in the extra column, which then stands above the value cells (column 60).
inline constexpr std::string_view kStandardColumnHeading =
    "GG MM Anno Ora   Epicentro             Lat.   Lon.   Zona M(Ix) Mm  Prof.Km";
inline constexpr std::string_view kExtraColumnHeading = "GG MM Anno Ora   Epicentro             Zona M(Ix) Mm  P.Km ";

inline constexpr std::string_view kMissingCell = " --- ";  // intensity or magnitude not above 0
inline constexpr std::string_view kZonePrefix = "N\xF8";
inline constexpr std::string_view kExtraColumnGap = "   ";

inline constexpr std::string_view kPrinterLineEnd = "\r\n";
inline constexpr std::string_view kReadFailure = "Errore di lettura del catalogo:";

inline constexpr size_t kDateTextLength = 17;        // day, month, year, hour, minute
inline constexpr size_t kParameterLabelLength = 20;  // the label above the extra column
inline constexpr size_t kExtraValueLength = 18;      // a text value cell keeps this much

// A byte buffer of fixed capacity: appending never allocates, and what does not fit is dropped.
// The capacity holds any report line, with room for a line end: the longest one (two 66-character
// decimal cells from fields holding exponents) stays under 300 bytes.
class LineBuffer {
 public:
  static constexpr size_t kCapacity = 512;

  void clear() { size_ = 0; }
  void append(std::string_view text);
  // Room for `n` more bytes at the end, counted as written; null (and nothing counted) when
  // they do not fit.
  char* extend(size_t n) {
    if (kCapacity - size_ < n) return nullptr;
    char* p = data_ + size_;
    size_ += n;
    return p;
  }
  void push(char c) {
    if (size_ < kCapacity) data_[size_++] = c;
  }
  size_t size() const { return size_; }
  std::string_view view() const { return {data_, size_}; }
  std::string_view view(size_t from, size_t to) const { return {data_ + from, to - from}; }

 private:
  char data_[kCapacity];
  size_t size_ = 0;
};

// One formatted report line, without its line end. For the extra-column layout the value cell
// is the part from valueStart to the end (the screen writes it in another colour); for the
// standard layout valueStart is the size of the text (no value cell).
struct ReportLine {
  LineBuffer text;
  size_t valueStart = 0;

  std::string_view beforeValue() const { return text.view(0, valueStart); }
  std::string_view valueCell() const { return text.view(valueStart, text.size()); }
};

// Appends the decimal cell of a value held in tenths (75 stands for 7.5): value / 10 with one
// decimal, right-aligned in 4 characters, wider values not cut, never an exponent. The tenth is
// rounded to the nearest, a half away from zero (2.5 gives " 0.3"); a value with a minus sign is
// written with "-", also when it rounds to zero (-0.4 gives "-0.0"; -0 gives "-0.0" too). Exact
// for every value read from a field text: the rounding works on the value in tenths, where the
// halves are exact binary fractions, not on the quotient.
void appendDecimalCell(LineBuffer& out, double tenths);

// Appends an intensity or magnitude cell: the decimal cell and one blank when the value is above
// 0, " --- " otherwise.
void appendMeasureCell(LineBuffer& out, double tenths);

// Appends the date text of a catalogue line: fields 5, 4, 3, 6 and 7 (day, month, year, hour,
// minute), at most 17 characters, with "/" at 3 when characters 1-2 are not both blanks, then
// "/" at 6 when characters 3-4 are not both blanks, then ":" at 14 when characters 15-16 are not
// both blanks. Fewer than two characters at a tested place never count as two blanks; a place
// beyond the end of a short date text is left alone (the text never grows).
void appendDateText(LineBuffer& out, std::string_view line);

// Formats the report line of a catalogue line into `out` (cleared first). `layoutParameter` 0
// gives the standard line (date, area, latitude, longitude, "N°" zone, intensity and magnitude
// cells, depth: 70 characters with full fields); a parameter number 1..27 gives the extra-column
// line (date, area, "N°" zone, the two cells, depth, three blanks, then the value cell at column
// 60 with full fields): the decimal cell of the field for a tenths parameter, else its first 18
// characters. Any other number gives the standard line. Full-width lines of the standard layout
// (the usual case) take a quick path of their own.
void formatReportLine(std::string_view line, int layoutParameter, ReportLine& out);

// formatReportLine without the quick path: the same bytes, field by field.
void formatReportLineSlowly(std::string_view line, int layoutParameter, ReportLine& out);

// The heading text of every page: the title, " negli anni ", the year texts joined by "-",
// kept to 255 characters.
std::string headingText(std::string_view title, std::string_view yearFromText, std::string_view yearToText);

// The screen column where a heading text starts so that it stands centred on column 40:
// 40 - length / 2, and 1 when that is below 1.
int headingColumn(size_t headingLength);

// The label above the extra column: the first 20 characters of the parameter's name.
// The caller guarantees 1 <= k <= 27.
std::string_view parameterLabel(int k);

// Events on a page before the next one breaks it: a screen page holds 21, a printed page 59.
inline constexpr int kScreenPageLimit = 20;
inline constexpr int kPrinterPageLimit = 58;

// When the page of a report breaks, on the screen and on the printer alike: as soon as it holds
// one event more than its limit (the page check follows every line). A printed page then ends
// with a form feed, and every printed page starts with printedPageHeader.
class PageRule {
 public:
  explicit constexpr PageRule(int limit) : limit_(limit) {}
  void count(int events = 1) { onPage_ += events; }  // events written on the page
  bool breakDue() const { return onPage_ > limit_; }
  // Events that may be written before a break is due, the one that makes it due included.
  int room() const { return limit_ + 1 - onPage_; }
  void newPage() { onPage_ = 0; }
  int onPage() const { return onPage_; }  // events since the page's header

 private:
  int limit_;
  int onPage_ = 0;
};

// The page header as the printer gets it: `heading` (see headingText), two line ends, the column
// heading of `layout` (0 standard, else the extra column of that parameter) and a line end; CR LF.
std::string printedPageHeader(std::string_view heading, int layout);

// "* TOTALE EVENTI: " and the count, as the report ends.
std::string totalText(int64_t count);

// "Errore di lettura del catalogo: ", the reason (UTF-8, turned into code page 437) and CR LF, as
// a printed report ends when the catalogue could not be read to its end.
std::string readFailureText(std::string_view reason);
