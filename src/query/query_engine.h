// Running a Query on a catalogue file: one pass over the file, each event tested by every
// criterion, the events found ordered and windowed (offset, limit) and written in the query's
// format into an OutputStream, in blocks. Both ntsearch and ntserve run their searches here.
//
// Nothing at all is written before the first event found or the end of the search, so that a
// caller can still choose what to answer for an empty result (a server's 204) after the run.
// Memory: without --orderby nothing is kept, and a limit stops the reading once it has its
// events; with an order, each event found is kept as its sort key, its place and its line, about
// 32 bytes beside the line's own (134 bytes for a standard line); with a limit too, only the
// best offset + limit - 1 events are kept at any time.
#pragma once

#include <cstdint>
#include <string>

#include "sys/block_output.h"
#include "query/query.h"

struct QueryRun {
  enum class Status {
    Done,
    CannotOpen,    // the catalogue cannot be read: `reason`; nothing was written
    OutputFailed,  // a write failed: `errorNumber` (EPIPE when the reader went away)
  };
  Status status = Status::Done;
  int64_t written = 0;  // events written
  int64_t leftOut = 0;  // events found but left out by the format (no coordinates)
  std::string reason;
  int errorNumber = 0;
};

// Surveys the catalogue at `cataloguePath` (line ends, encoding, header lines, span of years),
// then runs `query` on it into `out`.
QueryRun runQuery(const Query& query, const std::string& cataloguePath, OutputStream& out);

// Why `path` cannot be read as a catalogue, in the system's words where it has them.
std::string whyNotOpened(const std::string& path);
