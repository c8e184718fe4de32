// One pass over a stretch of the catalogue with several threads: the stretch is cut into blocks
// at line starts, worker threads read the blocks with reads at an offset, test each line and
// write the piece of each event found into the block's own buffer, and the calling thread takes
// the blocks' events in file order. What it takes is exactly what one thread reading the
// stretch line by line would find, in the same order.
//
// Memory: at most 2 blocks in flight per worker, each its input (read through a reader of its
// own, about twice the block size) and the pieces of its events; nothing grows with the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "catalogue/catalogue_file.h"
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
};

struct ParallelScanSetup {
  int threads = 2;
  size_t blockBytes = 256 * 1024;  // the nominal size of a block (at least 1)
};

struct ParallelScanEnd {
  int readError = 0;     // the error number of a read that failed; the events before it were taken
  bool stopped = false;  // `take` asked to stop
};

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
// `take` gets the events found block by block, in file order, on the calling thread; it
// returns false to stop the scan (a limit reached, the output failed).
ParallelScanEnd parallelScan(ByteSource& source, uint64_t from, uint64_t to, const ParallelScanSetup& setup,
                             const std::function<std::unique_ptr<PieceWriter>(BlockOutput&)>& makeWriter,
                             const std::function<bool(const FoundBlock&)>& take);

// The processors this process may run on (sched_getaffinity), at least 1.
int availableProcessors();
