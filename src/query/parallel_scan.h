// One pass over a stretch of the catalogue with several threads: the stretch is cut into blocks
// at line starts, worker threads read the blocks with reads at an offset, test each line and
// write the pieces of the events found into parts of their block, and the calling thread takes
// the parts in file order as they fill. What it takes is exactly what one thread reading the
// stretch line by line would find, in the same order.
//
// Memory: each worker has its reader and its output (about a block each); the pieces wait for
// the calling thread in parts of two blocks' bytes, 6 a worker and 4 more, whatever the format
// (QuakeML writes 8 bytes for each one read: a worker ahead of the others waits for a part).
// Nothing grows with the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "catalogue/catalogue_file.h"
#include "query/block_stats.h"
#include "sys/block_output.h"

// What each worker does with the events it finds.
class PieceWriter {
 public:
  virtual ~PieceWriter() = default;
  // True when `line` is an event that the search finds.
  virtual bool test(std::string_view line) = 0;
  // Writes the piece of the event `line` into `out`; false when nothing is written for it (an
  // event the format leaves out).
  virtual bool piece(std::string_view line, BlockOutput& out) = 0;
  // Called before the lines of block `block` (numbered as BlockPlan numbers them, so rising
  // along the file) are tested.
  virtual void beginBlock(uint64_t /*block*/) {}
};

struct ParallelScanEnd {
  int readError = 0;     // the error number of a read that failed; the events before it were taken
  bool stopped = false;  // `take` asked to stop
  // The block (as BlockPlan numbers them) in which a Ctrl-Z ended the file: what a worker found
  // after it is not the file's.
  uint64_t endBlock = UINT64_MAX;
};

struct ParallelScanSetup {
  int threads = 2;
  size_t blockBytes = 256 * 1024;  // the nominal size of a block (at least 1)
  // The block statistics of the stretch, read in blocks of `blockBytes`: the blocks' bounds come
  // from them, and a block `filter` turns down is not read at all.
  const BlockIndex* index = nullptr;
  const BlockFilter* filter = nullptr;
  // Without `index`: each block's statistics, in file order, as the blocks are taken (complete
  // when the scan reached the end without an error or a stop).
  std::vector<BlockStats>* gather = nullptr;
};

// The blocks of a stretch [from, to) as the scans cut it: block i holds the lines that start in
// [max(from, (from / B + i) * B), (from / B + i + 1) * B), B the block size, so that a block
// has the same bounds whatever the stretch's start within it. With an index, only the blocks
// its filter lets through are read.
class BlockPlan {
 public:
  BlockPlan(uint64_t from, uint64_t to, const ParallelScanSetup& setup);
  // The blocks to read, and the j-th of them (numbered from the stretch's first block).
  uint64_t size() const { return setup_.index ? wanted_.size() : all_; }
  uint64_t block(uint64_t j) const { return setup_.index ? wanted_[j] : j; }
  // The bytes of the blocks to read.
  uint64_t bytes() const;
  // The bounds of block i: begin == end when no line starts in it. False, with `error`, when a
  // read failed.
  bool bounds(ByteSource& source, uint64_t i, uint64_t& begin, uint64_t& end, int& error) const;

 private:
  uint64_t from_, to_, blockBytes_, first_, all_;
  const ParallelScanSetup& setup_;
  std::vector<uint64_t> wanted_;
};

// Reads the stretch [from, to) of `source` block by block on the calling thread, as the plan
// of `setup` cuts it (its thread count aside), calling f(line) for every line of each block read
// until f returns false (then `stopped`). What f gets is what a reader of the whole stretch
// would give, but for the blocks the index's filter turned down.
template <typename F>
ParallelScanEnd walkBlocks(ByteSource& source, uint64_t from, uint64_t to, const ParallelScanSetup& setup, F&& f) {
  const BlockPlan plan(from, to, setup);
  ParallelScanEnd end;
  CatalogueFile reader;
  for (uint64_t j = 0; j < plan.size(); ++j) {
    uint64_t begin = 0, stop = 0;
    int error = 0;
    if (!plan.bounds(source, plan.block(j), begin, stop, error)) {
      end.readError = error;
      return end;
    }
    BlockStats stats;
    stats.begin = begin;
    stats.end = stop;
    bool more = true, ctrlZ = false;
    if (begin < stop) {
      reader.openSource(rangeOf(source, begin, stop));
      if (setup.gather) {
        reader.forEachLine([&](std::string_view line) {
          stats.add(line);
          return more = f(line);
        });
      } else {
        reader.forEachLine([&](std::string_view line) { return more = f(line); });
      }
      ctrlZ = reader.metCtrlZ();
      end.readError = reader.readError();
    }
    if (setup.gather) {
      stats.endsFile = ctrlZ;
      setup.gather->push_back(stats);
    }
    if (end.readError != 0) return end;
    if (!more) {
      end.stopped = true;
      return end;
    }
    if (ctrlZ) return end;
  }
  return end;
}

// The events a block found, in file order: event i's piece ends at pieceEnd(i) in `bytes` (and
// starts where the one before it ends).
struct FoundBlock {
  std::string_view bytes;
  std::span<const uint64_t> events;
  size_t pieceEnd(size_t i) const { return static_cast<size_t>(events[i] >> 1); }
  size_t pieceStart(size_t i) const { return i == 0 ? 0 : pieceEnd(i - 1); }
  bool written(size_t i) const { return (events[i] & 1) != 0; }
  std::string_view piece(size_t i) const { return bytes.substr(pieceStart(i), pieceEnd(i) - pieceStart(i)); }
};

// Scans [from, to) of `source` (`from` a line start; Ctrl-Z and read errors end it as the reader
// does). Each worker gets its own PieceWriter from `makeWriter`, called on the worker's thread
// with the output its pieces go to (what it writes there at once is dropped).
// `take` gets the events found part by part (a block's events in one or more), in file order,
// on the calling thread; it returns false to stop the scan (a limit reached, the output failed).
ParallelScanEnd parallelScan(ByteSource& source, uint64_t from, uint64_t to, const ParallelScanSetup& setup,
                             const std::function<std::unique_ptr<PieceWriter>(BlockOutput&)>& makeWriter,
                             const std::function<bool(const FoundBlock&)>& take);

// Reads [from, to) of `source` whole, in blocks of `blockBytes` on `threads` threads, for its
// block statistics alone (the service's first read of a new or changed catalogue). Empty when a
// read failed, with its error number in `readError`.
std::optional<std::vector<BlockStats>> gatherBlockStats(ByteSource& source, uint64_t from, uint64_t to, size_t blockBytes,
                                                        int threads, int& readError);

// What one worker of a thread team of parallelScan holds at most while the pieces of its events
// are their lines (a search that sorts them): its reader's buffer, its output block, and its
// share of the parts, each the lines of up to a block of `blockBytes` and their ends.
size_t workerBufferBytes(size_t blockBytes);

// The processors this process may run on (sched_getaffinity), at least 1.
int availableProcessors();
