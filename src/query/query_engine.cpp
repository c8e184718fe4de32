#include "query/query_engine.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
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
    case OrderBy::Time:
      return -eventDate(line).first();
    case OrderBy::TimeAsc:
      return eventDate(line).first();
    case OrderBy::Magnitude:
    case OrderBy::MagnitudeAsc: {
      const std::optional<double> m = eventMagnitude(line, q.magnitudeType);
      if (!m || !(std::fabs(*m) < 1e12)) return kUnknownLast;
      const auto v = static_cast<int64_t>(std::llround(*m * 1000));
      return q.orderBy == OrderBy::Magnitude ? -v : v;
    }
    case OrderBy::File:
      break;
  }
  return 0;
}

// The events found, kept in order: all of them, or with a bound only the best `bound`. With a
// budget, what they take is asked of it before it grows (the old and the new buffer both, for
// the moment of the move), with the search's own buffers (`buffers` bytes) at the first ask,
// and given back at the end.
class Sorter {
 public:
  Sorter(const Query& q, int64_t bound, MemoryBudget* budget, size_t buffers = 0)
      : query_(q), bound_(bound), budget_(budget), buffers_(buffers) {}
  ~Sorter() {
    // Freed before it is given back: another search may take it at once.
    std::vector<Kept>().swap(kept_);
    std::string().swap(lines_);
    if (budget_ && held_ > 0) budget_->give(held_, 0);
  }
  Sorter(const Sorter&) = delete;
  Sorter& operator=(const Sorter&) = delete;

  // False when the event could not be kept: the budget gave no more room (refused() is then
  // set, and the search stops).
  bool add(std::string_view line) { return add(line, places_++); }

  // The same for an event whose place in the file (rising along it) is `place`.
  bool add(std::string_view line, int64_t place) {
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

  // Of a thread team of `threads` workers holding `workerBytes` each, the workers whose buffers
  // the budget has room for now (at most a quarter of it): held until endTeam(). 1 when none
  // is: the search reads alone.
  int team(int threads, size_t workerBytes) {
    if (!budget_ || threads <= 1) return threads;
    const size_t most = budget_->limit() / 4 / std::max<size_t>(workerBytes, 1);
    for (int t = static_cast<int>(std::min<size_t>(static_cast<size_t>(threads), most)); t > 1; t /= 2) {
      if (ask(static_cast<size_t>(t) * workerBytes, false)) {
        team_ = static_cast<size_t>(t) * workerBytes;
        return t;
      }
    }
    return 1;
  }
  void endTeam() {
    if (team_ == 0) return;
    held_ -= team_;
    budget_->give(team_, held_);
    team_ = 0;
  }

  // Takes in what the sorters of `others` kept, with their places: each event once (a block
  // that a worker left half read for want of memory was read again by another).
  bool merge(std::vector<std::unique_ptr<Sorter>>& others) {
    std::vector<std::pair<const Kept*, const Sorter*>> all;
    for (const std::unique_ptr<Sorter>& o : others) {
      if (o->refused_) refused_ = true;
      for (const Kept& k : o->kept_) all.emplace_back(&k, o.get());
    }
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return before(*a.first, *b.first); });
    for (size_t i = 0; i < all.size(); ++i) {
      if (i > 0 && all[i].first->place == all[i - 1].first->place) continue;
      const Kept& k = *all[i].first;
      if (!add(std::string_view(all[i].second->lines_.data() + k.at, k.length), k.place)) return false;
    }
    return !refused_;
  }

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
    if (dropDependent)
      std::erase_if(kept_, [](const Kept& k) { return k.role != ClusterRole::Independent && k.role != ClusterRole::Mainshock; });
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
    if (!ask(next, true)) {
      refused_ = true;
      return false;
    }
    buffer.reserve(next / element);
    held_ -= old;
    if (budget_ && old > 0) budget_->give(old, held_);
    return true;
  }

  // `bytes` more from the budget (and the search's buffers the first time), waiting for them
  // or not; false when it gives no room.
  bool ask(size_t bytes, bool wait) {
    const size_t more = bytes + (held_ == 0 ? buffers_ : 0);
    if (budget_ && !(wait ? budget_->take(more, held_) : budget_->takeNow(more, held_))) return false;
    held_ += more;
    return true;
  }

  static constexpr size_t kMaxLine = 255;
  const Query& query_;
  int64_t bound_;  // -1: keep all
  MemoryBudget* budget_;
  const size_t buffers_;
  size_t held_ = 0;  // bytes taken from the budget
  size_t team_ = 0;  // of them, the thread team's buffers
  bool refused_ = false;
  int64_t places_ = 0;
  std::vector<Kept> kept_;
  std::string lines_;
};

// The bytes of the blocks the workers of a search over several threads read at a time.
constexpr size_t kBlockBytes = 256 * 1024;

// Beyond this many events kept under a limit, all events found are kept instead of a heap.
constexpr int64_t kLargestHeap = int64_t{1} << 20;

// Up to this many events kept under a limit (about 1 MB of lines), each worker keeps a heap of
// its own.
constexpr int64_t kWorkerHeap = 4096;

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

namespace {

// A search opened and prepared: the catalogue on its first event, the query as it runs on this
// catalogue, what its format needs (the year interval it runs over, the catalogue's header and
// name), the menu-style criteria, and the filters of its events and of its blocks (which refer
// to the query and the criteria).
struct PreparedSearch {
  CatalogueFile file;
  Query query;
  FormatContext context;
  std::vector<SearchCriteria> menu;
  std::optional<EventFilter> filter;
  std::optional<BlockFilter> blockFilter;
};

// Opens the catalogue at `path` for `query` (one reading of the file: the survey's figures come
// from its first lines and its end) and prepares the filters. False, with the status in `run`,
// when the catalogue cannot be opened or read.
bool openAndPrepare(const Query& asked, const std::string& path, const CatalogueOpener& open, PreparedSearch& search,
                    QueryRun& run) {
  int readError = 0;
  const std::optional<CatalogueSurvey> survey = openForSearch(search.file, path, open, &readError);
  if (readError != 0) {
    run.status = QueryRun::Status::ReadFailed;
    run.errorNumber = readError;
    return false;
  }
  if (!survey) {
    run.status = QueryRun::Status::CannotOpen;
    run.reason = whyNotOpened(path);
    return false;
  }
  // A magnitude type names a field only through the catalogue's header.
  search.query = asked;
  Query& query = search.query;
  if (query.magnitudeTypeGiven) query.magnitudeType = magnitudeTypeNamed(query.magnitudeTypeName, survey->header);

  // The year interval, as the menu's interval dialogue sets it; else the catalogue's span.
  search.context = {query.years ? *query.years : survey->years, survey->header, path.substr(path.rfind('/') + 1)};
  const YearInterval& years = search.context.years;
  for (const MenuCriterion& c : query.menuCriteria)
    search.menu.push_back(buildCriteria(c.parameter, c.wholeInterval ? years.yearFromText : c.value1,
                                        c.wholeInterval ? years.yearToText : c.value2));
  const bool useYears = query.years || !query.menuCriteria.empty();
  search.filter.emplace(query, search.menu, useYears, years.yearFrom, years.yearTo);
  search.blockFilter.emplace(query, search.menu, useYears, years.yearFrom, years.yearTo);
  return true;
}

// What a search writes: the events found, in file order, through the offset, the limit and the
// order (kept within `sortMemory`, where given) to the query's format, begun at once.
class Results {
 public:
  // `buffers`: the bytes the search reads and writes through, counted in `sortMemory` with the
  // events it keeps.
  Results(const Query& query, const FormatContext& context, MemoryBudget* sortMemory, size_t buffers, OutputStream& stream,
          QueryRun& run)
      : query_(query),
        run_(run),
        sortMemory_(sortMemory),
        out_(stream),
        format_(makeEventFormat(query, context)),
        skip_(query.offset - 1),
        wanted_(query.limit && *query.limit <= std::numeric_limits<int64_t>::max() - skip_ ? skip_ + *query.limit : -1) {
    format_->begin(out_);
    // A count is the same in any order: nothing is kept for it. Declustering (but in the
    // statistics, which do their own) keeps every event found, to write those it keeps once they
    // are all known.
    if (declusters_) sorter_.emplace(query, -1, sortMemory, buffers);
    else if (query.orderBy != OrderBy::File && query.format != OutputFormat::Count && !query.isStatistics())
      sorter_.emplace(query, wanted_ >= 0 && wanted_ <= kLargestHeap ? wanted_ : -1, sortMemory, buffers);
  }

  // The events are kept to be sorted at the end: the workers need not format them.
  bool sorted() const { return sorter_.has_value(); }
  bool declusters() const { return declusters_; }
  // The events come in the order asked already: none is kept to be sorted.
  void keepNone() { sorter_.reset(); }

  // The workers of a team of up to `threads` that the sort memory has room for (Sorter::team),
  // until endTeam(); without a sort, `threads`.
  int team(int threads, size_t blockBytes) { return sorter_ ? sorter_->team(threads, workerBufferBytes(blockBytes)) : threads; }
  void endTeam() {
    if (sorter_) sorter_->endTeam();
  }

  // With an order and a small limit, each worker of the team keeps its own best offset + limit
  // (sorterForWorker), merged here at the end (takeBest).
  bool eachKeepsBest() const { return sorter_ && !declusters_ && wanted_ >= 0 && wanted_ <= kWorkerHeap; }
  std::unique_ptr<Sorter> sorterForWorker() const { return std::make_unique<Sorter>(query_, wanted_, sortMemory_); }
  void takeBest(std::vector<std::unique_ptr<Sorter>>& best) { sorter_->merge(best); }
  // The workers' formats write `separator` into each piece (EventFormat::separateInPieces).
  void separatedPieces(std::string_view separator) { separator_ = separator; }

  // The format for a worker of the team (its pieces go to takeBlock()), begun.
  std::unique_ptr<EventFormat> formatForWorker(const FormatContext& context, BlockOutput& out) const {
    std::unique_ptr<EventFormat> f = format_->forWorker();
    if (!f) f = makeEventFormat(query_, context);
    f->begin(out);
    f->separateInPieces();
    return f;
  }

  // The events found so far, and those written and left out.
  struct Counts {
    int64_t found, written, leftOut;
  };
  Counts counts() const { return {found_, run_.written, run_.leftOut}; }

  // After a scan with the team begun at `before`: true when the format's workers gathered apart
  // other events than those taken since (a Ctrl-Z ended the file in a block before others they
  // had read, or a block a worker left half read for want of memory was read again). What they
  // gathered and the counts since are then dropped, for the stretch to be read again.
  bool gatheredOthers(const Counts& before) {
    const std::optional<int64_t> apart = format_->gatheredApart();
    if (!apart || *apart == found_ - before.found) return false;
    format_->forgetApart();
    found_ = before.found;
    run_.written = before.written;
    run_.leftOut = before.leftOut;
    return true;
  }

  // An event written as it comes (the order given already): counted, then written unless the
  // offset skips it; false once the limit is reached or the output failed.
  bool write(std::string_view line) {
    return take([&] { return format_->event(line, out_); });
  }

  // An event found, in file order; false once no more are wanted (the limit is reached, the
  // output failed, or the sort memory gave no more room).
  bool found(std::string_view line) {
    if (!sorter_) return write(line);
    return sorter_->add(line);
  }

  // The events of a block the thread team found, in file order, with their pieces formatted as
  // the format's piece() writes them (or, when sorted(), the lines themselves); false once no
  // more are wanted.
  bool takeBlock(const FoundBlock& block) {
    for (size_t i = 0; i < block.events.size();) {
      if (sorter_) {
        if (!sorter_->add(block.piece(i++))) return false;
        continue;
      }
      // Past the offset, the pieces the format lets pass as they stand go out in one write.
      size_t n = 0;
      if (found_ >= skip_) {
        // Pieces with their separators go as they stand but for the output's first event.
        int64_t most = separator_.empty() ? format_->plainRun() : run_.written > 0 ? std::numeric_limits<int64_t>::max() : 0;
        if (wanted_ >= 0) most = std::min(most, wanted_ - found_);
        while (i + n < block.events.size() && static_cast<int64_t>(n) < most && block.written(i + n)) ++n;
      }
      if (n > 1) {
        out_.writeThrough(block.bytes.substr(block.pieceStart(i), block.pieceEnd(i + n - 1) - block.pieceStart(i)));
        format_->afterRun(out_, static_cast<int64_t>(n));
        found_ += static_cast<int64_t>(n);
        run_.written += static_cast<int64_t>(n);
        i += n;
        if ((wanted_ >= 0 && found_ >= wanted_) || out_.failed()) return false;
        continue;
      }
      const bool more = take([&] {
        if (!block.written(i)) return false;
        std::string_view piece = block.piece(i);
        if (separator_.empty() || run_.written == 0) format_->before(out_);
        if (!separator_.empty() && run_.written == 0) piece.remove_prefix(separator_.size());
        format_->put(piece, out_);
        format_->after(out_);
        return true;
      });
      ++i;
      if (!more) return false;
    }
    return true;
  }

  // Ends the output after a scan that ended with `scanError` (0: read to its end): the events
  // kept (declustered when the query asks), in order, and the format's end; after a failed read
  // the format's readFailed() instead; when the sort memory gave no room, nothing.
  void finish(int scanError) {
    if (sorter_ && sorter_->refused() && scanError == 0) {
      // Nothing has gone out: the formats write nothing before the first event.
      run_.status = QueryRun::Status::TooLarge;
      return;
    }
    if (sorter_ && scanError == 0) {
      if (declusters_) {
        const SeismicityOptions& st = query_.statistics;
        sorter_->decluster(st.decluster ? *st.decluster : *st.markClusters, query_.magnitudeType, st.decluster.has_value());
      }
      sorter_->forEach([&](std::string_view line, const Kept& k) {
        if (declusters_) format_->mark(k.cluster, roleName(k.role));
        return write(line);
      });
    }
    if (scanError != 0) {
      format_->readFailed(out_, errorText(scanError));
      run_.status = QueryRun::Status::ReadFailed;
      run_.errorNumber = scanError;
      out_.flush();
      return;
    }
    format_->end(out_, run_.written);
    if (!out_.flush()) {
      run_.status = QueryRun::Status::OutputFailed;
      run_.errorNumber = out_.errorNumber();
    }
  }

 private:
  // Each event found, in file order: counted, then written unless the offset skips it; false
  // once the limit is reached or the output failed.
  template <typename WriteEvent>
  bool take(WriteEvent&& writeEvent) {
    ++found_;
    if (found_ <= skip_) return true;
    if (writeEvent()) ++run_.written;
    else ++run_.leftOut;
    return (wanted_ < 0 || found_ < wanted_) && !out_.failed();
  }

  const Query& query_;
  QueryRun& run_;
  MemoryBudget* const sortMemory_;
  const bool declusters_ = query_.declusters() && !query_.isStatistics();
  BlockOutput out_;
  const std::unique_ptr<EventFormat> format_;
  const int64_t skip_;
  const int64_t wanted_;  // offset + limit - 1, or -1 without a limit
  int64_t found_ = 0;
  std::optional<Sorter> sorter_;
  std::string_view separator_;  // in each piece of the team, before the event
};

// The scan alone, this thread reading and testing every line: of the whole file from where the
// reader stands, or, with a plan of blocks (`team`: the block statistics kept or gathered), of
// the blocks of [from, to) the plan reads.
void scanAlone(CatalogueFile& file, const EventFilter& filter, Results& results) {
  file.forEachLine([&](std::string_view line) { return !filter(line) || results.found(line); });
}
ParallelScanEnd scanAlone(ByteSource& source, uint64_t from, uint64_t to, const ParallelScanSetup& team,
                          const EventFilter& filter, Results& results) {
  return walkBlocks(source, from, to, team, [&](std::string_view line) { return !filter(line) || results.found(line); });
}

// The scan with the thread team, of the blocks of [from, to): each worker has a filter and a
// format of its own for the pieces (or keeps the lines, to be sorted here); this thread tests
// nothing meanwhile, and takes the blocks' events in file order. The filter is copied too: it
// keeps counts of its own to order its steps. With an order and a small limit, each worker
// keeps its own best offset + limit instead (its events placed by block and by event within it,
// so that ties keep the file's order), and nothing crosses threads until they are merged here.
ParallelScanEnd scanWithTeam(const PreparedSearch& search, uint64_t from, uint64_t to, const ParallelScanSetup& team,
                             Results& results) {
  struct Pieces final : PieceWriter {
    Pieces(const EventFilter& t, std::unique_ptr<EventFormat> f, Sorter* best = nullptr)
        : filter(t), format(std::move(f)), own(best) {}
    bool test(std::string_view line) override {
      if (!filter(line)) return false;
      if (!own) return true;
      own->add(line, place++);
      return false;
    }
    bool piece(std::string_view line, BlockOutput& o) override {
      if (!format) return o.write(line), true;
      return format->piece(line, o);
    }
    void beginBlock(uint64_t block) override { place = static_cast<int64_t>((block + 1) << 32); }
    EventFilter filter;
    std::unique_ptr<EventFormat> format;
    Sorter* own;
    int64_t place = 0;
  };
  const EventFilter& filter = *search.filter;
  std::mutex bestMutex;
  std::vector<std::unique_ptr<Sorter>> best;  // each worker's
  const bool eachKeepsBest = results.eachKeepsBest();
  const auto makeWriter = [&](BlockOutput& o) -> std::unique_ptr<PieceWriter> {
    if (eachKeepsBest) {
      std::lock_guard<std::mutex> lock(bestMutex);
      best.push_back(results.sorterForWorker());
      return std::make_unique<Pieces>(filter, nullptr, best.back().get());
    }
    if (results.sorted()) return std::make_unique<Pieces>(filter, nullptr);
    return std::make_unique<Pieces>(filter, results.formatForWorker(search.context, o));
  };
  const auto takeBlock = [&](const FoundBlock& block) { return results.takeBlock(block); };
  if (!eachKeepsBest && !results.sorted())
    results.separatedPieces(makeEventFormat(search.query, search.context)->separateInPieces());
  ByteSource& source = *search.file.source();
  const Results::Counts before = results.counts();
  ParallelScanEnd end = parallelScan(source, from, to, team, makeWriter, takeBlock);
  const auto readAgainAlone = [&] {
    ParallelScanSetup alone = team;
    alone.threads = 1;
    alone.gather = nullptr;  // gathered already
    end.readError = scanAlone(source, from, to, alone, filter, results).readError;
    return end;
  };
  if (end.readError != 0) return end;
  // What the workers gathered apart is not what the search took: read again, on this thread.
  if (results.gatheredOthers(before)) return readAgainAlone();
  if (!eachKeepsBest) return end;
  if (end.endBlock == UINT64_MAX) {
    results.takeBest(best);
    return end;
  }
  // A Ctrl-Z ended the file before its end: what the workers kept from past it may have pushed
  // out events before it. Read again, on this thread, up to the Ctrl-Z.
  best.clear();
  return readAgainAlone();
}

// The statistics of the stretch [from, to) of the file `identity`, as a store keeps them.
std::shared_ptr<BlockIndex> makeBlockIndex(const FileIdentity& identity, uint64_t from, uint64_t to, uint64_t blockBytes,
                                           TimeKey headTime, std::vector<BlockStats> blocks) {
  auto made = std::make_shared<BlockIndex>();
  made->identity = identity;
  made->from = from;
  made->to = to;
  made->blockBytes = blockBytes;
  made->headTime = headTime;
  made->adopt(std::move(blocks));
  return made;
}

// Reads the file of `search` into `results` the way that pays: newest first on a file in time
// order, read backwards; a small file without block statistics line by line on this thread;
// else, after the first event (this thread's, as openForSearch gave it back), in blocks, alone or
// with the thread team. Where block statistics are kept for the file (setup.blockIndex), the
// blocks that cannot hold an event found are passed over; where they could be kept but are not
// yet, this search gathers them. Returns the error number of a failed read (a file changed
// meanwhile included), 0 when none.
int scanFile(PreparedSearch& search, const QueryRunSetup& setup, Results& results) {
  CatalogueFile& file = search.file;
  const EventFilter& filter = *search.filter;
  ByteSource& source = *file.source();
  const std::optional<uint64_t> size = source.size();
  const size_t blockBytes = setup.blockBytes > 0 ? setup.blockBytes : kBlockBytes;
  const std::optional<FileIdentity> identity = source.identity();
  BlockIndexStore* const store = setup.blockIndex && identity && size ? setup.blockIndex : nullptr;
  std::shared_ptr<const BlockIndex> index = store ? store->find(*identity) : nullptr;
  bool gather = store && !index && store->wants(*identity);
  std::vector<BlockStats> gathered;
  ParallelScanSetup team{setup.threads, blockBytes, nullptr, &*search.blockFilter, gather ? &gathered : nullptr};
  // Threads pay for starting from a few blocks each: a small file is read by this thread alone.
  const auto threadsFor = [&](uint64_t bytes) {
    return static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(std::max(setup.threads, 1)), bytes / (4 * blockBytes)));
  };
  const uint64_t rest = size && *size > file.offset() ? *size - file.offset() : 0;
  int scanError = 0;
  uint64_t from = 0;
  TimeKey headTime = 0;
  const int threads = threadsFor(rest);
  bool done = false;
  if (search.query.orderBy == OrderBy::Time && results.sorted() && !results.declusters() && store) {
    // Newest first on a file in time order is the file read backwards, which the statistics
    // tell (gathered first, where they are not at hand yet): nothing is kept to be sorted.
    const std::string head(file.readLine());
    const uint64_t stretch = file.offset();
    const TimeKey headAt = recordYear(head) > 0 ? eventDate(head).first() : 0;
    if (!index || !index->fits(*identity, stretch, *size, blockBytes)) {
      std::optional<std::vector<BlockStats>> blocks =
          gatherBlockStats(source, stretch, *size, blockBytes, std::max(1, results.team(threads, blockBytes)), scanError);
      results.endTeam();
      if (blocks) {
        auto made = makeBlockIndex(*identity, stretch, *size, blockBytes, headAt, std::move(*blocks));
        if (file.confirmUnchanged() == 0) store->keep(made);
        index = std::move(made);
        gather = false;
        team.gather = nullptr;
      }
    }
    if (scanError != 0) {
      done = true;
    } else if (index->inTimeOrder()) {
      team.index = index.get();
      results.keepNone();
      scanError = walkNewestFirst(source, *index, team, head, filter, [&](std::string_view line) { return results.write(line); });
      done = true;
    } else {
      file.unreadLine(head);
    }
  }
  if (done) {
    team.gather = nullptr;
  } else if (threads <= 1 && !index && !gather) {
    scanAlone(file, filter, results);
  } else if (const std::string_view first = file.readLine(); !filter(first) || results.found(first)) {
    from = file.offset();
    if (recordYear(first) > 0) headTime = eventDate(first).first();
    if (index && index->fits(*identity, from, *size, blockBytes)) team.index = index.get();
    team.threads = results.team(threadsFor(BlockPlan(from, *size, team).bytes()), blockBytes);
    const ParallelScanEnd end = team.threads <= 1 ? scanAlone(source, from, *size, team, filter, results)
                                                  : scanWithTeam(search, from, *size, team, results);
    results.endTeam();
    scanError = end.readError;
    if (end.stopped) team.gather = nullptr;
  } else {
    team.gather = nullptr;  // the first event ended the search
  }
  if (file.readError() != 0) scanError = file.readError();
  // Whatever was read must come from one file: one changed meanwhile gives no answer.
  if (scanError == 0) scanError = file.confirmUnchanged();
  if (scanError == 0 && gather && team.gather) {
    store->keep(makeBlockIndex(*identity, from, *size, blockBytes, headTime, std::move(gathered)));
  }
  return scanError;
}

}  // namespace

size_t searchBufferBytes(const QueryRunSetup& setup) {
  return 2 * readerBufferBytes() + BlockOutput::kBlockSize + setup.outputBytes;
}

QueryRun runQuery(const Query& query, const std::string& cataloguePath, OutputStream& stream, const QueryRunSetup& setup) {
  QueryRun run;
  PreparedSearch search;
  if (!openAndPrepare(query, cataloguePath, setup.open, search, run)) return run;
  Results results(search.query, search.context, setup.sortMemory, searchBufferBytes(setup), stream, run);
  results.finish(scanFile(search, setup, results));
  return run;
}
