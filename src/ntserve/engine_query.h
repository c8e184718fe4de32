// The query engine of src/query/ behind the service's QueryMethod: its one table of parameters
// and its one search, which ntsearch runs too.
#pragma once

#include <atomic>
#include <memory>

#include "ntserve/query_method.h"
#include "ntserve/sort_budget.h"
#include "query/block_stats.h"

class EngineQuery final : public QueryMethod {
 public:
  EngineQuery();
  const std::vector<QueryParameterInfo>& parameters() const override { return parameters_; }
  std::unique_ptr<PreparedSearch> prepare(const QueryArguments& arguments, bool countOnly, std::string& error) const override;
  std::unique_ptr<PreparedSearch> prepareStats(const QueryArguments& arguments, std::string& error) const override;
  void limitSortMemory(size_t bytes, std::chrono::steady_clock::duration wait) const override;

  // The served catalogue's block statistics, held in memory: gathered by the first search that
  // reads a new or changed file whole, used by every search of that file after it.
  MemoryIndexStore& blockIndex() const { return blockIndex_; }

 private:
  std::vector<QueryParameterInfo> parameters_;
  mutable std::atomic<int> running_{0};  // searches running now
  mutable MemoryIndexStore blockIndex_;
  mutable std::unique_ptr<SortBudget> sortMemory_;  // null: no bound; set before serving
};
