#include "query/query_parser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "text/capitals.h"
#include "text/cp437.h"
#include "text/text.h"
#include "catalogue/calendar.h"
#include "catalogue/parameter_table.h"
#include "catalogue/record.h"
#include "query/criteria.h"
#include "query/event_values.h"

namespace {

constexpr double kEarthRadiusKm = 6371;

// The value with a comma read as the decimal point, blanks at both ends removed.
std::string decimalText(std::string_view value) {
  std::string text(trimBlanks(value));
  for (char& c : text)
    if (c == ',') c = '.';
  return text;
}

// True when `value` is a decimal number in full: a sign, digits with an optional point (a comma
// is a point too), optionally an exponent from -63 to 63; blanks only at both ends.
bool isNumber(std::string_view value) {
  const std::string text = decimalText(value);
  if (text.find_first_of("0123456789") == std::string::npos || text.find('$') != std::string::npos) return false;
  return parseDecimalChecked(text).has_value();
}

// The catalogue notation of a half degree, "6-7" for 6.5: the text "6.5", or empty.
std::string halfDegree(std::string_view value) {
  const std::string_view text = trimBlanks(value);
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos || dash == 0) return {};
  int low = 0, high = 0;
  const auto a = std::from_chars(text.data(), text.data() + dash, low);
  const auto b = std::from_chars(text.data() + dash + 1, text.data() + text.size(), high);
  if (a.ptr != text.data() + dash || a.ec != std::errc() || b.ptr != text.data() + text.size() || b.ec != std::errc() ||
      text[dash + 1] == '+' || high != low + 1 || low < 1 || low > 11)
    return {};
  return std::to_string(low) + ".5";
}

// A whole number of decimal digits, optionally signed; empty when it is not one or overflows.
std::optional<int64_t> wholeNumber(std::string_view value) {
  const std::string_view text = trimBlanks(value);
  const char* first = text.data();
  if (!text.empty() && text.front() == '+') ++first;
  int64_t n = 0;
  const auto r = std::from_chars(first, text.data() + text.size(), n);
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return n;
}

// True for digits alone (after an optional +) that wholeNumber cannot hold.
bool tooLargeWholeNumber(std::string_view value) {
  std::string_view text = trimBlanks(value);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos && !wholeNumber(text);
}

// What the console's line input keeps of a typed text: characters below 32 dropped, at most 126
// characters, then cut to `limit`.
std::string asTyped(std::string_view cp437, size_t limit) {
  std::string typed;
  for (const char c : cp437) {
    if (static_cast<uint8_t>(c) < 32 || typed.size() >= kTypedLineCapacity) continue;
    typed.push_back(c);
  }
  return std::string(cutText(typed, limit));
}

// A moment YYYY[-MM[-DD[THH[:MM[:SS[.s...]]]]]], optionally ending in "Z" or, after an hour, in a
// "+HH:MM" or "-HH:MM" offset (converted to UTC, the catalogue's time): its first and its
// last millisecond. Empty when the text is not such a moment.
struct Moment {
  TimeKey first;
  TimeKey last;
};
// Days from 1970-01-01 of a date of the proleptic Gregorian calendar (H. Hinnant's
// days_from_civil, "chrono-Compatible Low-Level Date Algorithms").
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The date of a count of days from 1970-01-01 (the same paper's civil_from_days).
void civilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = yoe + era * 400 + (m <= 2);
}

// The key of a local time `offset` minutes east of UTC, in UTC; empty when the year leaves 1-9999.
std::optional<TimeKey> utcKey(int y, int mo, int d, int h, int mi, int millisecond, int offset) {
  if (offset == 0) return timeKey(y, mo, d, h, mi, millisecond);
  int64_t minutes = (daysFromCivil(y, mo, d) * 24 + h) * 60 + mi - offset;
  const int64_t days = minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
  minutes -= days * 1440;
  int64_t year, month, day;
  civilFromDays(days, year, month, day);
  if (year < 1 || year > 9999) return std::nullopt;
  return timeKey(year, month, day, minutes / 60, minutes % 60, millisecond);
}

// A zone at the end of a time: "Z", or "+HH:MM" / "-HH:MM" (-23:59 to +23:59), taken off `text`;
// its minutes east of UTC. Empty when what ends the text is no zone; `zoned` tells whether one was.
std::optional<int> takeZone(std::string_view& text, bool& zoned) {
  zoned = false;
  if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) {
    text.remove_suffix(1);
    zoned = true;
    return 0;
  }
  if (text.size() < 6) return 0;
  const std::string_view zone = text.substr(text.size() - 6);
  if ((zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return 0;
  // A date alone ends in "-DD": a zone needs the time before it ("T10:00+01:00").
  if (text.find('T') == std::string_view::npos && text.find('t') == std::string_view::npos &&
      text.find(' ') == std::string_view::npos)
    return 0;
  int digits[4];
  for (int i = 0; i < 4; ++i) {
    const char c = zone[static_cast<size_t>(i < 2 ? 1 + i : 2 + i)];
    if (c < '0' || c > '9') return std::nullopt;
    digits[i] = c - '0';
  }
  const int hours = digits[0] * 10 + digits[1], minutes = digits[2] * 10 + digits[3];
  if (hours > 23 || minutes > 59) return std::nullopt;
  text.remove_suffix(6);
  zoned = true;
  return (zone[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
}

std::optional<Moment> moment(std::string_view value) {
  std::string_view text = trimBlanks(value);
  bool zoned = false;
  const std::optional<int> offset = takeZone(text, zoned);
  if (!offset) return std::nullopt;
  // Parts: year, then each later one after its separator.
  static constexpr char kSeparators[] = {'-', '-', 'T', ':', ':'};
  static constexpr int kLow[] = {1, 1, 1, 0, 0, 0};
  static constexpr int kHigh[] = {9999, 12, 31, 23, 59, 59};
  int parts[6] = {0, 1, 1, 0, 0, 0};
  int given = 0;
  size_t i = 0;
  for (; given < 6; ++given) {
    if (given > 0) {
      if (i == text.size()) break;
      const char sep = kSeparators[given - 1];
      if (text[i] != sep && !(sep == 'T' && (text[i] == 't' || text[i] == ' '))) return std::nullopt;
      ++i;
    }
    const size_t width = given == 0 ? 4 : 2;
    if (text.size() - i < width) return std::nullopt;
    int n = 0;
    for (size_t j = 0; j < width; ++j) {
      const char c = text[i + j];
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    i += width;
    if (n < kLow[given] || n > kHigh[given]) return std::nullopt;
    parts[given] = n;
  }
  int millisecond = 0;
  bool fraction = false;
  if (given == 6 && i < text.size() && text[i] == '.') {
    ++i;
    int digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
      if (digits < 3) millisecond = millisecond * 10 + (text[i] - '0');
    if (digits == 0) return std::nullopt;
    for (int d = digits; d < 3; ++d) millisecond *= 10;
    fraction = true;
  }
  if (i != text.size()) return std::nullopt;
  if (given >= 3 && parts[2] > gregorianMonthDays(parts[0], parts[1])) return std::nullopt;
  if (zoned && *offset != 0 && given < 4) return std::nullopt;  // an offset needs the hour
  const int y = parts[0];
  const std::optional<TimeKey> first = utcKey(y, parts[1], parts[2], parts[3], parts[4], parts[5] * 1000 + millisecond, *offset);
  const std::optional<TimeKey> last =
      utcKey(y, given > 1 ? parts[1] : 12, given > 2 ? parts[2] : 31, given > 3 ? parts[3] : 23, given > 4 ? parts[4] : 59,
             given > 5 ? parts[5] * 1000 + (fraction ? millisecond : 999) : 59999, *offset);
  if (!first || !last) return std::nullopt;
  return Moment{*first, *last};
}

// True when `text` matches `pattern`, where "*" stands for any run of characters and "?" for one;
// letters of either case match.
bool wildcardMatch(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || upperCase(pattern[p]) == upperCase(text[t]))) {
      ++p, ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string notA(std::string_view given, std::string_view value, std::string_view what) {
  return std::string(given) + ": " + quoted(value) + " is not " + std::string(what);
}

}  // namespace

Cp437Value searchText(std::string_view utf8) {
  Cp437Value out;
  out.text = toCp437Capitals(utf8);
  // A character that neither code page 437 nor the folding has is named, never searched as "?".
  const auto marks = [](std::string_view t) { return std::count(t.begin(), t.end(), '?'); };
  if (marks(out.text) == marks(utf8)) return out;
  for (size_t i = 0; i < utf8.size();) {
    const Utf8Char u = decodeUtf8(utf8.substr(i));
    if (u.length == 0) {
      out.error = "it is not UTF-8";
      return out;
    }
    const std::string_view one = utf8.substr(i, u.length);
    if (one != "?" && toCp437Capitals(one) == "?") return cp437Value(one);
    i += u.length;
  }
  return out;
}

Cp437Value cp437Value(std::string_view utf8) {
  Cp437Value out;
  for (size_t i = 0; i < utf8.size();) {
    const auto byte = static_cast<uint8_t>(utf8[i]);
    if (byte < 0x80) {
      out.text.push_back(static_cast<char>(byte));
      ++i;
      continue;
    }
    const Utf8Char u = decodeUtf8(utf8.substr(i));
    if (u.length == 0) {
      out.error = "it is not UTF-8";
      return out;
    }
    const int code = unicodeToCp437(u.c);
    if (code < 0) {
      char hex[16];
      const auto r = std::to_chars(hex, hex + sizeof hex, static_cast<uint32_t>(u.c), 16);
      std::string digits(hex, r.ptr);
      for (char& c : digits) c = upperCase(c);
      while (digits.size() < 4) digits.insert(digits.begin(), '0');
      out.error = "the character " + quoted(utf8.substr(i, u.length)) + " (U+" + digits + ") has no code page 437 form";
      return out;
    }
    out.text.push_back(static_cast<char>(code));
    i += u.length;
  }
  return out;
}

int paramValueCount(std::string_view n) {
  const std::optional<int64_t> k = wholeNumber(n);
  if (!k || !isParameterNumber(static_cast<int>(*k)) || *k != static_cast<int>(*k)) return 0;
  return parameter(static_cast<int>(*k)).kind == ParameterKind::Text ? 1 : 2;
}

std::string QueryParser::add(const QueryParameter& p, std::string_view given, std::span<const std::string_view> values) {
  // A control character is never part of a value (a typed line could not hold it): refused, as
  // the service refuses it, rather than dropped so that "A\x01" would look for every "A".
  for (const std::string_view v : values)
    for (const char ch : v)
      if (const auto c = static_cast<unsigned char>(ch); c < 32 || c == 127) {
        char code[8];
        std::snprintf(code, sizeof code, "U+%04X", c);
        return std::string(given) + ": " + quoted(v) + " holds the control character " + code +
               " (values take printable characters only)";
      }
  std::string key = " " + std::string(p.name);
  if (p.kind == ValueKind::MenuParameter && !values.empty()) key += " " + std::string(trimBlanks(values[0]));
  key += " ";
  if (seen_.find(key) != std::string::npos) return std::string(given) + " given more than once";
  seen_ += key;

  if (p.kind >= ValueKind::Statistics) return addStatistics(p, given, values);
  switch (p.kind) {
    case ValueKind::MenuText:
    case ValueKind::MenuRange:
    case ValueKind::MenuParameter:
    case ValueKind::MenuEvery:
    case ValueKind::Years:
      return addMenu(p, given, values);
    case ValueKind::Flag:
      countGiven_ = true;
      if (!formatGiven_.empty()) return std::string(given) + " and " + formatGiven_ + " cannot be given together";
      query_.format = OutputFormat::Count;
      return {};
    default:
      break;
  }
  if (values.size() != 1) return std::string(given) + " needs a value (" + std::string(p.metavar) + ")";
  std::string error = addService(p, given, values[0]);
  if (!error.empty()) return error;
  // The title names every criterion, and the order, limit and offset that shape the list.
  if (p.kind == ValueKind::Format || p.kind == ValueKind::Boolean) return {};
  if (p.kind != ValueKind::OrderBy && p.kind != ValueKind::Count) ++criteriaNamed_;
  onlyMenuCriterion_ = false;
  if (!titleParts_.empty()) titleParts_ += ", ";
  titleParts_ += std::string(p.name) + "=" + std::string(trimBlanks(values[0]));
  return {};
}

std::string QueryParser::addMenu(const QueryParameter& p, std::string_view given, std::span<const std::string_view> values) {
  // Every value in code page 437, as the line input would have kept it; a text searched for is
  // folded to capitals as the import folds names (searchText), so "forlì" finds "FORLI'".
  std::string texts[3];
  const bool textSearched = p.kind == ValueKind::MenuText ||
                            (p.kind == ValueKind::MenuParameter && paramValueCount(values.empty() ? "" : values[0]) == 1);
  const size_t textAt = p.kind == ValueKind::MenuText ? 0 : 1;
  for (size_t i = 0; i < values.size() && i < 3; ++i) {
    const Cp437Value v = textSearched && i == textAt ? searchText(values[i]) : cp437Value(values[i]);
    if (!v.error.empty()) return std::string(given) + ": " + quoted(values[i]) + ": " + v.error;
    texts[i] = asTyped(v.text, p.kind == ValueKind::Years ? 4 : kMaxText);
  }
  if (p.kind == ValueKind::Years) {
    if (values.size() != 2) return std::string(given) + " needs 2 values (FROM TO)";
    for (const std::string_view v : values) {
      const std::string_view t = trimBlanks(v);
      if (!t.empty() && (!wholeNumber(t) || t.size() > 4)) return notA(given, v, "a year (at most 4 digits)");
    }
    // A reversed interval is refused, as a reversed start and end time is (the menu's dialogue
    // has its own rule and never comes here).
    const std::optional<int64_t> from = wholeNumber(trimBlanks(values[0])), to = wholeNumber(trimBlanks(values[1]));
    if (from && to && *from > *to)
      return std::string(given) + ": the first year " + quoted(trimBlanks(values[0])) + " is after the last " +
             quoted(trimBlanks(values[1]));
    query_.years = YearInterval::fromTexts(texts[0], texts[1]);
    return {};
  }

  MenuCriterion c;
  c.parameter = p.sets.field;  // param: the number given
  int number = 0;
  std::string_view rangeName = given;
  std::string label;  // the option as the range errors name it
  switch (p.kind) {
    case ValueKind::MenuEvery:
      c.wholeInterval = true;
      break;
    case ValueKind::MenuText:
      c.value1 = upperCase(texts[0]);
      break;
    case ValueKind::MenuRange:
      break;
    case ValueKind::MenuParameter: {
      if (values.empty()) return std::string(given) + " needs a value (" + std::string(p.metavar) + ")";
      const int count = paramValueCount(values[0]);
      if (count == 0) {
        const std::optional<int64_t> k = wholeNumber(values[0]);
        if (!k) return std::string(given) + ": " + quoted(values[0]) + " is not a parameter number (1 to 27)";
        return std::string(given) + ": there is no parameter " + std::to_string(*k) + " (1 to 27)";
      }
      number = static_cast<int>(*wholeNumber(values[0]));
      label = std::string(given) + " " + std::to_string(number);
      rangeName = label;
      if (values.size() != static_cast<size_t>(1 + count))
        return label + " needs " + (count == 1 ? "a value (TEXT)" : "2 values (MIN MAX)");
      c.parameter = number;
      if (count == 1) {
        c.value1 = upperCase(texts[1]);
      } else {
        texts[0] = texts[1];
        texts[1] = texts[2];
        values = values.subspan(1);
      }
      break;
    }
    default:
      break;
  }
  std::string title1 = c.value1, title2;
  if (parameter(c.parameter).kind == ParameterKind::Number && !c.wholeInterval) {
    if (values.size() != 2) return std::string(rangeName) + " needs 2 values (MIN MAX)";
    std::string bounds[2];
    for (size_t i = 0; i < 2; ++i) {
      const std::string_view v = values[i];
      bounds[i] = texts[i];
      if (trimBlanks(v).empty()) continue;  // an empty bound is 0, as in the menu
      if (isNumber(v)) continue;
      if (c.parameter == field::MaxIntensity && !halfDegree(v).empty()) {
        bounds[i] = halfDegree(v);
        continue;
      }
      return notA(rangeName, v, "a number");
    }
    c.value1 = bounds[0];
    c.value2 = bounds[1];
    title1 = texts[0];
    title2 = texts[1];
  }
  const SearchCriteria built = buildCriteria(c.parameter, title1, title2);
  if (!firstMenuTitle_) firstMenuTitle_ = built.title;
  if (!titleParts_.empty()) titleParts_ += ", ";
  titleParts_ += built.title;
  ++criteriaNamed_;
  if (query_.layout == 0) query_.layout = built.layout;
  query_.menuCriteria.push_back(std::move(c));
  return {};
}

std::string QueryParser::addService(const QueryParameter& p, std::string_view given, std::string_view value) {
  const std::string_view v = trimBlanks(value);
  const auto number = [&](double low, double high) -> std::optional<double> {
    if (!isNumber(v)) return std::nullopt;
    const double x = typedBound(decimalText(v), false);
    if (x < low || x > high) return std::nullopt;
    return x;
  };
  std::optional<double> x;  // the value of a number kind, in the units of the query
  switch (p.kind) {
    case ValueKind::Time: {
      const std::optional<Moment> m = moment(v);
      if (!m) return notA(given, value, "a time (YYYY[-MM[-DD[THH[:MM[:SS]]]]])");
      query_.*p.sets.time = p.sets.bound == Bound::Low ? m->first : m->last;
      return {};
    }
    case ValueKind::Latitude:
      if (!(x = number(-90, 90))) return notA(given, value, "a latitude (-90 to 90)");
      break;
    case ValueKind::Longitude:
      if (!(x = number(-180, 180))) return notA(given, value, "a longitude (-180 to 180)");
      break;
    case ValueKind::RadiusDegrees:
    case ValueKind::RadiusKm: {
      const bool degrees = p.kind == ValueKind::RadiusDegrees;
      const std::optional<double> radius = number(0, degrees ? 180 : HUGE_VAL);
      if (!radius) return notA(given, value, degrees ? "a radius in degrees (0 to 180)" : "a radius in kilometres (0 or more)");
      const double km = degrees ? *radius * std::numbers::pi / 180 * kEarthRadiusKm : *radius;
      const bool low = p.sets.bound == Bound::Low;
      std::optional<double>& slot = low ? minRadiusKm_ : maxRadiusKm_;
      std::string& name = low ? minRadiusName_ : maxRadiusName_;
      if (slot) return std::string(given) + " and " + name + " cannot be given together";
      slot = km;
      name = std::string(given);
      return {};
    }
    case ValueKind::Depth:
      if (!(x = number(-HUGE_VAL, HUGE_VAL))) return notA(given, value, "a depth in kilometres");
      break;
    case ValueKind::Magnitude:
      if (!isNumber(v)) return notA(given, value, "a magnitude");
      x = typedBound(decimalText(v), true);  // in tenths, as the fields hold it
      break;
    case ValueKind::MagnitudeType: {
      // A type name; which field it means depends on the catalogue's header (resolved by the engine).
      const bool name = !v.empty() && v.size() <= 8 && std::all_of(v.begin(), v.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
      });
      if (!name) return notA(given, value, "a magnitude type (a name such as Mw, Ms or Mm)");
      query_.magnitudeTypeName = std::string(v);
      query_.magnitudeTypeGiven = true;
      return {};
    }
    case ValueKind::EventType: {
      // Every event of these catalogues is an earthquake: the list either names it or not.
      bool any = false;
      for (size_t from = 0; from <= v.size();) {
        const size_t comma = std::min(v.find(',', from), v.size());
        const std::string_view pattern = trimBlanks(v.substr(from, comma - from));
        if (pattern.empty()) return notA(given, value, "a list of event types (earthquake, or patterns with * and ?)");
        any = any || wildcardMatch(pattern, "earthquake");
        from = comma + 1;
      }
      query_.eventTypeGiven = true;
      query_.earthquakesWanted = any;
      return {};
    }
    case ValueKind::Boolean: {
      if (v != "true" && v != "false") return notA(given, value, "true or false");
      query_.allMagnitudes = v == "true";
      return {};
    }
    case ValueKind::Intensity: {
      std::string text = decimalText(v);
      if (!isNumber(text)) text = halfDegree(v);
      const double tenths = text.empty() ? 0 : typedBound(text, true);
      if (text.empty() || tenths < 10 || tenths > 120) return notA(given, value, "an intensity (1 to 12, 6-7 for 6.5)");
      x = tenths;
      break;
    }
    case ValueKind::EventId: {
      if (const std::optional<uint64_t> key = parseEventKey(v)) {
        query_.eventKey = key;
        return {};
      }
      const std::optional<int64_t> n = wholeNumber(v);
      if (!n || *n < 0) return notA(given, value, "an event identifier (a record number, or h and 16 hex digits)");
      query_.eventId = n;
      return {};
    }
    case ValueKind::Count: {
      const std::optional<int64_t> n = wholeNumber(v);
      if (!n && tooLargeWholeNumber(v))
        return std::string(given) + ": " + quoted(value) + " is too large (the largest accepted is " +
               std::to_string(std::numeric_limits<int64_t>::max()) + ")";
      if (!n || *n < 1) return notA(given, value, "a whole number of 1 or more");
      // The window of results: its first event (the offset) and its length (the limit).
      if (p.sets.bound == Bound::High) query_.limit = n;
      else query_.offset = *n;
      return {};
    }
    case ValueKind::OrderBy: {
      if (v == "time") query_.orderBy = OrderBy::Time;
      else if (v == "time-asc") query_.orderBy = OrderBy::TimeAsc;
      else if (v == "magnitude") query_.orderBy = OrderBy::Magnitude;
      else if (v == "magnitude-asc") query_.orderBy = OrderBy::MagnitudeAsc;
      else return notA(given, value, "an order (time, time-asc, magnitude or magnitude-asc)");
      return {};
    }
    case ValueKind::Format: {
      if (countGiven_) return std::string(given) + " and --count cannot be given together";
      formatGiven_ = std::string(given);
      const OutputFormatRow* format = findOutputFormat(v);
      if (!format) return "unknown format " + quoted(value) + " (" + formatNameList(false) + ")";
      query_.format = format->format;
      return {};
    }
    default:
      return std::string(given) + ": not a parameter of this kind";
  }
  // A number: a bound of one of the query's ranges, or a coordinate of the circle's centre.
  if (p.sets.range) {
    Range& range = query_.*p.sets.range;
    (p.sets.bound == Bound::Low ? range.low : range.high) = x;
  } else {
    (p.kind == ValueKind::Latitude ? latitude_ : longitude_) = x;
  }
  return {};
}

std::string QueryParser::addStatistics(const QueryParameter& p, std::string_view given,
                                       std::span<const std::string_view> values) {
  SeismicityOptions& s = query_.statistics;
  if (values.size() != static_cast<size_t>(p.values))
    return std::string(given) + " needs a value (" + std::string(p.metavar) + ")";
  const std::string value = values.empty() ? std::string() : decimalText(values[0]);
  if (p.kind != ValueKind::Statistics && p.kind != ValueKind::Declustering && statisticsGiven_.empty())
    statisticsGiven_ = std::string(given);
  switch (p.kind) {
    case ValueKind::Statistics:
      statsGiven_ = true;
      return {};
    case ValueKind::StatisticsFlag:
      (p.name == "stepp" ? s.stepp : s.histogram) = true;
      return {};
    case ValueKind::FixedMc: {
      const std::optional<int32_t> h = parseHundredths(value);
      if (!h || *h < -200 || *h > 1000) return notA(given, values[0], "a magnitude from -2 to 10 with at most 2 decimals");
      s.mc = *h;
      return {};
    }
    case ValueKind::BinWidth: {
      const std::optional<int32_t> h = parseHundredths(value);
      if (!h || *h < 1 || *h > 100) return notA(given, values[0], "a bin width from 0.01 to 1 with at most 2 decimals");
      s.dm = *h;
      return {};
    }
    case ValueKind::BMethodName:
      if (values[0] == "tinti-mulargia") s.bmethod = BMethod::TintiMulargia;
      else if (values[0] == "utsu") s.bmethod = BMethod::AkiUtsu;
      else return notA(given, values[0], "a b-value method (tinti-mulargia or utsu)");
      return {};
    case ValueKind::Completeness: {
      std::string why;
      std::optional<std::vector<CompletenessStep>> table = parseCompleteness(values[0], why);
      if (!table) return std::string(given) + ": " + why;
      s.completeness = std::move(table);
      return {};
    }
    case ValueKind::Declustering: {
      const std::optional<WindowMethod> m = windowMethodNamed(values[0]);
      if (!m) return notA(given, values[0], "a declustering window (gk, gruenthal or uhrhammer)");
      if (s.decluster || s.markClusters) return std::string(given) + ": decluster and mark-clusters cannot be given together";
      if (p.name == "decluster") {
        s.decluster = m;
        // A criterion: named in the title with the others.
        ++criteriaNamed_;
        onlyMenuCriterion_ = false;
        if (!titleParts_.empty()) titleParts_ += ", ";
        titleParts_ += "decluster=" + std::string(values[0]);
      } else {
        s.markClusters = m;
      }
      return {};
    }
    default:
      return std::string(given) + ": not a parameter of this kind";
  }
}

QueryParser::Result QueryParser::finish() {
  Result r;
  const auto fail = [&](std::string error) {
    r.error = std::move(error);
    return r;
  };
  Query& q = query_;
  if (statsGiven_) {
    if (countGiven_) return fail("stats and count cannot be given together");
    if (!formatGiven_.empty() && q.format != OutputFormat::StatsJson)
      return fail("stats writes text, or one JSON object with format json (not " + formatGiven_ + " " +
                  std::string(outputFormat(q.format).name) + ")");
    if (q.format != OutputFormat::StatsJson) q.format = OutputFormat::Stats;
  } else if (!statisticsGiven_.empty() && !q.isStatistics()) {
    return fail(statisticsGiven_ + " is an option of the statistics: give stats too");
  } else if (q.statistics.markClusters && q.format != OutputFormat::Csv && q.format != OutputFormat::GeoJson) {
    return fail("mark-clusters adds the columns cluster and role to csv and geojson (or give stats)");
  }
  // Each low end against its high end, in the table's order; a longitude range whose low end is
  // above its high end crosses the 180th meridian.
  for (const QueryParameter& low : queryParameters()) {
    if (low.sets.bound != Bound::Low || low.kind == ValueKind::Longitude || (!low.sets.range && !low.sets.time)) continue;
    for (const QueryParameter& high : queryParameters()) {
      if (high.sets.bound != Bound::High || high.kind != low.kind || high.sets.range != low.sets.range) continue;
      if (low.sets.time) {
        const std::optional<TimeKey>&from = q.*low.sets.time, &to = q.*high.sets.time;
        if (from && to && *from > *to) return fail(std::string(low.name) + " is after " + std::string(high.name));
      } else {
        const Range& range = q.*low.sets.range;
        if (range.low && range.high && *range.low > *range.high)
          return fail(std::string(low.name) + " is above " + std::string(high.name));
      }
    }
  }
  if (latitude_.has_value() != longitude_.has_value())
    return fail(latitude_ ? "latitude needs longitude (the centre of the circle)"
                          : "longitude needs latitude (the centre of the circle)");
  if (!latitude_ && (minRadiusKm_ || maxRadiusKm_))
    return fail((minRadiusKm_ ? minRadiusName_ : maxRadiusName_) + " needs latitude and longitude (the centre)");
  if (latitude_) {
    Circle c;
    c.latitude = *latitude_;
    c.longitude = *longitude_;
    c.minKm = minRadiusKm_.value_or(0);
    c.maxKm = maxRadiusKm_.value_or(std::numbers::pi * kEarthRadiusKm);
    if (c.minKm > c.maxKm)
      return fail(minRadiusName_ + " is above " + (maxRadiusName_.empty() ? "the largest radius" : maxRadiusName_));
    q.circle = c;
  }
  // One menu-style criterion alone keeps the menu's title; anything more names every criterion.
  q.title = criteriaNamed_ == 1 && onlyMenuCriterion_ && firstMenuTitle_ ? *firstMenuTitle_ : titleParts_;
  q.title = std::string(cutText(q.title));
  r.query = std::move(q);
  return r;
}
