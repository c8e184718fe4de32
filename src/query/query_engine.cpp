#include "query/query_engine.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "catalogue/catalogue_file.h"
#include "catalogue/record.h"
#include "catalogue/survey.h"
#include "sys/files.h"
#include "query/block_stats.h"
#include "query/criteria.h"
#include "query/event_formats.h"
#include "query/event_filter.h"
#include "query/event_values.h"
#include "query/parallel_scan.h"
#include "query/statistics_format.h"
#include "seismicity/decluster.h"

namespace {

// An event kept for sorting: its key, its place in the file (ties keep the file's order) and
// where its line is kept.
struct Kept {
  int64_t key;
  int64_t place;
  size_t at;
  uint32_t length;
  int32_t cluster;  // when declustering: the event's cluster and role
  ClusterRole role;
};

bool before(const Kept& a, const Kept& b) { return a.key != b.key ? a.key < b.key : a.place < b.place; }

constexpr int64_t kUnknownLast = std::numeric_limits<int64_t>::max();

// The sort key of `line`: smaller keys come first.
int64_t sortKey(const Query& q, std::string_view line) {
  switch (q.orderBy) {
    case OrderBy::Time: return -eventDate(line).first();
    case OrderBy::TimeAsc: return eventDate(line).first();
    case OrderBy::Magnitude:
    case OrderBy::MagnitudeAsc: {
      const std::optional<double> m = eventMagnitude(line, q.magnitudeType);
      if (!m || !(std::fabs(*m) < 1e12)) return kUnknownLast;
      const auto v = static_cast<int64_t>(std::llround(*m * 1000));
      return q.orderBy == OrderBy::Magnitude ? -v : v;
    }
    case OrderBy::File: break;
  }
  return 0;
}

// The events found, kept in order: all of them, or with a bound only the best `bound`. With a
// budget, what they take is asked of it before it grows (the old and the new buffer both, for
// the moment of the move) and given back at the end.
class Sorter {
 public:
  Sorter(const Query& q, int64_t bound, MemoryBudget* budget) : query_(q), bound_(bound), budget_(budget) {}
  ~Sorter() {
    if (budget_ && held_ > 0) budget_->give(held_, 0);
  }
  Sorter(const Sorter&) = delete;
  Sorter& operator=(const Sorter&) = delete;

  // False when the event could not be kept: the budget gave no more room (refused() is then
  // set, and the search stops).
  bool add(std::string_view line) {
    const int64_t place = places_++;
    Kept k{sortKey(query_, line), place, 0, static_cast<uint32_t>(line.size()), 0, ClusterRole::NotJudged};
    if (bound_ < 0) {
      if (!roomFor(lines_, lines_.size() + line.size()) || !roomFor(kept_, kept_.size() + 1)) return false;
      k.at = lines_.size();
      lines_.append(line);
      kept_.push_back(k);
      return true;
    }
    // A heap whose top is the worst kept; each event kept has a slot of its own.
    if (static_cast<int64_t>(kept_.size()) < bound_) {
      if (!roomFor(lines_, kept_.size() * kMaxLine + kMaxLine) || !roomFor(kept_, kept_.size() + 1)) return false;
      k.at = kept_.size() * kMaxLine;
      lines_.resize(k.at + kMaxLine);
    } else if (before(k, kept_.front())) {
      k.at = kept_.front().at;
      std::pop_heap(kept_.begin(), kept_.end(), before);
      kept_.pop_back();
    } else {
      return true;
    }
    std::memcpy(lines_.data() + k.at, line.data(), line.size());
    kept_.push_back(k);
    std::push_heap(kept_.begin(), kept_.end(), before);
    return true;
  }

  bool refused() const { return refused_; }

  // Declusters the events kept (all of them: a sorter without a bound), marking each with its
  // cluster and role; with `dropDependent`, only the independent events and the mainshocks
  // stay.
  void decluster(WindowMethod method, MagnitudeType type, bool dropDependent) {
    std::vector<EventPoint> points;
    points.reserve(kept_.size());
    for (const Kept& k : kept_) points.push_back(eventPoint(std::string_view(lines_.data() + k.at, k.length), type));
    const Declustering d = ::decluster(points, method);
    points = {};
    for (size_t i = 0; i < kept_.size(); ++i) {
      kept_[i].cluster = d.clusters[i];
      kept_[i].role = d.roles[i];
    }
    if (dropDependent) std::erase_if(kept_, [](const Kept& k) { return k.role != ClusterRole::Independent && k.role != ClusterRole::Mainshock; });
  }

  // Calls f(line, kept) for each event kept, in order, until f returns false.
  template <typename F>
  void forEach(F&& f) {
    std::sort(kept_.begin(), kept_.end(), before);
    for (const Kept& k : kept_)
      if (!f(std::string_view(lines_.data() + k.at, k.length), k)) return;
  }

 private:
  // Room in `buffer` (a vector or a string) for `size` elements, growing it as the library would
  // (twice over), with what the budget allows.
  template <typename Buffer>
  bool roomFor(Buffer& buffer, size_t size) {
    if (size <= buffer.capacity()) return true;
    constexpr size_t element = sizeof(typename Buffer::value_type);
    const size_t old = buffer.capacity() * element;
    const size_t next = std::max({size, buffer.capacity() * 2, size_t{4096} / element}) * element;
    if (budget_ && !budget_->take(next, held_)) {
      refused_ = true;
      return false;
    }
    held_ += next;
    buffer.reserve(next / element);
    held_ -= old;
    if (budget_ && old > 0) budget_->give(old, held_);
    return true;
  }

  static constexpr size_t kMaxLine = 255;
  const Query& query_;
  int64_t bound_;  // -1: keep all
  MemoryBudget* budget_;
  size_t held_ = 0;  // bytes taken from the budget
  bool refused_ = false;
  int64_t places_ = 0;
  std::vector<Kept> kept_;
  std::string lines_;
};

// The bytes of the blocks the workers of a search over several threads read at a time.
constexpr size_t kBlockBytes = 256 * 1024;

// Beyond this many events kept under a limit, all events found are kept instead of a heap.
constexpr int64_t kLargestHeap = int64_t{1} << 20;

// The events a search finds on a file in time order, newest first, as a stable sort by time
// gives them (events of the same time in file order), without sorting: the blocks `setup`'s
// plan reads, from the last, each read forward and its events taken from its last; `head`, the
// file's first event (before the stretch), is the oldest. emit(line) for each until it returns
// false. Memory: one block's events and one run of events of the same time. Returns a read's
// error number, or 0.
template <typename Test, typename Emit>
int walkNewestFirst(ByteSource& source, const BlockIndex& index, const ParallelScanSetup& setup, std::string_view head,
                    const Test& test, const Emit& emit) {
  const BlockPlan plan(index.from, index.to, setup);
  CatalogueFile reader;
  std::string lines;
  std::vector<size_t> ends;
  std::string run;  // events of one time, from the last back
  std::vector<size_t> runEnds;
  TimeKey runTime = 0;
  bool stopped = false;
  const auto flush = [&] {
    for (size_t i = runEnds.size(); i-- > 0 && !stopped;) {
      const size_t from = i == 0 ? 0 : runEnds[i - 1];
      stopped = !emit(std::string_view(run).substr(from, runEnds[i] - from));
    }
    run.clear();
    runEnds.clear();
  };
  const auto feed = [&](std::string_view line) {  // in reverse file order
    const TimeKey time = eventDate(line).first();
    if (!runEnds.empty() && time != runTime) flush();
    runTime = time;
    run.append(line);
    runEnds.push_back(run.size());
  };
  for (uint64_t j = plan.size(); j-- > 0 && !stopped;) {
    uint64_t begin = 0, end = 0;
    int error = 0;
    plan.bounds(source, plan.block(j), begin, end, error);  // from the index: nothing is read
    if (begin >= end) continue;
    lines.clear();
    ends.clear();
    reader.openSource(rangeOf(source, begin, end));
    reader.forEachLine([&](std::string_view line) {
      if (test(line)) {
        lines.append(line);
        ends.push_back(lines.size());
      }
      return true;
    });
    if (reader.readError() != 0) return reader.readError();
    for (size_t i = ends.size(); i-- > 0 && !stopped;) {
      const size_t from = i == 0 ? 0 : ends[i - 1];
      feed(std::string_view(lines).substr(from, ends[i] - from));
    }
  }
  if (!stopped && test(head)) feed(head);
  if (!stopped) flush();
  return 0;
}

}  // namespace

std::string whyNotOpened(const std::string& path) {
  std::string why = "cannot be read";
  const int fd = openRegularFile(path, &why);
  if (fd >= 0) ::close(fd);
  return why;
}

QueryRun runQuery(const Query& asked, const std::string& cataloguePath, OutputStream& stream, const QueryRunSetup& setup) {
  QueryRun run;
  int readError = 0;
  CatalogueFile file;
  // One reading of the file: the survey's figures come from its first lines and its end.
  const std::optional<CatalogueSurvey> survey = openForSearch(file, cataloguePath, setup.open, &readError);
  if (readError != 0) {
    run.status = QueryRun::Status::ReadFailed;
    run.errorNumber = readError;
    return run;
  }
  if (!survey) {
    run.status = QueryRun::Status::CannotOpen;
    run.reason = whyNotOpened(cataloguePath);
    return run;
  }

  // A magnitude type names a field only through the catalogue's header.
  Query query = asked;
  if (query.magnitudeTypeGiven) query.magnitudeType = magnitudeTypeNamed(query.magnitudeTypeName, survey->header);

  // The year interval, as the menu's interval dialogue sets it; else the catalogue's span.
  const YearInterval years = query.years ? *query.years : survey->years;
  const FormatContext context{years, survey->header, cataloguePath.substr(cataloguePath.rfind('/') + 1)};
  std::vector<SearchCriteria> menu;
  for (const MenuCriterion& c : query.menuCriteria)
    menu.push_back(buildCriteria(c.parameter, c.wholeInterval ? years.yearFromText : c.value1,
                                 c.wholeInterval ? years.yearToText : c.value2));
  const bool useYears = query.years || !query.menuCriteria.empty();
  const EventFilter test(query, menu, useYears, years.yearFrom, years.yearTo);

  BlockOutput out(stream);
  const std::unique_ptr<EventFormat> format = makeEventFormat(query, context);
  format->begin(out);

  const int64_t skip = query.offset - 1;
  const int64_t wanted = query.limit && *query.limit <= std::numeric_limits<int64_t>::max() - skip ? skip + *query.limit : -1;
  int64_t found = 0;
  // Each event found, in file order: counted, then written unless the offset skips it; false
  // once the limit is reached or the output failed.
  const auto take = [&](auto&& writeEvent) {
    ++found;
    if (found <= skip) return true;
    if (writeEvent()) ++run.written;
    else ++run.leftOut;
    return (wanted < 0 || found < wanted) && !out.failed();
  };
  const auto write = [&](std::string_view line) { return take([&] { return format->event(line, out); }); };
  // A count is the same in any order: nothing is kept for it.
  // Declustering (but in the statistics, which do their own) keeps every event found, to write
  // those it keeps once they are all known.
  const bool declusters = query.declusters() && !query.isStatistics();
  std::optional<Sorter> sorter;
  if (declusters) sorter.emplace(query, -1, setup.sortMemory);
  else if (query.orderBy != OrderBy::File && query.format != OutputFormat::Count && !query.isStatistics())
    sorter.emplace(query, wanted >= 0 && wanted <= kLargestHeap ? wanted : -1, setup.sortMemory);
  const auto onEvent = [&](std::string_view line) {
    if (!sorter) return write(line);
    return sorter->add(line);
  };

  int scanError = 0;
  ByteSource& source = *file.source();
  const std::optional<uint64_t> size = source.size();
  const size_t blockBytes = setup.blockBytes > 0 ? setup.blockBytes : kBlockBytes;
  // Block statistics: where they are kept for this file, the blocks that cannot hold an event
  // found are passed over; where they could be kept but are not yet, this search gathers them.
  const std::optional<FileIdentity> identity = source.identity();
  BlockIndexStore* const store = setup.blockIndex && identity && size ? setup.blockIndex : nullptr;
  std::shared_ptr<const BlockIndex> index = store ? store->find(*identity) : nullptr;
  bool gather = store && !index && store->wants(*identity);
  const BlockFilter blockFilter(query, menu, useYears, years.yearFrom, years.yearTo);
  std::vector<BlockStats> gathered;
  ParallelScanSetup scanSetup{setup.threads, blockBytes, nullptr, &blockFilter, gather ? &gathered : nullptr};
  // Threads pay for starting from a few blocks each: a small file is read by this thread alone.
  const auto threadsFor = [&](uint64_t bytes) {
    return static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(std::max(setup.threads, 1)), bytes / (4 * blockBytes)));
  };
  const uint64_t rest = size && *size > file.offset() ? *size - file.offset() : 0;
  int threads = threadsFor(rest);
  uint64_t from = 0;
  TimeKey headTime = 0;
  bool done = false;
  if (query.orderBy == OrderBy::Time && sorter && !declusters && store) {
    // Newest first on a file in time order is the file read backwards, which the statistics
    // tell (gathered first, where they are not at hand yet): nothing is kept to be sorted.
    const std::string head(file.readLine());
    const uint64_t stretch = file.offset();
    const TimeKey headAt = recordYear(head) > 0 ? eventDate(head).first() : 0;
    if (!index || !index->fits(*identity, stretch, *size, blockBytes)) {
      std::optional<std::vector<BlockStats>> blocks = gatherBlockStats(source, stretch, *size, blockBytes, std::max(1, threads), scanError);
      if (blocks) {
        auto made = std::make_shared<BlockIndex>();
        made->identity = *identity;
        made->from = stretch;
        made->to = *size;
        made->blockBytes = blockBytes;
        made->headTime = headAt;
        made->blocks = std::move(*blocks);
        if (file.confirmUnchanged() == 0) store->keep(made);
        index = std::move(made);
        gather = false;
        scanSetup.gather = nullptr;
      }
    }
    if (scanError != 0) {
      done = true;
    } else if (index->inTimeOrder()) {
      scanSetup.index = index.get();
      sorter.reset();
      scanError = walkNewestFirst(source, *index, scanSetup, head, test, write);
      done = true;
    } else {
      file.unreadLine(head);
    }
  }
  if (done) {
    scanSetup.gather = nullptr;
  } else if (threads <= 1 && !index && !gather) {
    file.forEachLine([&](std::string_view line) { return !test(line) || onEvent(line); });
  } else if (const std::string_view first = file.readLine(); !test(first) || onEvent(first)) {
    from = file.offset();
    if (recordYear(first) > 0) headTime = eventDate(first).first();
    if (index && index->fits(*identity, from, *size, blockBytes)) scanSetup.index = index.get();
    threads = threadsFor(BlockPlan(from, *size, scanSetup).bytes());
    scanSetup.threads = threads;
    if (threads <= 1) {
      const ParallelScanEnd end = walkBlocks(source, from, *size, scanSetup, [&](std::string_view line) { return !test(line) || onEvent(line); });
      scanError = end.readError;
      if (end.stopped) scanSetup.gather = nullptr;
    } else {
      // The first event, given back by openForSearch, is this thread's; the rest of the file goes
      // to the workers in blocks. Each worker has a test and a format of its own for the pieces
      // (or keeps the lines, to be sorted here); this thread tests nothing meanwhile.
      // The test is copied too: it keeps counts of its own to order its steps.
      struct Pieces final : PieceWriter {
        Pieces(const EventFilter& t, std::unique_ptr<EventFormat> f) : filter(t), format(std::move(f)) {}
        bool test(std::string_view line) override { return filter(line); }
        bool piece(std::string_view line, BlockOutput& o) override {
          if (!format) return o.write(line), true;
          return format->piece(line, o);
        }
        EventFilter filter;
        std::unique_ptr<EventFormat> format;
      };
      const auto makeWriter = [&](BlockOutput& o) -> std::unique_ptr<PieceWriter> {
        if (sorter) return std::make_unique<Pieces>(test, nullptr);
        std::unique_ptr<EventFormat> f = makeEventFormat(query, context);
        f->begin(o);
        return std::make_unique<Pieces>(test, std::move(f));
      };
      const auto takeBlock = [&](const FoundBlock& block) {
        for (size_t i = 0; i < block.events.size();) {
          if (sorter) {
            if (!sorter->add(block.piece(i++))) return false;
            continue;
          }
          // Past the offset, the pieces the format lets pass as they stand go out in one write.
          size_t n = 0;
          if (found >= skip) {
            int64_t most = format->plainRun();
            if (wanted >= 0) most = std::min(most, wanted - found);
            while (i + n < block.events.size() && static_cast<int64_t>(n) < most && block.written(i + n)) ++n;
          }
          if (n > 1) {
            out.write(block.bytes.substr(block.pieceStart(i), block.pieceEnd(i + n - 1) - block.pieceStart(i)));
            format->afterRun(out, static_cast<int64_t>(n));
            found += static_cast<int64_t>(n);
            run.written += static_cast<int64_t>(n);
            i += n;
            if ((wanted >= 0 && found >= wanted) || out.failed()) return false;
            continue;
          }
          const bool more = take([&] {
            if (!block.written(i)) return false;
            format->before(out);
            format->put(block.piece(i), out);
            format->after(out);
            return true;
          });
          ++i;
          if (!more) return false;
        }
        return true;
      };
      const ParallelScanEnd end = parallelScan(source, from, *size, scanSetup, makeWriter, takeBlock);
      scanError = end.readError;
      if (end.stopped) scanSetup.gather = nullptr;
    }
  } else {
    scanSetup.gather = nullptr;  // the first event ended the search
  }
  if (file.readError() != 0) scanError = file.readError();
  // Whatever was read must come from one file: one changed meanwhile gives no answer.
  if (scanError == 0) scanError = file.confirmUnchanged();
  if (scanError == 0 && gather && scanSetup.gather) {
    auto made = std::make_shared<BlockIndex>();
    made->identity = *identity;
    made->from = from;
    made->to = *size;
    made->blockBytes = blockBytes;
    made->headTime = headTime;
    made->blocks = std::move(gathered);
    store->keep(std::move(made));
  }
  if (sorter && sorter->refused() && scanError == 0) {
    // Nothing has gone out: the formats write nothing before the first event.
    run.status = QueryRun::Status::TooLarge;
    return run;
  }
  if (sorter && scanError == 0) {
    if (declusters) {
      const SeismicityOptions& st = query.statistics;
      sorter->decluster(st.decluster ? *st.decluster : *st.markClusters, query.magnitudeType, st.decluster.has_value());
    }
    sorter->forEach([&](std::string_view line, const Kept& k) {
      if (declusters) format->mark(k.cluster, roleName(k.role));
      return write(line);
    });
  }
  if (scanError != 0) {
    format->readFailed(out, errorText(scanError));
    run.status = QueryRun::Status::ReadFailed;
    run.errorNumber = scanError;
    out.flush();
    return run;
  }
  format->end(out, run.written);
  if (!out.flush()) {
    run.status = QueryRun::Status::OutputFailed;
    run.errorNumber = out.errorNumber();
  }
  return run;
}
