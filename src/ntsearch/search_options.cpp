#include "ntsearch/search_options.h"

#include <optional>

#include "query/exported_fields.h"
#include "text/cp437.h"
#include "catalogue/parameter_table.h"
#include "catalogue/record.h"
#include "devices/line_editor.h"

namespace {

// What the console's line input would have kept had the text been typed, cut to `limit`.
std::string asTyped(std::string_view utf8, size_t limit) {
  std::string typed;
  for (const char c : utf8ToCp437(utf8)) {
    if (static_cast<uint8_t>(c) < 32 || typed.size() >= LineEditor::kCapacity) continue;
    typed.push_back(c);
  }
  return std::string(cutText(typed, limit));
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

struct Criterion {
  std::string_view option;
  int parameter;  // 0 for --param: the first value names it
  int values;     // values after the option (for --param, after the parameter number)
};

constexpr Criterion kCriteria[] = {
    {"--area", field::Area, 1}, {"--zone", field::Zone, 2}, {"--intensity", field::MaxIntensity, 2},
    {"--magnitude", field::MacroseismicMagnitude, 2}, {"--all", field::Year, 0}, {"--param", 0, 0},
};

const Criterion* findCriterion(std::string_view option) {
  for (const Criterion& c : kCriteria)
    if (c.option == option) return &c;
  return nullptr;
}

class Parser {
 public:
  explicit Parser(const std::vector<std::string_view>& args) : args_(args) {}

  ParsedCommandLine run() {
    bool optionsEnded = false;
    bool pathGiven = false;
    bool formatGiven = false;
    bool countGiven = false;
    while (next_ < args_.size() && result_.error.empty()) {
      const std::string_view arg = args_[next_++];
      if (optionsEnded || arg == "-" || arg.substr(0, 1) != "-") {
        if (pathGiven) return fail("more than one catalogue given (" + quoted(result_.request.cataloguePath) + " and " + quoted(arg) + ")");
        result_.request.cataloguePath = std::string(arg);
        pathGiven = true;
      } else if (arg == "--") {
        optionsEnded = true;
      } else if (arg == "--help") {
        result_.action = ParsedCommandLine::Action::Help;
        return result_;
      } else if (arg == "--version") {
        result_.action = ParsedCommandLine::Action::Version;
        return result_;
      } else if (const Criterion* c = findCriterion(arg)) {
        criterion(*c);
      } else if (arg == "--years") {
        if (result_.request.yearsGiven) return fail("--years given more than once");
        if (!takeValues(arg, 2, "FROM TO")) break;
        result_.request.yearsGiven = true;
        result_.request.yearFromText = asTyped(values_[0], 4);
        result_.request.yearToText = asTyped(values_[1], 4);
      } else if (arg == "--format") {
        if (formatGiven) return fail("--format given more than once");
        if (!takeValues(arg, 1, "report, csv or geojson")) break;
        formatGiven = true;
        if (values_[0] == "report") result_.request.format = OutputFormat::Report;
        else if (values_[0] == "csv") result_.request.format = OutputFormat::Csv;
        else if (values_[0] == "geojson") result_.request.format = OutputFormat::GeoJson;
        else return fail("unknown format " + quoted(values_[0]) + " (report, csv or geojson)");
      } else if (arg == "--count") {
        countGiven = true;
      } else {
        return fail("unknown option " + quoted(arg) + " (ntsearch --help lists them)");
      }
    }
    if (!result_.error.empty()) return result_;
    if (countGiven && formatGiven) return fail("--count and --format cannot be given together");
    if (countGiven) result_.request.format = OutputFormat::Count;
    if (criterion_.empty())
      return fail("no criterion given (one of --area, --zone, --intensity, --magnitude, --all, --param)");
    result_.action = ParsedCommandLine::Action::Search;
    return result_;
  }

 private:
  ParsedCommandLine fail(std::string reason) {
    result_.action = ParsedCommandLine::Action::UsageError;
    result_.error = std::move(reason);
    return result_;
  }

  // The `count` arguments after `option` into values_; false (with the error set) when missing.
  bool takeValues(std::string_view option, size_t count, std::string_view what) {
    if (args_.size() - next_ < count) {
      fail(std::string(option) + " needs " + (count == 1 ? "a value" : std::to_string(count) + " values") + " (" + std::string(what) + ")");
      return false;
    }
    values_.assign(args_.begin() + static_cast<std::ptrdiff_t>(next_), args_.begin() + static_cast<std::ptrdiff_t>(next_ + count));
    next_ += count;
    return true;
  }

  void criterion(const Criterion& c) {
    if (!criterion_.empty()) {
      fail("only one criterion can be given (" + criterion_ + " and " + std::string(c.option) + ")");
      return;
    }
    criterion_ = std::string(c.option);
    SearchRequest& r = result_.request;
    int number = c.parameter;
    int values = c.values;
    if (number == 0) {
      if (!takeValues(c.option, 1, "N, then the value or MIN MAX")) return;
      const std::optional<int32_t> n = parseInteger32(values_[0]);
      if (!n) {
        fail("--param: " + quoted(values_[0]) + " is not a parameter number (1 to 27)");
        return;
      }
      if (!isParameterNumber(*n)) {
        fail("--param: there is no parameter " + std::to_string(*n) + " (1 to 27)");
        return;
      }
      number = *n;
      values = parameter(number).kind == ParameterKind::Text ? 1 : 2;
    }
    r.parameter = number;
    r.wholeInterval = c.parameter == field::Year;
    if (values == 0) return;
    const std::string option = c.parameter == 0 ? "--param " + std::to_string(number) : std::string(c.option);
    if (!takeValues(option, static_cast<size_t>(values), values == 1 ? "TEXT" : "MIN MAX")) return;
    r.value1 = asTyped(values_[0], kMaxText);
    if (values == 2) r.value2 = asTyped(values_[1], kMaxText);
  }

  const std::vector<std::string_view>& args_;
  size_t next_ = 0;
  std::vector<std::string_view> values_;
  std::string criterion_;
  ParsedCommandLine result_;
};

}  // namespace

ParsedCommandLine parseSearchCommandLine(const std::vector<std::string_view>& args) { return Parser(args).run(); }

std::string searchUsageText() {
  std::string text =
      "usage: ntsearch CRITERION [--years FROM TO] [--format FORMAT | --count] [CATALOGUE]\n"
      "\n"
      "Runs one of the menu's searches on CATALOGUE (default NT4_1_1.CAT) and writes what it\n"
      "finds to standard output. Values follow the menu's rules: texts are folded to upper case,\n"
      "bounds may be decimals (5.5 or 5,5), an empty or invalid bound is 0.\n"
      "\n"
      "Criterion, exactly one:\n"
      "  --area TEXT          epicentral areas holding TEXT (parameter 9)\n"
      "  --zone MIN MAX       seismogenic zones from MIN to MAX (parameter 19)\n"
      "  --intensity MIN MAX  maximum observed intensity from MIN to MAX (parameter 14)\n"
      "  --magnitude MIN MAX  macroseismic magnitude from MIN to MAX (parameter 26)\n"
      "  --all                every event of the year interval (parameter 3)\n"
      "  --param N TEXT       parameter N holding TEXT, for a text parameter\n"
      "  --param N MIN MAX    parameter N from MIN to MAX, for a number parameter\n"
      "\n"
      "Options:\n"
      "  --years FROM TO      the year interval (default: the catalogue's first and last years)\n"
      "  --format FORMAT      report: the printed report, the bytes the printer gets (default)\n"
      "                       csv: a header row, then one row per event with all 27 fields\n"
      "                       (UTF-8, RFC 4180, CR LF; tenths in real units: 7.5, not 75)\n"
      "                       geojson: a FeatureCollection of points (longitude, latitude) with\n"
      "                       the same fields; events without coordinates are left out and\n"
      "                       counted on standard error\n"
      "  --count              only the number of events found\n"
      "  --help               this text\n"
      "  --version            the program's version\n"
      "  --                   what follows is the catalogue, even if it starts with \"-\"\n"
      "\n"
      "To start with, search the sample catalogue installed with the program:\n"
      "  ntsearch --area messina " NTQUERY_SAMPLE "\n"
      "\n"
      "Exit status: 0 done (also when a reader such as head stops early), 1 the catalogue cannot\n"
      "be opened or the output cannot be written, 2 wrong usage.\n"
      "\n"
      "Parameters (N, kind, CSV and GeoJSON column, name; a tenths parameter is stored in tenths\n"
      "and is typed and written in real units: 7.5):\n";
  for (int k = 1; k <= kParameterCount; ++k) {
    const Parameter& p = parameter(k);
    std::string line = "  ";
    if (k < 10) line += ' ';
    line += std::to_string(k);
    line += p.kind == ParameterKind::Text ? "  text    " : (p.tenths ? "  tenths  " : "  number  ");
    line += columnName(k);
    line.append(16 - columnName(k).size(), ' ');
    line += cp437ToUtf8(p.name);
    text += line + "\n";
  }
  return text;
}
