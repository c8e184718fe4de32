#include "query/scan.h"

#include <gtest/gtest.h>

#include <string>

#include "catalogue/record.h"
#include "query/criteria.h"
#include "support/catalogue_lines.h"
#include "support/memory_source.h"
#include "support/test_random.h"

namespace {

// A line with the given texts placed at their columns (1-based start).
std::string lineWith(std::initializer_list<std::pair<int, std::string_view>> texts, size_t width = 134) {
  return lineAtColumns(texts, width);
}

struct Collect : MatchSink {
  std::vector<std::string> lines;
  bool match(std::string_view line) override {
    lines.emplace_back(line);
    return true;
  }
};

std::vector<std::string> scan(const std::string& bytes, const SearchCriteria& c, int from, int to) {
  CatalogueFile file;
  file.openSource(std::make_unique<MemorySource>(bytes));
  Collect sink;
  const int64_t matched = scanCatalogue(file, c, from, to, sink);
  EXPECT_EQ(matched, static_cast<int64_t>(sink.lines.size()));
  return sink.lines;
}

}  // namespace

TEST(Scan, FieldTests) {
  // Column 11 year, 32 area, 75 intensity, 84 latitude, 102 zone, 128 magnitude.
  struct Event {
    std::string area, ix, lat, zone, mm;
  } events[] = {
      {"MESSINA", "  75", " 45.670", " 20", "   55"},
      {"Messina", "    ", " 38.100", "   ", "     "},
      {"REGGIO CALABRIA", " 110", " 38.000", " 98", "   70"},
      {"FORL\x8D", "  60", "-12.500", "  1", "   67"},
      {"CITT\x85 DI MESSINA", "  65", " 45.669", " 50", "   11"},
      {"TIRRENO MERIDIONALE XY", " 100", " 40.000", "   ", "   90"},  // the whole 22 columns
  };
  std::string bytes;
  for (const Event& e : events)
    bytes += lineWith({{11, "1908"}, {32, e.area}, {75, e.ix}, {84, e.lat}, {102, e.zone}, {128, e.mm}}) + "\r\n";
  auto areas = [&](int p, std::string v1, std::string v2 = "") {
    std::string got;
    for (const auto& l : scan(bytes, buildCriteria(p, v1, v2), 1, 3000)) got += std::string(fieldText(l, 9).substr(0, 4)) + ",";
    return got;
  };
  struct Case {
    int parameter;
    std::string v1, v2, expected;
  } cases[] = {
      {9, "MESSINA", "", "MESS,CITT,"},  // substring, exact case
      {9, "", "", ""},                   // an empty text finds nothing
      {9, "\x85", "", "CITT,"},
      {9, "XY", "", "TIRR,"},  // at the very end of the field
      {9, "E", "", "MESS,REGG,CITT,TIRR,"},
      {9, "TIRRENO MERIDIONALE XYZ", "", ""},  // longer than the field
      {14, "6", "8", "MESS,FORL,CITT,"},       // tenths: 60..80
      {14, "", "5", "Mess,"},                  // 0..50: a blank field counts as 0
      {14, "6", "", ""},                       // 60..0: nothing
      {14, "8", "6", ""},                      // minimum above maximum
      {14, "6.5", "7,5", "MESS,CITT,"},        // 65..75
      {26, "1.1", "1.1", "CITT,"},             // exactly 11
      {26, "5.5", "7", "MESS,REGG,FORL,"},     // 55..70, blanks not included
      {26, "6.7", "6.7", "FORL,"},
      {16, "45.67", "45.67", "MESS,"},  // a stored " 45.670" equals a typed 45.67
      {16, "38", "39", "Mess,REGG,"},
      {16, "-13", "0", "FORL,"},
      {19, "1", "80", "MESS,FORL,CITT,"},
      {19, "91", "98", "REGG,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.parameter) + " " + c.v1 + ".." + c.v2);
    EXPECT_EQ(areas(c.parameter, c.v1, c.v2), c.expected);
  }
}

TEST(Scan, WideRangesDoNotWrap) {
  std::string bytes;
  for (const char* n : {" 29999", " 30000", " 35000", " 40000", " 40001", "-30000"})
    bytes += lineWith({{1, n}, {11, "1908"}}) + "\r\n";
  const auto got = scan(bytes, buildCriteria(1, "30000", "40000"), 1, 3000);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(fieldText(got[0], 1), " 30000");
  EXPECT_EQ(fieldText(got[2], 1), " 40000");
}

TEST(Scan, YearIntervalAndTheLastLine) {
  std::string bytes;
  for (int y : {1004, 1005, 1500, 2020, 2021}) bytes += lineWith({{11, std::to_string(y)}, {102, "  5"}}) + "\r\n";
  const SearchCriteria zone = buildCriteria(19, "0", "10");
  EXPECT_EQ(scan(bytes, zone, 1005, 2020).size(), 3u);  // one year before and after: never
  // A last line that is not an event passes the field test (blank zone is 0) and, with the
  // interval starting at 0, the year test too; it is still no event and is not written.
  const std::string trailing = bytes + "          \r\n";
  EXPECT_EQ(scan(trailing, zone, 0, 2020).size(), 4u);
  EXPECT_EQ(scan(trailing + "\x1A", zone, 0, 2020).size(), 4u);
}

// Numeric fields of up to 8 columns are read by a quick path of their own: for every numeric
// parameter, whatever the field holds and wherever the line ends, the test must be exactly
// low <= parseDecimal(stripSpaces(field)) <= high.
TEST(Scan, FieldTestIsTheRangeOfTheStrippedValue) {
  // Beside the digits and blanks, the characters a blank becomes a digit's neighbour of when
  // bit 4 is set ('!' to ')').
  static const char kAlphabet[] = "0123456789  .+-E!#()";
  testsupport::TestRandom next(4242);
  for (int k = 1; k <= kParameterCount; ++k) {
    const Parameter& p = parameter(k);
    if (p.kind != ParameterKind::Number) continue;
    for (int i = 0; i < 5000; ++i) {
      std::string line(134, ' ');
      std::string field;
      const uint64_t form = next() % 4;
      if (form == 0) {  // blanks, then digits to the field's end
        const std::string digits = std::to_string(next() % 100000000).substr(0, next() % (p.width + 1));
        field = std::string(p.width - digits.size(), ' ') + digits;
      } else {
        for (int j = 0; j < p.width; ++j) field += kAlphabet[form == 1 ? next() % 12 : next() % (sizeof kAlphabet - 1)];
      }
      line.replace(static_cast<size_t>(p.startColumn - 1), field.size(), field);
      line.resize(p.startColumn - 1 + next() % (p.width + 10));  // lines ending in or after the field
      const double v = parseDecimal(stripSpaces(fieldText(line, k)));
      SCOPED_TRACE("parameter " + std::to_string(k) + " field \"" + std::string(fieldText(line, k)) + "\"");
      // The exact value, a range just beside it, and a range around it.
      SearchCriteria c = buildCriteria(k, "0", "0");
      for (const auto& [low, high] : {std::pair{v, v}, {v + 0.5, v + 1}, {v - 1, v - 0.5}, {v - 2, v + 2}}) {
        c.low = low;
        c.high = high;
        ASSERT_EQ(fieldMatches(c, line), c.low <= v && v <= c.high) << low << ".." << high;
      }
    }
  }
}
