// The statistics read each event's magnitude and date as the search's criteria read them,
// whatever form the fields are written in: the quick readings of the usual forms, and the
// values kept of forms met before, must not change what an unusual form reads as.
#include "query/statistics_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "query/event_values.h"
#include "support/catalogue_lines.h"
#include "support/string_stream.h"

namespace {

// The members "magnitude" and "count" of each entry of the "histogram" list of `json`.
std::map<double, int64_t> histogram(const std::string& json) {
  std::map<double, int64_t> h;
  const size_t list = json.find("\"histogram\":[");
  for (size_t at = json.find("{\"magnitude\":", list); at != std::string::npos && at < json.find(']', list);
       at = json.find("{\"magnitude\":", at + 1)) {
    const double m = std::stod(json.substr(at + 13));
    h[m] = std::stoll(json.substr(json.find("\"count\":", at) + 8));
  }
  return h;
}

int64_t integerMember(const std::string& json, const std::string& name) {
  return std::stoll(json.substr(json.find("\"" + name + "\":") + name.size() + 3));
}

TEST(StatisticsFormat, ReadsEveryFormOfTheFieldsAsTheCriteriaDo) {
  const char* const macroseismic[] = {"  46 ", "   46", " 46.8", "46.8 ", "  -5 ", "    0", "     ", " 4 6 ",
                                      "4.6e1", "  x  ", "  4. ", " .5  ", "00046", "  7  ", " 99.9"};
  const char* const instrumental[] = {" 55", "   ", "5.5", "-12", "55 ", " 5 "};
  const char* const dates[] = {"07 08 ", " 7  8 ", "      ", "07    ", "0 5 1 ",
                               "13 01 ", "12 32 ", "1.5 2 ", "12.   ", "   08 "};
  std::vector<std::string> lines;
  for (const char* mm : macroseismic)
    for (const char* ms : instrumental)
      for (const char* date : dates) {
        std::string line =
            catalogueLine({{field::Year, "1900"}, {field::MacroseismicMagnitude, mm}, {field::InstrumentalMagnitude, ms}});
        line.replace(15, 6, date);  // the month's and the day's columns
        lines.push_back(line);
      }
  // More forms than the values kept of them: forms met before are pushed out by others.
  for (int tenths = 0; tenths < 700; ++tenths) {
    const std::string text = std::to_string(tenths);
    lines.push_back(catalogueLine({{field::Year, "1901"},
                                   {field::MacroseismicMagnitude, tenths % 2 ? text : std::string(5 - text.size(), ' ') + text},
                                   {field::InstrumentalMagnitude, text}}));
  }
  for (const MagnitudeType type : {MagnitudeType::Preferred, MagnitudeType::Field26, MagnitudeType::Field22}) {
    SCOPED_TRACE(static_cast<int>(type));
    Query q;
    q.format = OutputFormat::StatsJson;
    q.magnitudeType = type;
    q.statistics.histogram = true;
    std::map<double, int64_t> expected;
    int64_t without = 0, partial = 0;
    StringStream stream;
    {
      BlockOutput out(stream);
      const auto f = makeEventFormat(q, FormatContext{YearInterval::fromTexts("1900", "1901"), {}, "test.cat"});
      f->begin(out);
      // Each line twice, the second time among others: read afresh and as a form met before.
      for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < lines.size(); ++i) {
          const std::string& line = lines[round == 0 ? i : (i * 37) % lines.size()];
          f->event(line, out);
          const std::optional<double> m = eventMagnitude(line, type);  // tenths
          if (m) ++expected[static_cast<double>(std::llround(*m * 10)) / 100];
          else ++without;
          partial += eventDate(line).known < 3;
        }
      f->end(out, 0);
      out.flush();
    }
    const std::string& json = stream.bytes;
    EXPECT_EQ(integerMember(json, "found"), static_cast<int64_t>(2 * lines.size()));
    EXPECT_EQ(integerMember(json, "without_magnitude"), without);
    EXPECT_EQ(integerMember(json, "partial_dates"), partial);
    EXPECT_EQ(histogram(json), expected);
  }
}

}  // namespace
