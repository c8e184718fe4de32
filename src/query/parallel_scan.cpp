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
  const std::span<const BlockStats> blocks = setup.index->blocks;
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
  if (start == 0 && i != 0) return true;  // no line starts in this block
  uint64_t stop = nextNominal < to_ ? firstLineStart(source, nextNominal, to_, to_, error) : to_;
  if (error != 0) return false;
  begin = start;
  end = stop == 0 ? to_ : stop;
  return true;
}

namespace {

// A stretch of a block's events and their pieces, from a worker to the taking thread. The pieces
// of a block that outgrow a part (QuakeML writes about 8 bytes for each one read) go in several,
// so that the bytes waiting for the taking thread are bounded by the parts there are.
struct Part {
  std::string bytes;
  std::vector<uint64_t> events;  // each event's end in `bytes`, times 2, plus 1 when written
  Part* next = nullptr;          // in a slot's queue or among the free parts
};

// Parts in file order (or free), linked through their own `next`: queuing one allocates nothing.
struct PartQueue {
  Part* first = nullptr;
  Part* last = nullptr;
  bool empty() const { return first == nullptr; }
  void push(Part* part) {
    part->next = nullptr;
    (last ? last->next : first) = part;
    last = part;
  }
  Part* pop() {
    Part* part = first;
    first = part->next;
    if (!first) last = nullptr;
    return part;
  }
};

// A block in the ring between the workers and the taking thread.
struct Slot {
  uint64_t block = 0;   // the block it holds or waits for
  PartQueue parts;      // the parts ready for the taking thread
  uint64_t handed = 0;  // the block's events in the parts handed on so far
  bool done = false;    // read to its end, to a Ctrl-Z or to a failed read
  int readError = 0;
  bool ctrlZ = false;
  BlockStats stats;
  std::condition_variable changed;  // a worker waits here for the slot to be its block's
};

// The BlockOutput of a worker passes its bytes to the part it fills, taken when the first one
// comes (a block that finds nothing takes none).
class PartStream final : public OutputStream {
 public:
  explicit PartStream(std::function<Part*()> get) : get_(std::move(get)) {}
  bool write(std::string_view bytes) override {
    if (!discard) current()->bytes.append(bytes);
    return true;
  }
  Part* current() {
    if (!part) part = get_();
    return part;
  }
  Part* part = nullptr;  // the part being filled
  bool discard = true;   // what the format writes as it begins is the taking thread's to write

 private:
  std::function<Part*()> get_;
};

using MakeWriter = std::function<std::unique_ptr<PieceWriter>(BlockOutput&)>;

// What a worker keeps from block to block: its writer, the output its pieces go through, its
// reader, the events of the part it fills, and a part of its own for what is written after the
// scan stopped (dropped).
struct Worker {
  Worker(const MakeWriter& makeWriter, std::function<Part*()> get) : stream(std::move(get)), out(stream) {
    writer = makeWriter(out);
    out.flush();
    stream.discard = false;
  }
  PartStream stream;
  BlockOutput out;
  std::unique_ptr<PieceWriter> writer;
  CatalogueFile reader;
  std::vector<uint64_t> events;
  Part scratch;
};

// The largest piece of one event that a part leaves room for; a larger one only makes its part
// grow.
constexpr size_t kLargestPiece = 16 * 1024;

// The workers that a limit on address space (ulimit -v) leaves room for: each takes its stack,
// its reader and output (about four blocks) and its share of the parts, and half of the room
// stays for the calling thread (the events kept to be sorted, the output). `wanted` without a
// limit.
int workersThatFit(int wanted, size_t blockBytes, size_t partBytes, size_t partsEach) {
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
  const uint64_t each = stack + 4 * static_cast<uint64_t>(std::max<size_t>(blockBytes, BlockOutput::kBlockSize)) +
                        static_cast<uint64_t>(partsEach) * partBytes;
  return static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(wanted), (space.rlim_cur - used) / 2 / each));
}

// The parts each worker may fill or have waiting (a block's QuakeML takes about five), and the
// parts only the block being taken may have, so that it always finds one (the taking thread
// frees its parts as it takes them).
constexpr size_t kPartsEach = 6;
constexpr size_t kHeadParts = 4;

// The ring of blocks: workers claim blocks in file order, each fills its block's slot and hands
// its parts on as they fill; the calling thread takes the parts of the block at the head of the
// ring as they come, then the block's end. A worker that ends a block that nothing waits for
// (no event found, no error) at the head passes it itself, so that the calling thread wakes only
// for what it has to take. Parts come from a pool of kPartsEach a worker.
class Scan {
 public:
  Scan(ByteSource& source, uint64_t from, uint64_t to, const ParallelScanSetup& setup, const MakeWriter& makeWriter)
      : source_(source),
        setup_(setup),
        plan_(from, to, setup),
        blocks_(plan_.size()),
        makeWriter_(makeWriter),
        partBytes_(2 * std::max<size_t>(1, setup.blockBytes)),
        workers_(workersThatFit(static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(std::max(1, setup.threads)),
                                                                    std::max<uint64_t>(blocks_, 1))),
                                std::max<size_t>(1, setup.blockBytes), partBytes_, kPartsEach)),
        slots_(static_cast<size_t>(8 * std::max(1, workers_))),
        poolSize_(kPartsEach * static_cast<size_t>(std::max(1, workers_)) + kHeadParts) {
    for (size_t i = 0; i < slots_.size(); ++i) slots_[i].block = i;
    pool_.reserve(poolSize_);
    // So that passing a block on, which a worker may do, never allocates.
    if (setup_.gather) setup_.gather->reserve(setup_.gather->size() + blocks_);
    // As many workers as the system lets start (under a limit on memory or processes, fewer, or
    // none: the calling thread then reads the blocks itself).
    threads_.reserve(static_cast<size_t>(workers_));
    left_.reserve(static_cast<size_t>(workers_));  // so that a worker out of memory can always leave its block
    partWaiting_.reserve(static_cast<size_t>(workers_));
    for (int i = 0; i < workers_; ++i) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++live_;
      }
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(mutex_);
        --live_;
        break;
      }
    }
  }

  ~Scan() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      for (Slot& slot : slots_) slot.changed.notify_all();
    }
    for (std::thread& t : threads_) t.join();
  }

  ParallelScanEnd take(const std::function<bool(const FoundBlock&)>& take) {
    ParallelScanEnd end;
    std::unique_lock<std::mutex> lock(mutex_);
    while (head_ < blocks_) {
      const uint64_t k = head_;
      Slot& slot = slotOf(k);
      if (slot.block == k && !slot.parts.empty()) {
        Part* part = slot.parts.pop();
        taking_ = true;
        lock.unlock();
        const bool more = take(FoundBlock{part->bytes, part->events});
        lock.lock();
        taking_ = false;
        recycle(part);
        if (!more) {
          end.stopped = true;
          return end;
        }
        continue;
      }
      if (slot.block == k && slot.done) {
        if (slot.readError != 0 || slot.ctrlZ) {
          if (setup_.gather) setup_.gather->push_back(slot.stats);
          if (slot.readError != 0) end.readError = slot.readError;
          else end.endBlock = plan_.block(k);  // the file ends in this block
          return end;
        }
        pass(slot);
        continue;
      }
      // A block its worker left for want of memory, or any block once no worker is left (none
      // could start, or each ran out of memory), is read here: alone, once the workers' memory
      // is back. Memory that runs out here too ends the scan (std::bad_alloc).
      const auto left = std::find(left_.begin(), left_.end(), k);
      if (live_ == 0 || left != left_.end()) {
        if (left != left_.end()) left_.erase(left);
        const bool alone = live_ == 0;
        taking_ = true;
        lock.unlock();
        if (alone) {
          for (std::thread& t : threads_) t.join();
          threads_.clear();
        }
        if (!own_) own_.emplace(makeWriter_, [this] { return &own_->scratch; });
        bool more = true;
        fill(slot, k, *own_, [&](Part* part) {
          more = take(FoundBlock{part->bytes, part->events});
          part->bytes.clear();
          part->events.clear();
          return more;
        });
        lock.lock();
        taking_ = false;
        if (!more) {
          end.stopped = true;
          return end;
        }
        slot.done = true;
        continue;
      }
      waiting_ = true;
      taker_.wait(lock, [&] { return takerHasWork(); });
      waiting_ = false;
    }
    return end;
  }

 private:
  Slot& slotOf(uint64_t k) { return slots_[k % slots_.size()]; }

  // Something for the taking thread at the head of the ring (the lock held).
  bool takerHasWork() {
    if (head_ >= blocks_ || live_ == 0) return true;
    const Slot& slot = slotOf(head_);
    if (slot.block == head_ && (!slot.parts.empty() || slot.done)) return true;
    return std::find(left_.begin(), left_.end(), head_) != left_.end();
  }
  void wakeTaker() {
    if (waiting_ && takerHasWork()) taker_.notify_one();
  }

  // Passes the head block, read to its end with nothing left to take, and frees its slot for
  // the block S further on (the lock held; never allocates).
  void pass(Slot& slot) {
    if (setup_.gather) setup_.gather->push_back(slot.stats);
    slot.done = false;
    slot.handed = 0;
    slot.block += slots_.size();
    ++head_;
    slot.changed.notify_all();
    wakePartWaiter();  // it may fill the new head
  }

  // A part back among the free ones (the lock held).
  void recycle(Part* part) {
    part->bytes.clear();
    part->events.clear();
    free_.push(part);
    ++freeParts_;
    wakePartWaiter();
  }

  // Wakes the worker waiting for a part that may have one: the one that fills the earliest
  // block (the head's, if it waits), and no other, since the others cannot take more than it.
  void wakePartWaiter() {
    if (partWaiting_.empty()) return;
    const uint64_t k = *std::min_element(partWaiting_.begin(), partWaiting_.end());
    if (k == head_ || freeParts_ > kHeadParts) slotOf(k).changed.notify_all();
  }

  // A part for the worker filling block k: one of the pool, waiting while none is free (the
  // last kHeadParts are the head block's). Its own scratch part once the scan stopped.
  Part* takePart(uint64_t k, Worker& worker) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (stop_) return &worker.scratch;
      const size_t keep = k == head_ ? 0 : kHeadParts;
      const size_t unmade = poolSize_ - pool_.size();
      if (freeParts_ + unmade > keep) {
        if (freeParts_ > 0) {
          --freeParts_;
          return free_.pop();
        }
        auto part = std::make_unique<Part>();
        part->bytes.reserve(partBytes_ + kLargestPiece);
        pool_.push_back(std::move(part));  // reserved: never allocates
        return pool_.back().get();
      }
      partWaiting_.push_back(k);  // reserved: never allocates
      slotOf(k).changed.wait(lock);
      partWaiting_.erase(std::find(partWaiting_.begin(), partWaiting_.end(), k));
    }
  }

  // Hands a full part of block k on to the taking thread; false once the scan stopped.
  bool handOn(Slot& slot, uint64_t k, Worker& worker, Part* part) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_ || part == &worker.scratch) {
      if (part == &worker.scratch) {
        part->bytes.clear();
        part->events.clear();
      } else {
        recycle(part);
      }
      return false;
    }
    slot.handed += part->events.size();
    slot.parts.push(part);
    if (k == head_) wakeTaker();
    return true;
  }

  // A worker that runs out of memory ends, freeing what it holds, and leaves the block it was
  // reading, if any, to the others (the events it handed on stay, and are not found again):
  // fewer threads, never a failed scan.
  void work() {
    std::optional<Worker> worker;
    uint64_t k = 0;
    bool reading = false;
    try {
      worker.emplace(makeWriter_, [this, &k, &worker] { return takePart(k, *worker); });
      for (;;) {
        k = nextBlock();
        if (k >= blocks_) break;
        reading = true;
        Slot& slot = slotOf(k);
        {
          std::unique_lock<std::mutex> lock(mutex_);
          slot.changed.wait(lock, [&] { return stop_ || slot.block == k; });
          if (stop_) break;
        }
        fill(slot, k, *worker, [&](Part* part) { return handOn(slot, k, *worker, part); });
        reading = false;
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) break;
        slot.done = true;
        if (k == head_) {
          if (!taking_) passDone();
          wakeTaker();
        }
      }
    } catch (const std::bad_alloc&) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (worker && worker->stream.part && worker->stream.part != &worker->scratch) recycle(worker->stream.part);
      if (worker) worker->stream.part = nullptr;
      if (reading) left_.push_back(k);
      --live_;
      wakeTaker();
    }
  }

  // Passes the blocks at the head that are done and hold nothing to take (the lock held).
  void passDone() {
    while (head_ < blocks_) {
      Slot& slot = slotOf(head_);
      if (slot.block != head_ || !slot.done || !slot.parts.empty() || slot.readError != 0 || slot.ctrlZ) return;
      pass(slot);
    }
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

  // Reads block k into its slot, handing each full part of its events on with hand(part)
  // (false: the scan stopped), and the last one at the block's end. The events that a worker
  // which ran out of memory handed on already are passed over.
  template <typename Hand>
  void fill(Slot& slot, uint64_t k, Worker& worker, Hand&& hand) {
    PieceWriter& writer = *worker.writer;
    BlockOutput& out = worker.out;
    PartStream& stream = worker.stream;
    std::vector<uint64_t>& events = worker.events;
    CatalogueFile& reader = worker.reader;
    slot.readError = 0;
    slot.ctrlZ = false;
    slot.stats = BlockStats();
    uint64_t start = 0, end = 0;
    if (!plan_.bounds(source_, plan_.block(k), start, end, slot.readError)) return;
    slot.stats.begin = start;
    slot.stats.end = end;
    if (start >= end) return;  // no line starts in this block
    writer.beginBlock(plan_.block(k));
    reader.openSource(rangeOf(source_, start, end));
    uint64_t skip = slot.handed;
    bool more = true;
    const auto handPart = [&] {
      out.flush();
      Part* part = stream.current();
      stream.part = nullptr;
      part->events.swap(events);
      more = hand(part);
    };
    const auto found = [&](std::string_view line) {
      if (!writer.test(line)) return;
      if (skip > 0) {
        --skip;
        return;
      }
      const bool written = writer.piece(line, out);
      const size_t inPart = (stream.part ? stream.part->bytes.size() : 0) + out.pending();
      events.push_back((static_cast<uint64_t>(inPart) << 1) | (written ? 1 : 0));
      if (inPart + std::min(kLargestPiece, partBytes_ / 2) > partBytes_) handPart();
    };
    if (setup_.gather) {
      reader.forEachLine([&](std::string_view line) {
        slot.stats.add(line);
        found(line);
        return more;
      });
    } else {
      reader.forEachLine([&](std::string_view line) {
        found(line);
        return more;
      });
    }
    if (more && !events.empty()) handPart();
    slot.readError = reader.readError();
    slot.ctrlZ = reader.metCtrlZ();
    slot.stats.endsFile = slot.ctrlZ;
  }

  ByteSource& source_;
  const ParallelScanSetup& setup_;
  const BlockPlan plan_;
  const uint64_t blocks_;
  const MakeWriter& makeWriter_;
  const size_t partBytes_;  // what a part holds before it is handed on
  const int workers_;       // to start: the threads asked for, as many as there are blocks and room
  std::vector<Slot> slots_;
  const size_t poolSize_;
  std::atomic<uint64_t> next_{0};
  std::mutex mutex_;
  std::condition_variable taker_;  // the taking thread waits here for the head block
  bool stop_ = false;
  bool waiting_ = false;                     // the taking thread waits for the head block
  bool taking_ = false;                      // the taking thread works on the head block without the lock
  uint64_t head_ = 0;                        // the block the taking thread takes
  int live_ = 0;                             // the workers started that have not run out of memory
  std::vector<uint64_t> partWaiting_;        // the blocks whose workers wait for a part
  std::vector<std::unique_ptr<Part>> pool_;  // every part made, at most poolSize_
  PartQueue free_;
  size_t freeParts_ = 0;
  std::vector<uint64_t> left_;  // blocks whose worker ran out of memory reading them
  std::vector<std::thread> threads_;
  std::optional<Worker> own_;  // the calling thread's, when it reads a block itself
};

}  // namespace

size_t workerBufferBytes(size_t blockBytes) {
  // A part of a search that keeps the lines holds a block's at most (and a piece more), and
  // their ends: an event takes at least 15 bytes of the file (its year ends in column 14, then a
  // line end), its end 8.
  const size_t part = blockBytes + kLargestPiece + blockBytes / 15 * 8;
  // The worker's parts of the pool, its scratch part, and its share of the head block's parts
  // (a team has two workers or more).
  return readerBufferBytes() + BlockOutput::kBlockSize + (kPartsEach + 1 + kHeadParts / 2) * part;
}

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
