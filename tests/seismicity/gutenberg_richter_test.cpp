// b, a and Mc against values computed elsewhere (the recipes of the project's issue on the
// statistics), and the binning that feeds them.
#include "seismicity/gutenberg_richter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "seismicity/magnitude_bins.h"

namespace {

std::vector<int32_t> hundredths(const std::vector<double>& magnitudes) {
  std::vector<int32_t> h;
  for (const double m : magnitudes) h.push_back(magnitudeHundredths(m));
  return h;
}

// Counts per bin of 0.1 from `from`: the events of a synthetic FMD.
std::vector<int32_t> fromCounts(const std::vector<std::pair<double, int>>& counts) {
  std::vector<int32_t> h;
  for (const auto& [m, n] : counts)
    for (int i = 0; i < n; ++i) h.push_back(magnitudeHundredths(m));
  return h;
}

TEST(Binning, RoundsHalfAwayFromZeroAndNamesBinsByCentre) {
  struct Case {
    int32_t hundredths, dm;
    int64_t bin;
  } cases[] = {
      {405, 10, 41}, {404, 10, 40}, {395, 10, 40}, {394, 10, 39}, {-5, 10, -1},  {-4, 10, 0},   {463, 20, 23}, {462, 20, 23},
      {460, 20, 23}, {450, 20, 23}, {449, 20, 22}, {463, 25, 19}, {437, 25, 17}, {438, 25, 18}, {463, 1, 463},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hundredths);
    SCOPED_TRACE(c.dm);
    EXPECT_EQ(magnitudeBin(c.hundredths, c.dm), c.bin);
  }
  const Fmd f = makeFmd({405, 395, 400, 530, kNoMagnitude}, 10);
  EXPECT_EQ(f.firstBin, 40);
  EXPECT_EQ(f.counts, (std::vector<int64_t>{2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(f.count(41), 1);
  EXPECT_EQ(f.atOrAbove(41), 2);
  EXPECT_EQ(f.total(), 4);
  EXPECT_DOUBLE_EQ(f.centre(41), 4.1);
}

TEST(Binning, ParsesHundredths) {
  EXPECT_EQ(parseHundredths("0.1"), 10);
  EXPECT_EQ(parseHundredths("0.25"), 25);
  EXPECT_EQ(parseHundredths("4"), 400);
  EXPECT_EQ(parseHundredths("-0.5"), -50);
  EXPECT_EQ(parseHundredths(".5"), 50);
  for (const char* bad : {"", "0.125", "1,5", "x", "1.", "-", "1e2", "1234"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseHundredths(bad));
  }
}

const std::vector<double> kTwentyFour = {2.0, 2.5, 2.1, 2.2, 2.5, 2.2, 2.6, 2.3, 2.7, 2.2, 2.4, 2.0,
                                         2.7, 2.2, 2.3, 2.1, 2.4, 2.6, 2.2, 2.2, 2.7, 2.4, 2.2, 2.5};

TEST(BValue, ReferenceValuesOfBothMethods) {
  const Fmd f = makeFmd(hundredths(kTwentyFour), 10);
  const BValue utsu = bValue(f, 20, BMethod::AkiUtsu);
  const BValue tm = bValue(f, 20, BMethod::TintiMulargia);
  ASSERT_TRUE(utsu.valid && tm.valid);
  EXPECT_EQ(tm.n, 24);
  EXPECT_NEAR(utsu.b, 1.1088369750721, 1e-12);
  EXPECT_NEAR(tm.b, 1.1149201288105, 1e-12);
  EXPECT_NEAR(tm.sigma, 0.12767, 5e-6);
  EXPECT_NEAR(tm.a, std::log10(24.0) + tm.b * 2.0, 1e-12);
}

TEST(BValue, NotValidWithoutSpread) {
  EXPECT_FALSE(bValue(makeFmd({300}, 10), 30, BMethod::TintiMulargia).valid);            // one event
  EXPECT_FALSE(bValue(makeFmd({300, 300, 300}, 10), 30, BMethod::TintiMulargia).valid);  // all in the Mc bin
  EXPECT_TRUE(bValue(makeFmd({300, 300, 310}, 10), 30, BMethod::TintiMulargia).valid);
  EXPECT_FALSE(bValue(makeFmd({}, 10), 30, BMethod::AkiUtsu).valid);
}

const std::vector<std::pair<double, int>> kHundred = {{1.0, 6}, {1.1, 19}, {1.2, 19}, {1.3, 7}, {1.4, 4}, {1.5, 9},
                                                      {1.6, 9}, {1.7, 8},  {1.8, 4},  {1.9, 1}, {2.0, 5}, {2.1, 3},
                                                      {2.2, 2}, {2.3, 2},  {2.8, 1},  {3.7, 1}};

TEST(Mc, MaximumCurvatureTakesTheLowestTiedBin) {
  const Fmd f = makeFmd(fromCounts(kHundred), 10);
  ASSERT_EQ(f.total(), 100);
  const McEstimates e = estimateMc(f, 20, BMethod::TintiMulargia);
  ASSERT_TRUE(e.fullestBin && e.maxc);
  EXPECT_EQ(*e.fullestBin, 11);  // 1.1 and 1.2 both hold 19; the highest would give 1.4
  EXPECT_NEAR(*e.maxc, 1.3, 1e-12);
  const BValue at11 = bValue(f, 11, BMethod::TintiMulargia);
  EXPECT_EQ(at11.n, 94);
  EXPECT_NEAR(at11.b, 0.97374251, 1e-8);
}

// A Gutenberg-Richter FMD with b = 1 above 2.0 and a roll-off below it: the goodness of fit
// and b-stability land near the true Mc, and never below the bins they skip.
TEST(Mc, GoodnessOfFitAndStabilityFindTheCompleteBins) {
  std::vector<std::pair<double, int>> counts;
  for (int k = 10; k <= 50; ++k) {
    const double m = k / 10.0;
    double n = 20000 * std::pow(10.0, -m) * (1 - std::pow(10.0, -0.1));  // per bin, b = 1
    if (m < 2.0) n *= std::pow(0.4, (2.0 - m) * 10);                     // detection falls off below 2
    counts.push_back({m, static_cast<int>(std::lround(n))});
  }
  const Fmd f = makeFmd(fromCounts(counts), 10);
  const McEstimates e = estimateMc(f, 20, BMethod::TintiMulargia);
  ASSERT_TRUE(e.gft90 && e.gft95 && e.bstability);
  EXPECT_NEAR(*e.gft95, 2.0, 0.15);
  EXPECT_LE(*e.gft90, *e.gft95);
  EXPECT_NEAR(*e.bstability, 2.0, 0.25);
  EXPECT_NEAR(bValue(f, 20, BMethod::TintiMulargia).b, 1.0, 0.05);
  const std::optional<double> r = fitResidual(f, 20, BMethod::TintiMulargia);
  ASSERT_TRUE(r);
  EXPECT_LT(*r, 5);
  EXPECT_GT(*fitResidual(f, 12, BMethod::TintiMulargia), 10);
}

// One wild magnitude in a file (9999.9, the most the field holds) spreads a hundred thousand
// bins over the FMD: each N(>= M) is still the sum of the bins from M up, and the estimates,
// which ask N(>= M) of every bin for every candidate, take no longer than a glance (they once
// took half a minute, and a search's statistics with that event 40 s).
TEST(Mc, AWildMagnitudeSpreadsTheBinsButCostsNoTime) {
  std::vector<int32_t> m;
  for (int k = 20; k <= 50; ++k)
    for (int i = 0; i < std::lround(2000 * std::pow(10.0, -k / 10.0 + 2) / 100); ++i) m.push_back(k * 10);
  m.push_back(magnitudeHundredths(9999.9));
  const Fmd f = makeFmd(m, 10);
  ASSERT_EQ(f.lastBin(), 99999);
  int64_t above = 0;
  for (int64_t k = f.lastBin(); k >= f.firstBin - 2; --k) {
    above += f.count(k);
    ASSERT_EQ(f.atOrAbove(k), above) << k;
  }
  EXPECT_EQ(f.atOrAbove(f.lastBin() + 1), 0);
  const auto start = std::chrono::steady_clock::now();
  const McEstimates e = estimateMc(f, 20, BMethod::TintiMulargia);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(e.maxc);
}

TEST(Mc, CandidatesWithFewerThan25EventsAreSkipped) {
  // 30 events: only the lowest candidates have 25 from them up.
  std::vector<int32_t> m;
  for (int i = 0; i < 30; ++i) m.push_back(200 + 10 * (i % 3 == 0 ? 0 : i % 5));
  const Fmd f = makeFmd(m, 10);
  const McEstimates e = estimateMc(f, 20, BMethod::TintiMulargia);
  for (const auto& mc : {e.gft90, e.gft95, e.bstability}) {
    if (mc) {
      EXPECT_GE(f.atOrAbove(binOf(*mc, 10)), 25);
    }
  }
  EXPECT_FALSE(estimateMc(makeFmd({}, 10), 20, BMethod::TintiMulargia).maxc);
}

}  // namespace
