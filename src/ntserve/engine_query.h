// The query engine of src/query/ behind the service's QueryMethod: its one table of parameters
// and its one search, which ntsearch runs too.
#pragma once

#include <atomic>

#include "ntserve/query_method.h"

class EngineQuery final : public QueryMethod {
 public:
  EngineQuery();
  const std::vector<QueryParameterInfo>& parameters() const override { return parameters_; }
  std::unique_ptr<PreparedSearch> prepare(const QueryArguments& arguments, bool countOnly, std::string& error) const override;

 private:
  std::vector<QueryParameterInfo> parameters_;
  mutable std::atomic<int> running_{0};  // searches running now
};
