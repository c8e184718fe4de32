#include "ntserve/engine_query.h"

#include <algorithm>
#include <atomic>
#include <span>

#include "ntserve/response_stream.h"
#include "query/output_formats.h"
#include "query/parallel_scan.h"
#include "query/query_engine.h"
#include "query/query_parameters.h"
#include "query/query_parser.h"
#include "sys/block_output.h"
#include "sys/files.h"
#include "text/cp437.h"

namespace {

// The engine's output stream onto the response being sent.
class ResponseOutput final : public OutputStream {
 public:
  explicit ResponseOutput(SearchOutput& out) : out_(out) {}
  bool write(std::string_view bytes) override { return out_.write(bytes); }

 private:
  SearchOutput& out_;
};

// Below this, a catalogue is read faster by one thread than by a team.
constexpr off_t kSmallCatalogue = 8 << 20;

class EngineSearch final : public PreparedSearch {
 public:
  EngineSearch(Query query, std::atomic<int>& running, MemoryIndexStore& blockIndex, SortBudget* sortMemory)
      : query_(std::move(query)), running_(running), blockIndex_(blockIndex), sortMemory_(sortMemory) {}

  SearchOutcome run(const CatalogueSnapshot& catalogue, SearchOutput& out) const override {
    ResponseOutput stream(out);
    // The processors are shared among the searches running at once: a search alone on a large
    // catalogue takes them all, as ntsearch does; under many clients each reads on its own.
    const int others = running_.fetch_add(1);
    struct Leaving {
      std::atomic<int>& running;
      ~Leaving() { running.fetch_sub(1); }  // also when the search runs out of memory
    } leaving{running_};
    QueryRunSetup setup;
    setup.threads = catalogue.size < kSmallCatalogue ? 1 : std::max(1, availableProcessors() / (others + 1));
    setup.blockIndex = &blockIndex_;
    setup.sortMemory = sortMemory_;
    setup.outputBytes = ResponseStream::kHeldBytes;
    // A catalogue held in memory is read from there: no file opened, no read.
    if (catalogue.bytes) setup.open = [&catalogue](const std::string&) { return openHeld(catalogue); };
    const QueryRun run = runQuery(query_, catalogue.path, stream, setup);
    SearchOutcome outcome;
    outcome.events = run.written;
    if (run.status == QueryRun::Status::CannotOpen) {
      outcome.ok = false;
      outcome.reason = run.reason;
    } else if (run.status == QueryRun::Status::TooLarge) {
      outcome.ok = false;
      outcome.tooLarge = true;
      outcome.reason = "the events to order need more than the sort memory";
    } else if (run.status == QueryRun::Status::ReadFailed) {
      outcome.ok = false;
      outcome.reason = "read error: " + errorText(run.errorNumber);
    }
    // A failed write is a client that has gone: the answer is abandoned, nothing to tell.
    return outcome;
  }

  std::string contentType() const override { return std::string(outputFormat(query_.format).mediaType); }

 private:
  Query query_;
  std::atomic<int>& running_;
  MemoryIndexStore& blockIndex_;
  SortBudget* sortMemory_;
};

std::vector<std::string> allowedValues(ValueKind kind) {
  switch (kind) {
    case ValueKind::Boolean:
      return {"true", "false"};
    case ValueKind::OrderBy:
      return {"time", "time-asc", "magnitude", "magnitude-asc"};
    case ValueKind::Format: {
      std::vector<std::string> names;
      for (const OutputFormatRow* f : serviceFormats()) names.emplace_back(f->serviceName);
      return names;
    }
    default:
      return {};
  }
}

// The table's help is written for ntsearch, whose options it names as --NAME; the service
// takes NAME=VALUE.
std::string asServiceText(std::string_view help) {
  std::string text;
  for (size_t i = 0; i < help.size(); ++i) {
    if (help.substr(i, 2) == "--" && i + 2 < help.size() && help[i + 2] >= 'a' && help[i + 2] <= 'z') {
      ++i;
      continue;
    }
    text += help[i];
  }
  return text;
}

}  // namespace

EngineQuery::EngineQuery() {
  for (const QueryParameter& p : queryParameters()) {
    if (!p.service) continue;
    QueryParameterInfo info;
    info.name = std::string(p.name);
    if (!p.shortForm.empty()) info.aliases.emplace_back(p.shortForm);
    info.type = std::string(p.schemaType);
    info.help = p.kind == ValueKind::Format ? "the answer's form: " + serviceFormatSummary() : asServiceText(p.help);
    info.options = allowedValues(p.kind);
    if (p.kind == ValueKind::Format) info.defaultValue = info.options.front();
    if (p.kind == ValueKind::Boolean) info.defaultValue = "true";
    if (p.kind == ValueKind::OrderBy) info.defaultValue = "time";
    parameters_.push_back(std::move(info));
  }
}

std::unique_ptr<PreparedSearch> EngineQuery::prepare(const QueryArguments& arguments, bool countOnly, std::string& error) const {
  QueryParser parser;
  for (const auto& [name, value] : arguments) {
    const QueryParameter* p = findQueryParameter(name);
    if (!p || !p->service) {
      error = "Unknown parameter " + quoted(name) + " (application.wadl lists the parameters).";
      return nullptr;
    }
    // The service's names of the formats are not always ntsearch's (xml is quakeml).
    const OutputFormatRow* format = p->kind == ValueKind::Format ? findServiceFormat(value) : nullptr;
    const std::string_view values[] = {format ? format->name : std::string_view(value)};
    if (std::string problem = parser.add(*p, name, values); !problem.empty()) {
      error = problem;
      return nullptr;
    }
  }
  if (countOnly) {
    const std::string_view count[] = {"count"};
    if (std::string problem = parser.add(*findQueryParameter("format"), "format", count); !problem.empty()) {
      error = problem;
      return nullptr;
    }
  }
  QueryParser::Result result = parser.finish();
  if (!result.query) {
    error = result.error;
    return nullptr;
  }
  // The service's default order is the standard's: newest first.
  const bool ordered = std::any_of(arguments.begin(), arguments.end(), [](const auto& a) { return a.first == "orderby"; });
  if (!ordered) result.query->orderBy = OrderBy::Time;
  return std::make_unique<EngineSearch>(std::move(*result.query), running_, blockIndex_, sortMemory_.get());
}

void EngineQuery::limitSortMemory(size_t bytes, std::chrono::steady_clock::duration wait) const {
  sortMemory_ = bytes > 0 ? std::make_unique<SortBudget>(bytes, wait) : nullptr;
}

std::unique_ptr<PreparedSearch> EngineQuery::prepareStats(const QueryArguments& arguments, std::string& error) const {
  QueryParser parser;
  const auto add = [&](const QueryParameter& p, std::string_view name, std::span<const std::string_view> values) {
    error = parser.add(p, name, values);
    return error.empty();
  };
  for (const auto& [name, value] : arguments) {
    const QueryParameter* p = findQueryParameter(name);
    const bool taken = p && p->kind != ValueKind::Format && p->kind != ValueKind::Statistics &&
                       (p->service || statisticsOnly(p->kind) || p->kind == ValueKind::Declustering);
    if (!taken) {
      error = "Unknown parameter " + quoted(name) +
              " (the stats method takes the query method's criteria and the statistics' options).";
      return nullptr;
    }
    if (p->values == 0) {
      // A flag of the statistics: true or false.
      if (value != "true" && value != "false") {
        error = name + ": " + quoted(value) + " is not true or false";
        return nullptr;
      }
      if (value == "true" && !add(*p, name, {})) return nullptr;
      continue;
    }
    const std::string_view values[] = {value};
    if (!add(*p, name, values)) return nullptr;
  }
  const std::string_view json[] = {"json"};
  if (!add(*findQueryParameter("stats"), "stats", {}) || !add(*findQueryParameter("format"), "format", json)) return nullptr;
  QueryParser::Result result = parser.finish();
  if (!result.query) {
    error = result.error;
    return nullptr;
  }
  return std::make_unique<EngineSearch>(std::move(*result.query), running_, blockIndex_, sortMemory_.get());
}
