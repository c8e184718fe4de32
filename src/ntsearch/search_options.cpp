/*
 * Turns the words after the program's name into a ParsedCommandLine, and builds the text of --help
 * from the same tables that the parsing reads. searchOptions binds ntsearch's own switches to the
 * result being filled, while queryOption looks other names up among the query's parameters and
 * hands their values to one QueryParser. That parser gathers them across the whole line, so its
 * finish() comes after the last argument has been read. Failures travel as text, which ends in the
 * result's error beside the UsageError action.
 */
#include "ntsearch/search_options.h"

#include "text/command_line.h"
#include "text/cp437.h"
#include "text/text.h"
#include "catalogue/parameter_table.h"
#include "query/exported_fields.h"
#include "query/output_formats.h"
#include "query/query_parameters.h"
#include "query/query_parser.h"
#include "seismicity/completeness.h"
#include "sys/files.h"

namespace {

// The upper bound is checked here and quoted in the error text, so both follow this one constant.
constexpr int kMostThreads = 1024;
// Passed to every helpEntry, formatHelpLines and optionHelp call, so that the query's options and
// ntsearch's own line up in one column.
constexpr size_t kHelpColumn = 24;
// In bytes: the limit given to readSmallFile when the value of a completeness option turns out to
// be a file's name.
constexpr size_t kLargestTableFile = 64 * 1024;

// ntsearch's own options, in the order --help lists them after the query's.
std::vector<CommandOption> searchOptions(ParsedCommandLine& result) {
  // The handlers keep references into `result`, so it must outlive the returned vector and stay
  // where it is while the options are in use.
  return {
      {"--threads", 1, "N",
       [&result](std::span<const std::string_view> v) -> std::string {
         const std::optional<int32_t> n = parseInteger32(v[0]);
         // The range test alone would let through whatever spelling parseInteger32 accepts; the
         // digits test refuses any other character, so "+8" is an error whatever number it reads
         // as. The `!n` test stands first because the later ones dereference it.
         if (!n || *n < 1 || *n > kMostThreads || v[0].find_first_not_of("0123456789") != std::string_view::npos)
           return "--threads takes a whole number from 1 to " + std::to_string(kMostThreads) + ", not " + quoted(v[0]);
         result.threads = *n;
         return {};
       },
       "read and test the file with N threads (default: the processors\n"
       "the program may run on; 1 reads it with one thread); the output\n"
       "is the same whatever N"},
      {"--no-index", 0, "", setsFlag(result.noIndex),
       "read every block of the file: no block statistics are read from\n"
       "or written to the cache (see below)"},
      {"--verbose", 0, "", setsFlag(result.verbose), "say on standard error what the block statistics cache did"},
  };
}

// A parameter of the query's table as `--NAME VALUE...`, its values read by the one parser of
// the query; --param takes one more or two more after N, as parameter N takes them.
std::optional<std::string> queryOption(QueryParser& parser, std::string_view given, OptionValues& more) {
  // The test for "--" comes first, since it also proves that `given` has the two characters
  // substr(2) skips. An empty optional means that the name is not a query parameter, which differs
  // from an error text about one that is.
  const QueryParameter* p = given.substr(0, 2) == "--" ? findQueryParameter(given.substr(2)) : nullptr;
  if (!p) return std::nullopt;
  std::vector<std::string_view> values;
  if (!more.take(static_cast<size_t>(p->values), values)) return needsValues(given, static_cast<size_t>(p->values), p->metavar);
  if (p->kind == ValueKind::MenuParameter) {
    // The number of values still to come depends on the first one, so it must be taken before the
    // rest can be. In `--param 10 cfti` the first take gets "10" and the second the text "cfti".
    // When the count is zero or less nothing more is taken, and parser.add judges the value as it
    // stands.
    const int extra = paramValueCount(values[0]);
    // Names the parameter's number too, so that the message about missing values says which N
    // wanted them.
    const std::string named = std::string(given) + " " + std::string(values[0]);
    if (extra > 0 && !more.take(static_cast<size_t>(extra), values))
      return needsValues(named, static_cast<size_t>(extra), extra == 1 ? "TEXT" : "MIN MAX");
  }
  // A completeness table that is not written out is the name of a small file holding one.
  std::string table;
  if (p->kind == ValueKind::Completeness) {
    std::string why;
    // The value is tried as a written-out table first, so a file whose name reads as a table is
    // not opened. `why` keeps the reason of this first attempt for the message below, which gives
    // both failures.
    if (!parseCompleteness(values[0], why)) {
      std::string contents, fileWhy;
      if (!readSmallFile(std::string(values[0]), kLargestTableFile, contents, fileWhy))
        return std::string(given) + ": " + why + "; nor can it be read as a file (" + fileWhy + ")";
      // From here the value is known to name a readable file, so `why` is overwritten and the
      // error speaks of the file's contents alone.
      const std::optional<std::vector<CompletenessStep>> fromFile = parseCompleteness(contents, why);
      if (!fromFile) return std::string(given) + " " + quoted(values[0]) + ": " + why;
      // The steps are written back as text so that parser.add gets a table in either case, never a
      // file name. `values` holds only views, which is why `table` is declared outside this block:
      // it has to live until the add call below.
      table = completenessText(*fromFile);
      values[0] = table;
    }
  }
  return parser.add(*p, given, values);
}

}  // namespace

// Fills the result in two stages: reading the arguments one by one, then checking the query as a
// whole. `query` is set only when the action stays Run.
ParsedCommandLine parseSearchCommandLine(const std::vector<std::string_view>& args) {
  ParsedCommandLine result;
  QueryParser parser;
  // These options write straight into `result`, so threads, noIndex and verbose are already set
  // when readCommandLine returns.
  const std::vector<CommandOption> options = searchOptions(result);
  const CommandOutcome outcome = readCommandLine(
      args, {options, onePath(result.cataloguePath, "catalogue"),
             [&parser](std::string_view given, OptionValues& more) { return queryOption(parser, given, more); }, "ntsearch"});
  result.action = outcome.action;
  result.error = outcome.error;
  // Leaves before the query is finished, so `--help` alone is not refused for lacking a criterion,
  // and an error already found is not replaced by a later one.
  if (outcome.action != CommandAction::Run) return result;
  QueryParser::Result r = parser.finish();
  // An order or a window alone asks about every event ("the five largest").
  const bool window = r.query && (r.query->orderBy != OrderBy::File || r.query->limit || r.query->offset != 1);
  // `--orderby magnitude --limit 5` passes without a criterion, but `--offset 1` alone does not,
  // as 1 is the offset that skips nothing.
  if (r.query && !r.query->hasCriteria() && !window)
    r.error = "no criterion given (--all for every event; ntsearch --help lists the criteria)";
  // Covers a missing query as well as an error text, so the dereference below always has a query.
  if (!r.error.empty() || !r.query) {
    result.action = CommandAction::UsageError;
    result.error = std::move(r.error);
    return result;
  }
  result.query = std::move(*r.query);
  return result;
}

// What the statistics give, under their options.
constexpr std::string_view kStatistics =
    "  Magnitudes are binned by --dm, rounding half away from zero, each bin named by its\n"
    "  centre. Mc: maximum curvature + 0.2 (the lowest of tied bins), the goodness-of-fit\n"
    "  test at 90 and 95 %, b-stability; the Mc used is --mc, else the maximum curvature's.\n"
    "  b above it (Tinti-Mulargia or Aki-Utsu) with Shi and Bolt's sigma, a = log10 N + b Mc,\n"
    "  the annual rate over the search's years; a warning below 50 events. Declustering\n"
    "  leaves out (and counts) events without a magnitude or an epicentre; a date known to\n"
    "  the month or the year stands at the middle of that period.\n"
    "\n";

// The options and parameters come from the tables, so a new entry shows up here by itself; the
// prose and examples around them are fixed text and have to be kept in step by hand.
std::string searchUsageText() {
  std::string text =
      "usage: ntsearch CRITERION... [OPTION...] [CATALOGUE]\n"
      "\n"
      "Searches CATALOGUE (default NT4_1_1.CAT) and writes the events found to standard output.\n"
      "Criteria combine: an event must meet every one given, in one pass over the file.\n"
      "\n"
      "Menu-style criteria keep the menu's rules: texts are folded to upper case, bounds may be\n"
      "decimals (5.5 or 5,5), an empty bound is 0, a blank field counts as 0, and the year\n"
      "interval limits them. In the other criteria (named as the FDSN event service names them)\n"
      "a blank field is unknown: it never meets a bound, so --mindepth 0 finds only a known\n"
      "depth of 0. Every value must be what its option takes, in full; a missing value is an\n"
      "error.\n"
      "\n";
  // Prints the parameters whose kind lies from `from` to `to`, both included. This rests on the
  // order in which ValueKind declares its kinds: one that falls outside the ranges of the four
  // calls below is missing from the help.
  const auto section = [&](std::string_view heading, ValueKind from, ValueKind to) {
    text += std::string(heading) + ":\n";
    for (const QueryParameter& p : queryParameters()) {
      if (p.kind < from || p.kind > to) continue;
      std::string help(p.help);
      if (!p.shortForm.empty()) help += " (short: " + std::string(p.shortForm) + ")";
      text += helpEntry("--" + std::string(p.name) + (p.metavar.empty() ? "" : " " + std::string(p.metavar)), help, kHelpColumn);
      if (p.kind == ValueKind::Format) text += formatHelpLines(kHelpColumn);  // one to a line as "NAME: ..."
    }
    text += "\n";
  };
  section("Menu-style criteria", ValueKind::MenuText, ValueKind::Years);
  section("Criteria as the FDSN event service names them", ValueKind::Time, ValueKind::EventId);
  section("Options", ValueKind::Count, ValueKind::Flag);
  section("Statistics of the events found (in place of the events) and declustering", ValueKind::Statistics,
          ValueKind::Declustering);
  text += kStatistics;
  // Exists only to give the option handlers something to bind to; nothing reads it afterwards.
  ParsedCommandLine unused;
  text += optionHelp(searchOptions(unused), kHelpColumn) +
          "  --                    what follows is the catalogue, even if it starts with \"-\"\n"
          "\n"
          "Times: an event whose date is known only in part (a year, a month) is inside the window\n"
          "when the period its date covers overlaps it. Distances: great circles on a sphere of\n"
          "6371 km. Magnitude: every bound and the magnitude order read the event's preferred\n"
          "magnitude (field 26 where known, else field 22) unless --magnitudetype names another; the\n"
          "catalogue's header names the types (Mw and Mw for the sample: field 26 the source's\n"
          "preferred MwDef, field 22 the instrumental MwIns), else they are Mm and Ms.\n"
          "\n"
          "Block statistics: a search that reads a whole catalogue of 1 MiB or more keeps, in\n"
          "$XDG_CACHE_HOME/ntquery (default ~/.cache/ntquery), the ranges of every number field in\n"
          "each 256 KiB block of it; the next searches of the same, unchanged file pass over the\n"
          "blocks that cannot hold an event they find. The answer is the same with them or without.\n"
          "\n"
          "Order: without --orderby the events come in the catalogue's own order, as the menu's\n"
          "printout has them.\n"
          "\n"
          "Examples (every option at least once):\n"
          "  ntsearch --area messina " NTQUERY_SAMPLE
          "\n"
          "  ntsearch --zone 1 80 --years 1600 1800 --count " NTQUERY_SAMPLE
          "\n"
          "  ntsearch --intensity 6-7 8 --magnitude 5 7 --format csv " NTQUERY_SAMPLE
          "\n"
          "  ntsearch --all --param 10 cfti --format geojson " NTQUERY_SAMPLE
          "\n"
          "  ntsearch --starttime 1900 --endtime 1950 --minmagnitude 6 --maxmagnitude 7 \\\n"
          "      --magnitudetype mw --format text " NTQUERY_SAMPLE
          "\n"
          "  ntsearch --latitude 42.35 --longitude 13.40 --minradiuskm 10 --maxradiuskm 50 " NTQUERY_SAMPLE
          "\n"
          "  ntsearch --lat 38.2 --lon 15.6 --minradius 0.1 --maxradius 1 --format kml " NTQUERY_SAMPLE
          "\n"
          "  ntsearch --minlatitude 37 --maxlatitude 39 --minlongitude 15 --maxlongitude 17 \\\n"
          "      --mindepth 30 --maxdepth 99 " NTQUERY_SAMPLE
          "\n"
          "  ntsearch --minintensity 9 --maxintensity 11 --orderby magnitude --offset 11 --limit 10 \\\n"
          "      --format quakeml " NTQUERY_SAMPLE
          "\n"
          "  ntsearch --eventid 4673 --includeallmagnitudes false --format quakeml " NTQUERY_SAMPLE
          "\n"
          "  ntsearch --eventtype 'earth*' --starttime 2016-10-30T07:00:00+01:00 --limit 3 " NTQUERY_SAMPLE
          "\n"
          "  ntsearch --starttime 1900 --stats --mc 4.5 --dm 0.1 --bmethod utsu --histogram " NTQUERY_SAMPLE
          "\n"
          "  ntsearch --starttime 1900 --decluster gk --stats --format json --stepp \\\n"
          "      --completeness \"1950 4.0, 1900 5.0\" " NTQUERY_SAMPLE
          "\n"
          "  ntsearch --all --mark-clusters gruenthal --format csv " NTQUERY_SAMPLE
          "\n"
          "\n"
          "Exit status: 0 done (also when a reader such as head stops early), 1 the catalogue cannot\n"
          "be opened, the output cannot be written or memory ran out, 2 wrong usage.\n"
          "\n"
          "Parameters (N, kind, CSV and GeoJSON column, name; a tenths parameter is stored in tenths\n"
          "and is typed and written in real units: 7.5):\n";
  // Parameters are numbered from 1, as --param takes them, so the loop includes kParameterCount.
  for (int k = 1; k <= kParameterCount; ++k) {
    const Parameter& p = parameter(k);
    std::string line = "  ";
    if (k < 10) line += ' ';
    line += std::to_string(k);
    line += p.kind == ParameterKind::Text ? "  text    " : (p.tenths ? "  tenths  " : "  number  ");
    line += columnName(k);
    // Pads the column name to 16 characters: a name of 6 gets 10 spaces. The subtraction is
    // unsigned, so columnName must never give more than 16.
    line.append(16 - columnName(k).size(), ' ');
    // The names are held in code page 437 and the rest of the help is not, so they are converted
    // on the way out.
    line += cp437ToUtf8(p.name);
    text += line + "\n";
  }
  return text;
}
