#include "ntserve/engine_query.h"

// Until the engine is wired in, every search is refused.
EngineQuery::EngineQuery() {}

std::unique_ptr<PreparedSearch> EngineQuery::prepare(const QueryArguments&, bool, std::string& error) const {
  error = "the search engine is not wired in yet";
  return nullptr;
}
