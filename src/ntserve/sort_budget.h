// The memory the service's searches may keep to order their events, shared by every request
// running at once (--sort-memory). A search that would pass it waits while another search that
// holds some may still give it back (for at most `wait`), and is refused when none can: the
// request then gets 413 and a reason. Nothing waits for a search that is itself waiting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "query/query_engine.h"

class SortBudget final : public MemoryBudget {
 public:
  SortBudget(size_t limit, std::chrono::steady_clock::duration wait) : limit_(limit), wait_(wait) {}

  bool take(size_t bytes, size_t held) override;
  bool takeNow(size_t bytes, size_t held) override;
  void give(size_t bytes, size_t held) override;

  size_t limit() const override { return limit_; }
  size_t used();

 private:
  static constexpr size_t kTrimFrom = 1 << 20;  // what is given back at once that is worth a trim
  const size_t limit_;
  const std::chrono::steady_clock::duration wait_;
  std::mutex mutex_;
  std::condition_variable given_;
  size_t used_ = 0;
  int holders_ = 0;  // searches holding some now
  int waiting_ = 0;  // of them, those waiting for more
};
