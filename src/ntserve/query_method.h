// What the query and count methods ask of the search engine: its table of parameters (for
// checking names and for application.wadl), the check of one request's parameters, and a run
// that streams the answer. The service never reads a parameter's value itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ntserve/catalogue_watch.h"

// A request's parameters as sent, decoded, in order: (name, value).
using QueryArguments = std::vector<std::pair<std::string, std::string>>;

// Where a run writes its answer: the response being sent. False once the client has gone or the
// answer can no longer be written; the run then stops.
class SearchOutput {
 public:
  virtual ~SearchOutput() = default;
  virtual bool write(std::string_view bytes) = 0;
};

struct SearchOutcome {
  bool ok = true;         // false: the catalogue could not be read to its end
  int64_t events = 0;     // the events written (for a count: the events found)
  std::string reason;     // when not ok, one line
  bool tooLarge = false;  // not ok because the events to order need more than the sort memory
};

// One checked request, ready to run (any number of times, from any thread).
class PreparedSearch {
 public:
  virtual ~PreparedSearch() = default;
  // Streams the answer into `out`. Writes nothing before the first event or the end of the
  // search, so that an empty answer can still become 204.
  virtual SearchOutcome run(const CatalogueSnapshot& catalogue, SearchOutput& out) const = 0;
  // The answer's media type ("application/xml", "text/plain; charset=UTF-8" ...).
  virtual std::string contentType() const = 0;
};

struct QueryParameterInfo {
  std::string name;                  // the long name (starttime)
  std::vector<std::string> aliases;  // the short forms (start)
  std::string type;                  // an XML Schema type for application.wadl (xs:double ...)
  std::string help;                  // one sentence
  std::vector<std::string> options;  // the values allowed, when they are a short list
  std::string defaultValue;          // empty when there is none
};

class QueryMethod {
 public:
  virtual ~QueryMethod() = default;
  // Every parameter the query method takes (nodata is the service's own, not listed here).
  virtual const std::vector<QueryParameterInfo>& parameters() const = 0;
  // Checks `arguments`; for `countOnly`, the answer is the number of events as plain text. Null
  // with `error` set (one line naming the parameter and the value) when they are wrong.
  virtual std::unique_ptr<PreparedSearch> prepare(const QueryArguments& arguments, bool countOnly, std::string& error) const = 0;
  // The statistics of the events the criteria in `arguments` find (the query's criteria, the
  // statistics' options and mark-clusters), answered as one JSON object. Null with `error` set
  // when they are wrong, or when this method has no statistics.
  virtual std::unique_ptr<PreparedSearch> prepareStats(const QueryArguments&, std::string& error) const {
    error = "This service has no statistics.";
    return nullptr;
  }
  // The memory all searches at once may keep to order their events (0: no bound); a search
  // that would pass it waits for room for at most `wait`, else ends as tooLarge.
  virtual void limitSortMemory(size_t /*bytes*/, std::chrono::steady_clock::duration /*wait*/) const {}
};
