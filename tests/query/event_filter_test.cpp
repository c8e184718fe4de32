#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "query/event_filter.h"
#include "query/event_values.h"
#include "support/catalogue_lines.h"
#include "support/test_random.h"

// The quick readings of a range (digits against keys, thousandths against whole bounds) give
// what the general rule gives: the field read as a number with every blank removed, a blank
// field unknown, and the value compared with the bounds as doubles.
TEST(KnownRange, QuickReadingsAgreeWithTheGeneralRule) {
  testsupport::TestRandom random(20261222);
  static constexpr int kFields[] = {field::Latitude, field::Longitude, field::MacroseismicMagnitude,
                                    field::Depth,    field::Record,    field::InstrumentalMagnitude};
  static constexpr const char* kBounds[] = {"0", "-3", "42.35", "42.350", "42.3499", "13.4",
                                            "5", "66", "-0.5",  "99",     "0.001",   "180"};
  const auto digits = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + random() % 10);
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    const int k = kFields[random() % std::size(kFields)];
    const size_t width = static_cast<size_t>(parameter(k).width);
    std::string text;
    switch (random() % 6) {
      case 0:
        text = digits(1 + static_cast<int>(random() % width));
        break;  // a whole number
      case 1:
        text = digits(1 + static_cast<int>(random() % 2)) + "." + digits(3);
        break;  // three places
      case 2:
        text = "-" + digits(1 + static_cast<int>(random() % 2)) + "." + digits(3);
        break;
      case 3:
        text = digits(1) + "." + digits(static_cast<int>(random() % 3));
        break;  // other places
      case 4:
        text = "";
        break;  // blank
      default:
        text = std::string(1, "-+. x#)"[random() % 7]) + digits(1);
        if (random() % 2) text = digits(1) + text;
        break;  // odd forms: a sign, a point, a blank or another character before or between digits
    }
    if (text.size() > width) text.resize(width);
    if (random() % 2) text.insert(0, width - text.size(), ' ');  // right-aligned, or left
    const std::string line = catalogueLine({{field::Year, "1900"}, {k, text}});
    const std::optional<double> v = knownValue(line, k);
    // Bounds from the table, or at and just beside the field's own value.
    static constexpr double kNear[] = {0, 0, 0.0005, -0.0005, 0.001, -0.001, 1, -1};
    const auto bound = [&] {
      if (v && random() % 2) return *v + kNear[random() % std::size(kNear)];
      return parseDecimal(kBounds[random() % std::size(kBounds)]);
    };
    Range range;
    if (random() % 3) range.low = bound();
    if (random() % 3) range.high = bound();

    const auto expected = !v ? KnownRange::Reading::Unknown
                          : ((!range.low || *v >= *range.low) && (!range.high || *v <= *range.high))
                              ? KnownRange::Reading::Inside
                              : KnownRange::Reading::Outside;
    const KnownRange r(k, range);
    ASSERT_EQ(r.read(line), expected) << "field " << k << " \"" << text << "\" low " << range.low.value_or(NAN) << " high "
                                      << range.high.value_or(NAN);
    ASSERT_EQ(r.value(line).has_value(), v.has_value());
    if (v) {
      ASSERT_EQ(*r.value(line), *v);
    }
  }
}
