// Micro-benchmarks of the hot path: the reader, the field conversions and the field test.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/catalogue_file.h"
#include "support/memory_source.h"
#include "catalogue/record.h"
#include "query/criteria.h"
#include "query/report_line.h"
#include "query/scan.h"
#include "synthetic_catalogue.h"

namespace {

constexpr int64_t kEvents = 100000;

const std::string& catalogueText() {
  static const std::string text = syntheticCatalogueText(kEvents);
  return text;
}

const std::vector<std::string>& eventLines() {
  static const std::vector<std::string> lines = [] {
    SyntheticCatalogue c(4096, 7);
    std::vector<std::string> v;
    for (int i = 0; i < 4096; ++i) v.push_back(c.nextEvent());
    return v;
  }();
  return lines;
}

// Every line of the catalogue through readLine, with the year of each: the scan's floor.
void readerLinesAndYears(benchmark::State& state) {
  const std::string& text = catalogueText();
  int64_t lines = 0;
  for (auto _ : state) {
    CatalogueFile file;
    file.openSource(std::make_unique<MemorySource>(text));
    int sum = 0;
    while (!file.atEnd()) sum += recordYear(file.readLine());
    benchmark::DoNotOptimize(sum);
    lines += kEvents + 2;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.SetItemsProcessed(lines);
}
BENCHMARK(readerLinesAndYears)->Unit(benchmark::kMillisecond);

// The same through the batch reading that the scan uses.
void readerBatchLinesAndYears(benchmark::State& state) {
  const std::string& text = catalogueText();
  for (auto _ : state) {
    CatalogueFile file;
    file.openSource(std::make_unique<MemorySource>(text));
    int sum = 0;
    file.forEachLine([&sum](std::string_view line) {
      sum += recordYear(line);
      return true;
    });
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (kEvents + 2));
}
BENCHMARK(readerBatchLinesAndYears)->Unit(benchmark::kMillisecond);

// Whole search passes over the catalogue in memory.
class CountMatches final : public MatchSink {
 public:
  bool match(std::string_view) override { return true; }
};

void scanPass(benchmark::State& state, const SearchCriteria& criteria) {
  const std::string& text = catalogueText();
  for (auto _ : state) {
    CatalogueFile file;
    file.openSource(std::make_unique<MemorySource>(text));
    CountMatches sink;
    benchmark::DoNotOptimize(scanCatalogue(file, criteria, 1000, 2020, sink));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (kEvents + 2));
}

void scanIntensityNothing(benchmark::State& state) { scanPass(state, buildCriteria(14, "12", "12")); }
BENCHMARK(scanIntensityNothing)->Unit(benchmark::kMillisecond);

void scanArea(benchmark::State& state) { scanPass(state, buildCriteria(9, "MESSINA", "")); }
BENCHMARK(scanArea)->Unit(benchmark::kMillisecond);

// The same bytes through the source alone: what copying them costs, without finding lines.
void readerSourceOnly(benchmark::State& state) {
  const std::string& text = catalogueText();
  std::unique_ptr<char[]> block(new char[256 * 1024]);
  for (auto _ : state) {
    MemorySource source(text);
    size_t total = 0;
    while (const size_t n = source.read(block.get(), 256 * 1024).size) total += n;
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(readerSourceOnly)->Unit(benchmark::kMillisecond);

// A conversion applied to one field of every line in turn.
template <typename F>
void overFields(benchmark::State& state, int k, F convert) {
  const std::vector<std::string>& lines = eventLines();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(convert(fieldText(lines[i], k)));
    i = (i + 1) & (lines.size() - 1);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void parseIntegerZone(benchmark::State& state) {
  overFields(state, 19, [](std::string_view f) { return parseInteger(f); });
}
BENCHMARK(parseIntegerZone);

void parseDecimalLatitude(benchmark::State& state) {
  overFields(state, 16, [](std::string_view f) { return parseDecimal(f); });
}
BENCHMARK(parseDecimalLatitude);

void parseDecimalIntensity(benchmark::State& state) {
  overFields(state, 14, [](std::string_view f) { return parseDecimal(f); });
}
BENCHMARK(parseDecimalIntensity);

void fieldDecimalMagnitude(benchmark::State& state) {
  overFields(state, 26, [](std::string_view f) { return fieldDecimal(f); });
}
BENCHMARK(fieldDecimalMagnitude);

void recordYearOfLine(benchmark::State& state) {
  const std::vector<std::string>& lines = eventLines();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(recordYear(lines[i]));
    i = (i + 1) & (lines.size() - 1);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(recordYearOfLine);

// fieldMatches as the one-shot function: the test is prepared from the criteria at every call.
void fieldMatchesCase(benchmark::State& state, const SearchCriteria& criteria) {
  const std::vector<std::string>& lines = eventLines();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fieldMatches(criteria, lines[i]));
    i = (i + 1) & (lines.size() - 1);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void fieldMatchesIntensity(benchmark::State& state) { fieldMatchesCase(state, buildCriteria(14, "8", "11")); }
BENCHMARK(fieldMatchesIntensity);

void fieldMatchesLatitude(benchmark::State& state) { fieldMatchesCase(state, buildCriteria(16, "40.5", "42")); }
BENCHMARK(fieldMatchesLatitude);

void fieldMatchesArea(benchmark::State& state) { fieldMatchesCase(state, buildCriteria(9, "MESSINA", "")); }
BENCHMARK(fieldMatchesArea);

// Report lines per second: the standard layout, and the extra column of a tenths parameter.
void reportLine(benchmark::State& state, int layout) {
  const std::vector<std::string>& lines = eventLines();
  ReportLine out;
  size_t i = 0;
  for (auto _ : state) {
    formatReportLine(lines[i], layout, out);
    benchmark::DoNotOptimize(out.text.size());
    i = (i + 1) & (lines.size() - 1);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void reportLineStandard(benchmark::State& state) { reportLine(state, 0); }
BENCHMARK(reportLineStandard);

void reportLineExtraColumn(benchmark::State& state) { reportLine(state, 15); }
BENCHMARK(reportLineExtraColumn);

}  // namespace

// A catalogue file in the page cache, for the reads below: the synthetic catalogue, written once
// into the temporary folder and removed at exit.
const std::string& catalogueFile() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/ntquery-bench-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) std::abort();
    const std::string& text = catalogueText();
    for (int i = 0; i < 4; ++i)  // 4 copies: about 54 MB
      if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    ::close(fd);
    static const std::string removed = pattern;
    std::atexit([] { ::unlink(removed.c_str()); });
    return pattern;
  }();
  return path;
}

// read() of the whole file in 256 KiB blocks into a buffer that starts `offset` bytes past a
// page: at a cache line 64 bytes in, where the reader puts every read, and 17 bytes in, where
// the system copies several times slower on some processors.
void readFileIntoBufferAt(benchmark::State& state) {
  const std::string& path = catalogueFile();
  constexpr size_t kBlock = 256 * 1024;
  char* memory = static_cast<char*>(std::aligned_alloc(4096, kBlock + 8192));
  char* buffer = memory + state.range(0);
  int64_t bytes = 0;
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    for (ssize_t n; (n = ::read(fd, buffer, kBlock)) > 0;) bytes += n;
    ::close(fd);
  }
  std::free(memory);
  state.SetBytesProcessed(bytes);
}
BENCHMARK(readFileIntoBufferAt)->Arg(64)->Arg(17)->Unit(benchmark::kMillisecond);

// The reader over the same file, every line found: its reads land where it places them. Near
// the 64-byte row above plus the line finding; a misplaced buffer would show here as the 17.
void readerOverFile(benchmark::State& state) {
  const std::string& path = catalogueFile();
  int64_t bytes = 0;
  for (auto _ : state) {
    CatalogueFile file;
    if (!file.open(path)) std::abort();
    int64_t lines = 0;
    file.forEachLine([&](std::string_view) {
      ++lines;
      return true;
    });
    benchmark::DoNotOptimize(lines);
    bytes += static_cast<int64_t>(4 * catalogueText().size());
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(readerOverFile)->Unit(benchmark::kMillisecond);
