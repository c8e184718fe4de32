// A search over several threads writes exactly what one thread writes, and so does one that
// passes over blocks by their statistics: every format, with 2, 3 and 8 threads, blocks as small as one byte (so a block holds one line at most, and block
// edges fall inside lines, inside CR LF pairs and on Ctrl-Z), orders, offsets and limits, on a
// catalogue of every kind of line.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "ntsearch/search_options.h"
#include "query/output_formats.h"
#include "query/query_engine.h"
#include "support/catalogue_lines.h"
#include "support/failing_source.h"
#include "support/temp_dir.h"
#include "support/test_random.h"

namespace {

class TextStream final : public OutputStream {
 public:
  bool write(std::string_view bytes) override {
    text.append(bytes);
    return true;
  }
  std::string text;
};

// A catalogue of about `events` events in full-width lines among header lines, lines that are no
// event, empty and short lines, UTF-8 and code page 437 names, and every kind of line end.
std::string mixedCatalogue(int events, uint64_t seed) {
  testsupport::TestRandom next(seed);
  const char* const areas[] = {"MESSINA", "CALABRIA", "FORL\x8D", "CITT\xC3\xA0 DI CASTELLO", "VALNERINA", "IRPINIA"};
  const char* const ends[] = {"\r\n", "\r\n", "\r\n", "\n", "\r"};
  std::string text = "Catalogo di prova\r\nintestazione\r\n\r\n";
  for (int i = 0; i < events; ++i) {
    const uint64_t kind = next() % 40;
    if (kind == 0) text += "nota a margine";
    else if (kind == 1) text += std::string(300, '=');  // cut at 255, no event
    else if (kind == 2) text += "";
    const int year = 1000 + static_cast<int>(next() % 1020);
    const std::string lat = std::to_string(36 + static_cast<int>(next() % 9)) + "." + std::to_string(100 + next() % 900);
    const std::string lon = std::to_string(7 + static_cast<int>(next() % 12)) + "." + std::to_string(100 + next() % 900);
    if (kind >= 3) {
      text += catalogueLine({{field::Record, std::to_string(i + 1)},
                             {field::Year, std::to_string(year)},
                             {field::Month, next() % 3 ? std::to_string(1 + next() % 12) : std::string()},
                             {field::Day, next() % 3 ? std::to_string(1 + next() % 28) : std::string()},
                             {field::Area, areas[next() % std::size(areas)]},
                             {field::MaxIntensity, std::to_string(40 + 5 * (next() % 14))},
                             {field::Latitude, next() % 10 ? lat : std::string()},
                             {field::Longitude, next() % 10 ? lon : std::string()},
                             {field::Zone, std::to_string(1 + next() % 80)},
                             {field::MacroseismicMagnitude, next() % 8 ? std::to_string(30 + next() % 40) : std::string()},
                             {field::Depth, next() % 4 ? std::to_string(next() % 40) : std::string()}});
    }
    text += ends[next() % std::size(ends)];
  }
  return text;
}

std::string search(const std::vector<std::string>& args, const std::string& path, int threads, size_t blockBytes,
                   QueryRun::Status status = QueryRun::Status::Done, const CatalogueOpener& open = openFileSource,
                   BlockIndexStore* blockIndex = nullptr) {
  std::vector<std::string_view> views(args.begin(), args.end());
  views.push_back(path);
  const ParsedCommandLine command = parseSearchCommandLine(views);
  EXPECT_EQ(command.action, ParsedCommandLine::Action::Run) << command.error;
  TextStream out;
  QueryRunSetup setup{threads, blockBytes, open};
  setup.blockIndex = blockIndex;
  const QueryRun run = runQuery(command.query, path, out, setup);
  EXPECT_EQ(run.status, status);
  return out.text;
}

}  // namespace

TEST(ParallelSearch, EveryFormatAndThreadCountWritesTheSameBytes) {
  TempDir dir("ntquery-parallel");
  const std::string plain = dir.file("plain.cat", mixedCatalogue(500, 3));
  // A Ctrl-Z ends the file in the middle of its events.
  std::string cut = mixedCatalogue(300, 4);
  cut.insert(cut.size() / 2, "\x1A");
  const std::string ctrlZ = dir.file("ctrlz.cat", cut);
  std::string few = mixedCatalogue(40, 6);
  few.insert(few.size() * 2 / 3, "\x1A");
  const std::string tiny = dir.file("tiny.cat", few);
  const std::vector<std::vector<std::string>> queries = {
      {"--all"},
      {"--intensity", "7", "9"},
      {"--area", "citt\xC3\xA0"},
      {"--minmagnitude", "4", "--minlatitude", "38", "--maxdepth", "30"},
      {"--all", "--limit", "17"},
      {"--all", "--offset", "60", "--limit", "70"},
      {"--intensity", "6", "11", "--orderby", "magnitude", "--limit", "25"},
      // Many events of each magnitude: the ties keep the file's order across the workers.
      {"--all", "--orderby", "magnitude", "--limit", "40"},
      {"--minlatitude", "37", "--orderby", "magnitude-asc", "--offset", "7", "--limit", "30"},
      {"--all", "--orderby", "time-asc"},
  };
  for (const std::string& path : {plain, ctrlZ, tiny}) {
    // With block statistics too: gathered by a first search, then used.
    MemoryIndexStore store;
    search({"--all", "--format", "count"}, path, 1, 4096, QueryRun::Status::Done, openFileSource, &store);
    for (const OutputFormatRow& row : outputFormats()) {  // every format, a new one too
      const std::string format(row.name);
      for (const std::vector<std::string>& query : queries) {
        std::vector<std::string> args = query;
        args.insert(args.end(), {"--format", format});
        const std::string one = search(args, path, 1, 0);
        // Blocks of 97 bytes hold one line start at most; of one byte, every byte is an edge.
        // The cut is the same for every format: the smallest blocks for the formats that keep
        // state from event to event (pages, separators) and the usual one.
        const std::string& f = format;
        const bool small = (f == "report" || f == "geojson" || f == "csv") &&
                           (query.size() == 1 || query[1] == "--limit" || query[1] == "--offset");
        std::vector<std::pair<int, size_t>> runs = {{2, 4096}, {3, 4096}, {8, 4096}, {8, 0}};
        if (small) runs.insert(runs.end(), {{2, 97}, {8, 97}});
        if (small && path == tiny) runs.insert(runs.end(), {{3, 1}, {8, 1}});
        for (const auto& [threads, blockBytes] : runs) {
          {
            SCOPED_TRACE(path.substr(path.rfind('/')) + " " + format + " " + query[0] + " " + std::to_string(query.size()) +
                         " args, " + std::to_string(threads) + " threads, blocks of " + std::to_string(blockBytes));
            ASSERT_EQ(search(args, path, threads, blockBytes), one);
          }
        }
        for (const int threads : {1, 3}) {
          SCOPED_TRACE(path.substr(path.rfind('/')) + " " + format + " " + query[0] + ", with block statistics, " +
                       std::to_string(threads) + " threads");
          ASSERT_EQ(search(args, path, threads, 4096, QueryRun::Status::Done, openFileSource, &store), one);
        }
      }
    }
  }
  // Several pages, and events left out for want of coordinates: the case is not empty.
  EXPECT_GT(search({"--all", "--format", "report"}, plain, 1, 0).find("\f"), 0u);
}

// A read that fails half way is a failed search with any number of threads: what was written
// before it is the same as with one thread, and nothing after it.
TEST(ParallelSearch, AReadErrorEndsTheSearchAsWithOneThread) {
  TempDir dir("ntquery-parallel");
  const std::string text = mixedCatalogue(2000, 5);
  const std::string path = dir.file("failing.cat", text);
  for (const size_t failAt : {text.size() / 3, text.size() - 1}) {
    const std::vector<std::string> args = {"--all", "--format", "csv"};
    const std::string one = search(args, path, 1, 0, QueryRun::Status::ReadFailed, failingOpener(failAt));
    for (const int threads : {2, 8}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, failing at " + std::to_string(failAt));
      const std::string many = search(args, path, threads, 512, QueryRun::Status::ReadFailed, failingOpener(failAt));
      // One thread stops at the line the failed read cut; the workers at the block it cut, which
      // may begin earlier: never an event after it.
      EXPECT_EQ(one.compare(0, many.size(), many), 0);
      if (failAt < text.size() - 64 * 1024) {
        EXPECT_GT(many.size(), 1000u);
      }
    }
  }
}

// The statistics gather each worker's events and declustering keeps every event found: both
// come out the same on any number of threads and blocks.
TEST(ParallelSearch, StatisticsAndDeclusteringAreTheSameOnAnyNumberOfThreads) {
  TempDir dir("ntquery-parallel-stats");
  const std::string path = dir.file("plain.cat", mixedCatalogue(3000, 5));
  const std::vector<std::vector<std::string>> queries = {
      {"--all", "--stats", "--format", "json", "--stepp", "--completeness", "1950 4.0, 1900 5.0"},
      {"--minmagnitude", "3", "--stats", "--decluster", "gk"},
      {"--all", "--stats", "--mark-clusters", "uhrhammer", "--format", "json"},
      {"--all", "--decluster", "gk", "--format", "csv"},
      {"--all", "--mark-clusters", "gk", "--format", "geojson", "--orderby", "magnitude", "--limit", "500"},
      {"--all", "--decluster", "gruenthal", "--count"},
  };
  for (const std::vector<std::string>& args : queries) {
    const std::string one = search(args, path, 1, 0);
    for (const auto& [threads, blockBytes] : std::vector<std::pair<int, size_t>>{{2, 4096}, {8, 97}}) {
      SCOPED_TRACE(args[1] + " " + args[2] + " " + std::to_string(threads) + " threads");
      ASSERT_EQ(search(args, path, threads, blockBytes), one);
    }
  }
  EXPECT_NE(search(queries[4], path, 1, 0).find("\"role\":\"aftershock\""), std::string::npos);
}
