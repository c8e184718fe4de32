// Block statistics never change an answer: thousands of random searches give the same bytes with
// the statistics and without, with one thread and several, on a catalogue of small blocks whose
// fields are blank, odd or out of their ranges here and there. And they do pass over blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ntsearch/search_options.h"
#include "query/block_stats.h"
#include "query/event_values.h"
#include "query/parallel_scan.h"
#include "query/query_engine.h"
#include "support/random_searches.h"
#include "support/string_stream.h"
#include "support/temp_dir.h"

namespace {

constexpr size_t kBlocks = 2048;

struct Search {
  QueryRun::Status status;
  std::string out;
};

Search search(const std::vector<std::string>& args, const std::string& path, int threads, BlockIndexStore* store) {
  std::vector<std::string_view> views(args.begin(), args.end());
  views.push_back(path);
  const ParsedCommandLine command = parseSearchCommandLine(views);
  EXPECT_EQ(command.action, ParsedCommandLine::Action::Run) << command.error;
  StringStream out;
  QueryRunSetup setup{threads, kBlocks};
  setup.blockIndex = store;
  const QueryRun run = runQuery(command.query, path, out, setup);
  return {run.status, out.bytes};
}

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += a + " ";
  return text;
}

}  // namespace

TEST(BlockStats, RandomSearchesFindTheSameWithTheStatisticsAndWithout) {
  TempDir dir("ntquery-blocks");
  const std::string path = dir.file("c.cat", testsupport::randomCatalogue(3000, 7));
  MemoryIndexStore store;
  // The first search reads every block and leaves the statistics in the store.
  const Search all = search({"--all", "--format", "count"}, path, 1, &store);
  ASSERT_EQ(all.status, QueryRun::Status::Done);
  ASSERT_EQ(all.out, "3000\n");
  testsupport::TestRandom next(11);
  int passedOver = 0;
  for (int i = 0; i < 2500; ++i) {
    const std::vector<std::string> args = testsupport::randomSearch(next);
    std::vector<std::string_view> views(args.begin(), args.end());
    if (parseSearchCommandLine(views).action != ParsedCommandLine::Action::Run) continue;  // bounds reversed
    const int threads = i % 4 == 0 ? 3 : 1;
    SCOPED_TRACE(joined(args) + std::to_string(threads) + " threads");
    const Search plain = search(args, path, threads, nullptr);
    const Search indexed = search(args, path, threads, &store);
    ASSERT_EQ(plain.status, QueryRun::Status::Done);
    ASSERT_EQ(indexed.status, QueryRun::Status::Done);
    ASSERT_EQ(indexed.out, plain.out);
    if (args[0] == "--starttime" || args[0] == "--intensity" || args[0] == "--eventid") ++passedOver;
  }
  EXPECT_GT(passedOver, 300);
}

// The statistics say where the events are: a narrow span, a threshold nobody reaches and an
// empty text read next to nothing, while a blank field (0 to the menu) keeps its block.
TEST(BlockStats, TheyPassOverTheBlocksThatCannotMatch) {
  TempDir dir("ntquery-blocks");
  const std::string path = dir.file("c.cat", testsupport::randomCatalogue(3000, 8));
  MemoryIndexStore store;
  search({"--all", "--format", "count"}, path, 1, &store);
  std::unique_ptr<ByteSource> source = openFileSource(path);
  const std::shared_ptr<const BlockIndex> index = store.find(*source->identity());
  ASSERT_NE(index, nullptr);
  ASSERT_GT(index->blocks.size(), 100u);
  EXPECT_FALSE(index->inTimeOrder());  // the stretch out of order
  const auto blocksRead = [&](const std::vector<std::string>& args) {
    std::vector<std::string_view> views(args.begin(), args.end());
    const ParsedCommandLine command = parseSearchCommandLine(views);
    EXPECT_EQ(command.action, ParsedCommandLine::Action::Run) << command.error;
    std::vector<SearchCriteria> menu;
    for (const MenuCriterion& c : command.query.menuCriteria)
      menu.push_back(buildCriteria(c.parameter, c.wholeInterval ? "1000" : c.value1, c.wholeInterval ? "2000" : c.value2));
    const BlockFilter filter(command.query, menu, !menu.empty(), 1000, 2000);
    ParallelScanSetup setup{1, kBlocks, index.get(), &filter, nullptr};
    return BlockPlan(index->from, index->to, setup).size();
  };
  const uint64_t all = blocksRead({"--all"});
  EXPECT_EQ(all, index->blocks.size());
  EXPECT_LE(blocksRead({"--starttime", "1200", "--endtime", "1201"}), 6u);  // and the stretch out of order
  EXPECT_EQ(blocksRead({"--intensity", "12", "12"}), 0u);
  EXPECT_EQ(blocksRead({"--minintensity", "11.5"}), 0u);
  EXPECT_EQ(blocksRead({"--mindepth", "70"}), 0u);
  EXPECT_EQ(blocksRead({"--eventid", "5000"}), 0u);
  EXPECT_EQ(blocksRead({"--latitude", "60", "--longitude", "10", "--maxradiuskm", "500"}), 0u);
  // A blank depth is 0 to the menu and unknown to --mindepth: nearly every block has one, and
  // far fewer a known depth of 0.
  const uint64_t zeroOrBlank = blocksRead({"--param", "27", "0", "0"});
  EXPECT_GT(zeroOrBlank, all * 4 / 5);
  EXPECT_LT(blocksRead({"--mindepth", "0", "--maxdepth", "0"}), zeroOrBlank / 2);
}

// A span keeps floats rounded outward: a value added is always inside it, to the last bit of
// the double, however a float rounds it, up to and past the floats' range; a value just beside
// a float that the span holds stays outside where floats can tell.
TEST(BlockStats, ASpanHoldsEveryValueAddedToIt) {
  constexpr double kHuge = 1e300, kInfinity = std::numeric_limits<double>::infinity();
  const double values[] = {0,       42.35,           -42.35,    0.1,        -0.1,    13.4,   99999999,
                           1e-45,   -1e-320,         1e39,      -1e39,      kHuge,   -kHuge, 3.4e38,
                           -3.4e38, 180.00000000001, kInfinity, -kInfinity, 16777217};
  for (const double v : values) {
    SCOPED_TRACE(v);
    ValueSpan alone;
    alone.add(v);
    EXPECT_TRUE(alone.meets(v, v));
    EXPECT_TRUE(alone.meets(std::nullopt, v));
    EXPECT_TRUE(alone.meets(v, std::nullopt));
    for (const double w : values) {
      ValueSpan two = alone;
      two.add(w);
      EXPECT_TRUE(two.meets(v, v) && two.meets(w, w)) << w;
    }
  }
  ValueSpan exact;
  exact.add(0.5);  // a float: nothing beside it is inside
  EXPECT_FALSE(exact.meets(std::nextafter(0.5, 1.0), std::nullopt));
  EXPECT_FALSE(exact.meets(std::nullopt, std::nextafter(0.5, 0.0)));
  EXPECT_TRUE(ValueSpan().empty());
  EXPECT_FALSE(ValueSpan().meets(std::nullopt, std::nullopt));
}

// Newest first on a catalogue in time order is the file read backwards, with events of the same
// time in file order as a stable sort keeps them: the same bytes as the sort, for any criteria,
// offset and limit, with one thread or several.
TEST(BlockStats, NewestFirstOnAFileInTimeOrderIsTheSortedAnswer) {
  TempDir dir("ntquery-blocks");
  // The random catalogue's events put in time order (a stable sort: equal times keep their
  // order), its note lines kept where they fall.
  const std::string mixed = testsupport::randomCatalogue(3000, 9);
  std::vector<std::string> events;
  std::string header;
  for (size_t at = 0; at < mixed.size();) {
    const size_t end = mixed.find("\r\n", at);
    const std::string line = mixed.substr(at, end - at);
    at = end + 2;
    if (recordYear(line) > 0) events.push_back(line);
    else if (events.empty()) header += line + "\r\n";
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const std::string& a, const std::string& b) { return eventDate(a).first() < eventDate(b).first(); });
  std::string ordered = header;
  for (size_t i = 0; i < events.size(); ++i) ordered += events[i] + (i % 97 == 5 ? "\r\nnota\r\n" : "\r\n");
  const std::string path = dir.file("ordered.cat", ordered);
  MemoryIndexStore store;
  ASSERT_EQ(search({"--all", "--orderby", "time", "--limit", "1"}, path, 1, &store).status, QueryRun::Status::Done);
  std::unique_ptr<ByteSource> source = openFileSource(path);
  ASSERT_NE(store.find(*source->identity()), nullptr);
  ASSERT_TRUE(store.find(*source->identity())->inTimeOrder());
  testsupport::TestRandom next(13);
  for (int i = 0; i < 400; ++i) {
    std::vector<std::string> args = testsupport::randomSearch(next);
    args.insert(args.end(), {"--orderby", "time"});
    if (i % 3 == 0) args.insert(args.end(), {"--offset", std::to_string(1 + next() % 40)});
    std::vector<std::string_view> views(args.begin(), args.end());
    if (parseSearchCommandLine(views).action != CommandAction::Run) continue;
    SCOPED_TRACE(joined(args));
    const Search sorted = search(args, path, 1 + i % 2 * 2, nullptr);
    const Search walked = search(args, path, 1 + i % 2 * 2, &store);
    ASSERT_EQ(walked.status, QueryRun::Status::Done);
    ASSERT_EQ(walked.out, sorted.out);
  }
}
