#include "query/parallel_scan.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <atomic>
#include <condition_variable>
#include <new>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The first line start q with p <= q < bound and q < to: a line starts after an LF, and after a
// CR that no LF follows. 0 (never a block's start, p being above 0) when there is none.
uint64_t firstLineStart(ByteSource& source, uint64_t p, uint64_t bound, uint64_t to, int& error) {
  // A line is usually found in the first few hundred bytes; a long one takes larger reads.
  constexpr size_t kLargest = 64 * 1024;
  size_t chunkSize = 512;
  std::unique_ptr<char[]> chunk(new char[kLargest + 1]);
  uint64_t at = p - 1;  // the byte before p may end the line before it
  while (at < bound && at < to) {
    const auto want = static_cast<size_t>(std::min<uint64_t>(chunkSize + 1, to - at));
    chunkSize = std::min(2 * chunkSize, kLargest);
    size_t got = 0;
    while (got < want) {
      const ReadResult r = source.readAt(chunk.get() + got, want - got, at + got);
      if (r.error != 0) {
        error = r.error;
        return 0;
      }
      if (r.size == 0) break;
      got += r.size;
    }
    if (got == 0) return 0;
    // The last byte read is looked at only as the one after a CR.
    const size_t look = got == want && at + got < to ? got - 1 : got;
    for (size_t i = 0; i < look && at + i < bound; ++i) {
      const char c = chunk[i];
      if (c != '\n' && c != '\r') continue;
      uint64_t q = at + i + 1;
      if (c == '\r' && i + 1 < got && chunk[i + 1] == '\n') ++q;
      return q < bound && q < to ? q : 0;
    }
    at += look;
  }
  return 0;
}

}  // namespace

BlockPlan::BlockPlan(uint64_t from, uint64_t to, const ParallelScanSetup& setup)
    : from_(from), to_(to), blockBytes_(std::max<size_t>(1, setup.blockBytes)), first_(from / blockBytes_), setup_(setup) {
  all_ = to > from ? (to + blockBytes_ - 1) / blockBytes_ - first_ : 0;
  if (!setup.index) return;
  const std::vector<BlockStats>& blocks = setup.index->blocks;
  for (uint64_t i = 0; i < blocks.size() && i < all_; ++i) {
    if (!setup.filter || setup.filter->mayMatch(blocks[i])) wanted_.push_back(i);
    if (blocks[i].endsFile) break;
  }
}

uint64_t BlockPlan::bytes() const {
  if (!setup_.index) return to_ - std::min(from_, to_);
  uint64_t n = 0;
  for (const uint64_t i : wanted_) n += setup_.index->blocks[i].end - setup_.index->blocks[i].begin;
  return n;
}

bool BlockPlan::bounds(ByteSource& source, uint64_t i, uint64_t& begin, uint64_t& end, int& error) const {
  if (setup_.index) {
    begin = setup_.index->blocks[i].begin;
    end = setup_.index->blocks[i].end;
    return true;
  }
  // The block holds the lines that start in [nominal start, next nominal start).
  const uint64_t nominal = std::max(from_, (first_ + i) * blockBytes_);
  const uint64_t nextNominal = std::min<uint64_t>((first_ + i + 1) * blockBytes_, to_);
  begin = end = 0;
  const uint64_t start = i == 0 ? from_ : firstLineStart(source, nominal, nextNominal, to_, error);
  if (error != 0) return false;
  if (start == 0) return true;  // no line starts in this block
  uint64_t stop = nextNominal < to_ ? firstLineStart(source, nextNominal, to_, to_, error) : to_;
  if (error != 0) return false;
  begin = start;
  end = stop == 0 ? to_ : stop;
  return true;
}

namespace {

// A block's bytes and the pieces of its events, from a worker to the taking thread.
struct Slot {
  uint64_t block = 0;  // the block it holds or waits for
  bool ready = false;
  std::string bytes;
  std::vector<uint64_t> events;  // each event's end in `bytes`, times 2, plus 1 when written
  int readError = 0;
  bool ctrlZ = false;
  BlockStats stats;
  std::condition_variable changed;  // its worker and the taking thread wait here for each other
};

// The BlockOutput of a worker appends to the slot it fills.
class SlotStream final : public OutputStream {
 public:
  bool write(std::string_view bytes) override {
    target->append(bytes);
    return true;
  }
  std::string* target = nullptr;
};

using MakeWriter = std::function<std::unique_ptr<PieceWriter>(BlockOutput&)>;

// The workers that a limit on address space (ulimit -v) leaves room for: each takes its stack
// and about eight blocks (two in flight, their pieces, its reader), and half of the room stays
// for the calling thread (the events kept to be sorted, the output). `wanted` without a limit.
int workersThatFit(int wanted, size_t blockBytes) {
  rlimit space{};
  if (::getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY) return wanted;
  uint64_t pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%" SCNu64, &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const uint64_t used = pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  if (used >= space.rlim_cur) return 0;
  size_t stack = 8u << 20;
  pthread_attr_t attr;
  if (::pthread_getattr_default_np(&attr) == 0) {
    ::pthread_attr_getstacksize(&attr, &stack);
    ::pthread_attr_destroy(&attr);
  }
  const uint64_t each = stack + 8 * static_cast<uint64_t>(blockBytes);
  return static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(wanted), (space.rlim_cur - used) / 2 / each));
}

// What a worker keeps from block to block: its writer, the output its pieces go through, its reader.
struct Worker {
  explicit Worker(const MakeWriter& makeWriter) : out(stream) {
    stream.target = &discarded;
    writer = makeWriter(out);
    out.flush();  // what the format writes as it begins is the taking thread's to write
  }
  SlotStream stream;
  std::string discarded;
  BlockOutput out;
  std::unique_ptr<PieceWriter> writer;
  CatalogueFile reader;
};

class Scan {
 public:
  Scan(ByteSource& source, uint64_t from, uint64_t to, const ParallelScanSetup& setup, const MakeWriter& makeWriter)
      : source_(source),
        setup_(setup),
        plan_(from, to, setup),
        blocks_(plan_.size()),
        makeWriter_(makeWriter),
        workers_(workersThatFit(static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(std::max(1, setup.threads)),
                                                                    std::max<uint64_t>(blocks_, 1))),
                                std::max<size_t>(1, setup.blockBytes))),
        slots_(static_cast<size_t>(2 * std::max(1, workers_))) {
    for (size_t i = 0; i < slots_.size(); ++i) slots_[i].block = i;
    // As many workers as the system lets start (under a limit on memory or processes, fewer, or
    // none: the calling thread then reads the blocks itself).
    threads_.reserve(static_cast<size_t>(workers_));
    left_.reserve(static_cast<size_t>(workers_));  // so that a worker out of memory can always leave its block
    for (int i = 0; i < workers_; ++i) {
      try {
        threads_.emplace_back([this] { work(); });
        ++live_;
      } catch (const std::system_error&) {
        break;
      }
    }
  }

  ~Scan() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    for (Slot& slot : slots_) slot.changed.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  ParallelScanEnd take(const std::function<bool(const FoundBlock&)>& take) {
    ParallelScanEnd end;
    for (uint64_t k = 0; k < blocks_; ++k) {
      Slot& slot = slots_[k % slots_.size()];
      bool ours = false;
      bool alone = false;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto left = [&] { return std::find(left_.begin(), left_.end(), k); };
        slot.changed.wait(lock, [&] { return (slot.ready && slot.block == k) || live_ == 0 || left() != left_.end(); });
        if (!slot.ready) {
          ours = true;
          alone = live_ == 0;
          if (const auto it = left(); it != left_.end()) left_.erase(it);
        }
      }
      // A block its worker left for want of memory, or any block once no worker is left (none
      // could start, or each ran out of memory), is read here: alone, once the workers' memory
      // is back. Memory that runs out here too ends the scan (std::bad_alloc).
      if (ours) {
        if (alone) {
          for (std::thread& t : threads_) t.join();
          threads_.clear();
        }
        if (!own_) own_.emplace(makeWriter_);
        fill(slot, k, *own_);
      }
      if (setup_.gather) setup_.gather->push_back(slot.stats);
      if (!slot.events.empty() && !take(FoundBlock{slot.bytes, slot.events})) {
        end.stopped = true;
        return end;
      }
      if (slot.readError != 0) {
        end.readError = slot.readError;
        return end;
      }
      if (slot.ctrlZ) {  // the file ends in this block
        end.endBlock = plan_.block(k);
        return end;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot.ready = false;
        slot.block = k + slots_.size();
      }
      slot.changed.notify_all();
    }
    return end;
  }

 private:
  // A worker that runs out of memory ends, freeing what it holds, and leaves the block it was
  // reading, if any, to the others: fewer threads, never a failed scan.
  void work() {
    std::optional<uint64_t> reading;
    try {
      workOn(reading);
    } catch (const std::bad_alloc&) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (reading) left_.push_back(*reading);
      --live_;
    }
    for (Slot& slot : slots_) slot.changed.notify_all();
  }

  // The next block to read: one a worker left first, else the next of the file.
  uint64_t nextBlock() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!left_.empty()) {
        const uint64_t k = left_.back();
        left_.pop_back();
        return k;
      }
    }
    return next_.fetch_add(1);
  }

  void workOn(std::optional<uint64_t>& reading) {
    Worker worker(makeWriter_);
    for (;;) {
      const uint64_t k = nextBlock();
      if (k >= blocks_) return;
      Slot& slot = slots_[k % slots_.size()];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        slot.changed.wait(lock, [&] { return stop_ || (!slot.ready && slot.block == k); });
        if (stop_) return;
      }
      reading = k;
      fill(slot, k, worker);
      reading.reset();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot.ready = true;
      }
      slot.changed.notify_all();
    }
  }

  void fill(Slot& slot, uint64_t k, Worker& worker) {
    PieceWriter& writer = *worker.writer;
    BlockOutput& out = worker.out;
    CatalogueFile& reader = worker.reader;
    slot.bytes.clear();
    slot.events.clear();
    slot.readError = 0;
    slot.ctrlZ = false;
    slot.stats = BlockStats();
    uint64_t start = 0, end = 0;
    if (!plan_.bounds(source_, plan_.block(k), start, end, slot.readError)) return;
    slot.stats.begin = start;
    slot.stats.end = end;
    if (start >= end) return;  // no line starts in this block
    writer.beginBlock(plan_.block(k));
    worker.stream.target = &slot.bytes;
    reader.openSource(rangeOf(source_, start, end));
    const auto found = [&](std::string_view line) {
      if (!writer.test(line)) return;
      const bool written = writer.piece(line, out);
      slot.events.push_back((static_cast<uint64_t>(slot.bytes.size() + out.pending()) << 1) | (written ? 1 : 0));
    };
    if (setup_.gather) {
      reader.forEachLine([&](std::string_view line) {
        slot.stats.add(line);
        found(line);
        return true;
      });
    } else {
      reader.forEachLine([&](std::string_view line) {
        found(line);
        return true;
      });
    }
    out.flush();
    slot.readError = reader.readError();
    slot.ctrlZ = reader.metCtrlZ();
    slot.stats.endsFile = slot.ctrlZ;
  }

  ByteSource& source_;
  const ParallelScanSetup& setup_;
  const BlockPlan plan_;
  const uint64_t blocks_;
  const MakeWriter& makeWriter_;
  const int workers_;  // to start: the threads asked for, as many as there are blocks and room
  std::vector<Slot> slots_;
  std::atomic<uint64_t> next_{0};
  std::mutex mutex_;
  bool stop_ = false;
  int live_ = 0;                // the workers started that have not run out of memory
  std::vector<uint64_t> left_;  // blocks whose worker ran out of memory reading them
  std::vector<std::thread> threads_;
  std::optional<Worker> own_;  // the calling thread's, when no worker could start
};

}  // namespace

ParallelScanEnd parallelScan(ByteSource& source, uint64_t from, uint64_t to, const ParallelScanSetup& setup,
                             const std::function<std::unique_ptr<PieceWriter>(BlockOutput&)>& makeWriter,
                             const std::function<bool(const FoundBlock&)>& take) {
  Scan scan(source, from, to, setup, makeWriter);
  return scan.take(take);
}

std::optional<std::vector<BlockStats>> gatherBlockStats(ByteSource& source, uint64_t from, uint64_t to, size_t blockBytes,
                                                        int threads, int& readError) {
  std::vector<BlockStats> blocks;
  ParallelScanSetup setup{threads, blockBytes, nullptr, nullptr, &blocks};
  ParallelScanEnd end;
  if (threads <= 1) {
    end = walkBlocks(source, from, to, setup, [](std::string_view) { return true; });
  } else {
    struct Nothing final : PieceWriter {
      bool test(std::string_view) override { return false; }
      bool piece(std::string_view, BlockOutput&) override { return false; }
    };
    end = parallelScan(
        source, from, to, setup, [](BlockOutput&) { return std::make_unique<Nothing>(); },
        [](const FoundBlock&) { return true; });
  }
  readError = end.readError;
  if (end.readError != 0) return std::nullopt;
  return blocks;
}

int availableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? n : 1;
}
