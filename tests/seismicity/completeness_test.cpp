// The completeness table, Weichert's estimate and Stepp's analysis, on synthetic catalogues made
// with a fixed seed from a known law.
#include "seismicity/completeness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

TEST(CompletenessTable, ParsesTextAndFileFormsAndRefusesTheRest) {
  std::string why;
  const auto t = parseCompleteness("1980 4.0, 1900 5.0, 1600 6.0", why);
  ASSERT_TRUE(t) << why;
  ASSERT_EQ(t->size(), 3u);
  EXPECT_EQ((*t)[1].year, 1900);
  EXPECT_EQ((*t)[1].magnitude, 500);
  EXPECT_EQ(completenessText(*t), "1980 4.0, 1900 5.0, 1600 6.0");
  const auto file = parseCompleteness("# year magnitude\n1980\t4.25\r\n1900 5   # since\n\n;1600 6\n", why);
  ASSERT_TRUE(file) << why;
  EXPECT_EQ(completenessText(*file), "1980 4.25, 1900 5.0, 1600 6.0");
  for (const char* bad : {"", " , ", "1980", "1980 x", "19a0 4.0", "0 4.0", "10000 4", "1980 4.0, 1980 5.0", "1980 4.001",
                          "1980 4.0 5.0", "1980 11"}) {
    SCOPED_TRACE(bad);
    why.clear();
    EXPECT_FALSE(parseCompleteness(bad, why));
    EXPECT_FALSE(why.empty());
  }
}

TEST(CompletenessTable, EachBinIsCompleteFromTheEarliestYearItsMagnitudeReaches) {
  std::string why;
  const auto t = *parseCompleteness("1980 4.0, 1900 5.0, 1600 6.0", why);
  EXPECT_FALSE(completeFrom(t, 390));
  EXPECT_EQ(completeFrom(t, 400), 1980);
  EXPECT_EQ(completeFrom(t, 490), 1980);
  EXPECT_EQ(completeFrom(t, 500), 1900);
  EXPECT_EQ(completeFrom(t, 720), 1600);
}

// A magnitude from a Gutenberg-Richter law with `b` truncated to [low, high).
double grMagnitude(std::mt19937_64& random, double b, double low, double high) {
  const double beta = b * std::log(10.0);
  const double u = std::uniform_real_distribution<double>(0, 1)(random);
  return low - std::log(1 - u * (1 - std::exp(-beta * (high - low)))) / beta;
}

TEST(Weichert, RecoversTheLawOfASyntheticCatalogue) {
  // 100 events a year from the bin 3.0's lower edge up, b = 0.9 up to 8, each magnitude kept
  // only in its completeness period (its years uniform there).
  std::string why;
  const auto table = *parseCompleteness("1980 3.0, 1900 4.5, 1600 6.0", why);
  std::mt19937_64 random(2026);
  std::vector<EventPoint> events;
  for (int year = 1600; year <= 2020; ++year)
    for (int i = 0; i < 100; ++i) {
      EventPoint e;
      e.magnitude = magnitudeHundredths(grMagnitude(random, 0.9, 2.95, 7.95));
      e.year = static_cast<int16_t>(year);
      const std::optional<int> from = completeFrom(table, magnitudeBin(e.magnitude, 10) * 10);
      if (from && year >= *from) events.push_back(e);
    }
  const Weichert w = weichert(events, table, 10, 2020, 295);
  ASSERT_TRUE(w.valid) << w.why;
  EXPECT_NEAR(w.b, 0.9, 2 * w.bSigma);
  EXPECT_LT(w.bSigma, 0.03);
  EXPECT_NEAR(w.rate, 100, 2 * w.rateSigma);
  EXPECT_LT(w.iterations, 20);
  EXPECT_EQ(w.n, static_cast<int64_t>(events.size()));
  ASSERT_FALSE(w.bins.empty());
  EXPECT_DOUBLE_EQ(w.bins[0].magnitude, 3.0);
  EXPECT_EQ(w.bins[0].fromYear, 1980);
  EXPECT_EQ(w.bins[0].years, 41);
  EXPECT_NEAR(w.bins[0].rate, static_cast<double>(w.bins[0].count) / 41, 1e-12);
  EXPECT_EQ(w.bins[15].fromYear, 1900);  // 4.5
  EXPECT_EQ(w.bins[30].fromYear, 1600);  // 6.0
  // The rate of M >= Mref follows the law from the bins' lower edge.
  const Weichert at4 = weichert(events, table, 10, 2020, 400);
  EXPECT_NEAR(at4.rate, w.rate * std::pow(10.0, -w.b * (4.0 - 2.95)), 1e-9 * w.rate);
  EXPECT_DOUBLE_EQ(weichert(events, table, 10, 2020).mref, 3.0);
}

TEST(Weichert, SaysWhyWhenItCannotEstimate) {
  std::string why;
  const auto table = *parseCompleteness("1980 4.0", why);
  EXPECT_FALSE(weichert({}, table, 10, 2020).valid);
  EventPoint e;
  e.magnitude = 450;
  e.year = 1950;  // before the completeness year
  const Weichert w = weichert(std::vector<EventPoint>{e}, table, 10, 2020);
  EXPECT_FALSE(w.valid);
  EXPECT_FALSE(w.why.empty());
}

TEST(Stepp, FindsEachCompletenessStepWithinOneWindow) {
  // 1,000 events a year above 3 (b = 1); each whole magnitude complete from its year, and only
  // 5 % of its events recorded before.
  const struct {
    double from;
    int year;
  } steps[] = {{3, 1980}, {4, 1950}, {5, 1900}, {6, 1700}};
  const auto stepYear = [&](double m) {
    int y = 1700;
    for (const auto& s : steps)
      if (m >= s.from) y = s.year;
    return y;
  };
  std::mt19937_64 random(1972);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<EventPoint> events;
  for (int year = 1600; year <= 2020; ++year)
    for (int i = 0; i < 1000; ++i) {
      EventPoint e;
      e.magnitude = magnitudeHundredths(grMagnitude(random, 1.0, 2.95, 7.45));
      e.year = static_cast<int16_t>(year);
      if (year >= stepYear(magnitudeValue(magnitudeBin(e.magnitude, 10) * 10)) || u(random) < 0.05) events.push_back(e);
    }
  const Stepp s = stepp(events, 10, 2020);
  ASSERT_GE(s.classes.size(), 7u);
  EXPECT_DOUBLE_EQ(s.classes[0].from, 3.0);
  for (size_t c = 0; c < 7; ++c) {
    SCOPED_TRACE(s.classes[c].from);
    ASSERT_TRUE(s.classes[c].suggestedYear);
    EXPECT_NEAR(*s.classes[c].suggestedYear, stepYear(s.classes[c].from), 10);
  }
  // λ and σ as defined, window by window.
  const SteppWindow& w = s.classes[0].windows[2];
  EXPECT_EQ(w.years, 30);
  EXPECT_DOUBLE_EQ(w.rate, static_cast<double>(w.count) / 30);
  EXPECT_DOUBLE_EQ(w.sigma, std::sqrt(w.rate / 30));
  ASSERT_FALSE(s.suggestion.empty());
  EXPECT_EQ(s.suggestion.front().magnitude, 300);
  for (size_t i = 1; i < s.suggestion.size(); ++i) EXPECT_LT(s.suggestion[i].year, s.suggestion[i - 1].year);
}

}  // namespace
