// Running a Query on a catalogue file: one pass over the file, each event tested by every
// criterion, the events found ordered and windowed (offset, limit) and written in the query's
// format into an OutputStream, in blocks. Both ntsearch and ntserve run their searches here.
//
// Nothing at all is written before the first event found or the end of the search, so that a
// caller can still choose what to answer for an empty result (a server's 204) after the run.
// Memory: without --orderby nothing is kept, and a limit stops the reading once it has its
// events; with an order, each event found is kept as its sort key, its place, its cluster and
// role and its line, about 40 bytes beside the line's own (134 bytes for a standard line); with a
// limit too, only the best offset + limit - 1 events are kept at any time. Declustering keeps
// every event found so (a limit applies to those it keeps), and for the time of the
// declustering 57 bytes more an event (its values and the declustering's own). The statistics
// keep tallies, or 40 bytes an event when they decluster (statistics_format.h).
#pragma once

#include <cstdint>
#include <string>

#include "catalogue/catalogue_file.h"
#include "sys/block_output.h"
#include "query/block_stats.h"
#include "query/query.h"

struct QueryRun {
  enum class Status {
    Done,
    CannotOpen,    // the catalogue cannot be read: `reason`; nothing was written
    ReadFailed,    // a read of the catalogue failed: `errorNumber`; what was written stays
    OutputFailed,  // a write failed: `errorNumber` (EPIPE when the reader went away)
    TooLarge,      // the events kept to order them needed more than the sort memory allowed;
                   // nothing was written
  };
  Status status = Status::Done;
  int64_t written = 0;  // events written
  int64_t leftOut = 0;  // events found but left out by the format (no coordinates)
  std::string reason;
  int errorNumber = 0;
};

// Memory shared by the searches that keep events to order them: a search asks before what it
// keeps grows, and gives everything back at its end.
class MemoryBudget {
 public:
  virtual ~MemoryBudget() = default;
  // `bytes` more for a search that holds `held` now: true when it may have them (perhaps once
  // others have given some back), false when it may not (the search stops).
  virtual bool take(size_t bytes, size_t held) = 0;
  // The same without waiting: true only when the room is there now.
  virtual bool takeNow(size_t bytes, size_t held) { return take(bytes, held); }
  // `bytes` back from a search that holds `held` afterwards (0: it holds nothing more).
  virtual void give(size_t bytes, size_t held) = 0;
  // The most it gives out to all the searches at once.
  virtual size_t limit() const { return SIZE_MAX; }
};

// How a search runs, beside what it asks.
struct QueryRunSetup {
  // Threads that read and test the file (a worker each, reading blocks at an offset; the calling
  // thread writes what they found in file order). 1: the calling thread reads the file alone,
  // as it does a file of fewer than 4 blocks a thread (1 MiB each) and a source without reads
  // at an offset.
  int threads = 1;
  size_t blockBytes = 0;  // the blocks' size, 0 for the usual; tests make it as small as a line
  CatalogueOpener open = openFileSource;
  // Where the file's block statistics are kept (none: every block is read). The answer is the
  // same with them or without.
  BlockIndexStore* blockIndex = nullptr;
  // What a search that keeps events to order them may take (none: as much as it needs): the
  // events, and the buffers it reads and writes them through, its thread team's included, so
  // that the budget bounds the memory of such searches, not only of their events. The team is
  // cut to the workers whose buffers the budget has room for at the start (none: the search
  // reads alone), at most a quarter of the budget.
  MemoryBudget* sortMemory = nullptr;
  // The bytes the output the search writes to holds on its way out (the service's answer
  // buffers), counted in `sortMemory` with the search's own.
  size_t outputBytes = 0;
};

// What a search that keeps events to order them counts in `setup.sortMemory` beside them and
// its thread team: its reader, a second one where it reads block by block, its output block,
// and `setup.outputBytes`.
size_t searchBufferBytes(const QueryRunSetup& setup);

// Opens the catalogue at `cataloguePath` for one search (openForSearch: one reading of the file,
// the span of years from its first lines and its end), then runs `query` on it into `out`, as `setup` says. The output is the same
// byte for byte whatever the number of threads. A failed read ends the
// search: the formats are not closed (a count is not written), only the report writes
// "Errore di lettura del catalogo: " and the reason, and a form feed, in place of its total.
QueryRun runQuery(const Query& query, const std::string& cataloguePath, OutputStream& out, const QueryRunSetup& setup = {});

// Why `path` cannot be read as a catalogue, in the system's words where it has them.
std::string whyNotOpened(const std::string& path);
