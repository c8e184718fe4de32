/*
 * Builds the criteria of one search from a parameter number and two typed values, sending number
 * bounds through typedBound, which shifts the decimal point by timesTen where the field holds
 * tenths, and keeping text cut but otherwise as given.
 */
#include "query/criteria.h"

#include "catalogue/record.h"

namespace {

// Multiplies the number written in `text` (already valid for parseDecimal) by ten by moving its
// decimal point one digit to the right.
std::string timesTen(std::string text) {
  // Only the mantissa may change: "1.25e1" becomes "12.5e1", and "5e1" becomes "50e1", its new
  // zero going in before the exponent.
  const size_t exponentAt = text.find_first_of("Ee");
  const size_t mantissaEnd = exponentAt == std::string::npos ? text.size() : exponentAt;
  const size_t point = text.find('.');
  if (point == std::string::npos || point > mantissaEnd) {
    text.insert(text.begin() + static_cast<std::ptrdiff_t>(mantissaEnd), '0');
  } else if (point + 1 < mantissaEnd) {
    std::swap(text[point], text[point + 1]);
  } else {
    text[point] = '0';  // "5." becomes "50"
  }
  return text;
}

}  // namespace

double typedBound(std::string_view typed, bool tenths) {
  std::string text = stripSpaces(typed);
  for (char& c : text)
    if (c == ',') c = '.';
  // The check comes before timesTen, which relies on valid text: "4,5" held in tenths passes as
  // "4.5", becomes "45." and gives 45.
  if (!parseDecimalChecked(text)) return 0;
  return parseDecimal(tenths ? timesTen(text) : text);
}

SearchCriteria buildCriteria(int parameterNumber, std::string_view value1, std::string_view value2) {
  const Parameter& p = parameter(parameterNumber);
  SearchCriteria c;
  c.searchParameter = parameterNumber;
  c.kind = p.kind;
  if (p.kind == ParameterKind::Text) {
    c.text = std::string(cutText(value1));
    c.title = std::string(p.name);
    appendCut(c.title, "=");
    appendCut(c.title, value1);
  } else {
    c.low = typedBound(value1, p.tenths);
    c.high = typedBound(value2, p.tenths);
    c.title = std::string(p.name);
    appendCut(c.title, " compreso fra ");
    appendCut(c.title, value1);
    appendCut(c.title, " e ");
    appendCut(c.title, value2);
  }
  // Replaces the title built above; the bounds stay in low and high.
  if (parameterNumber == field::Year) c.title = "Tutti i terremoti ";
  c.layout = p.inStandardLayout ? 0 : parameterNumber;
  return c;
}
