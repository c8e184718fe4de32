#include "ntserve/sort_budget.h"

#include <malloc.h>

bool SortBudget::take(size_t bytes, size_t held) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (held + bytes > limit_) return false;  // more than the whole budget: no wait can help
  const auto deadline = std::chrono::steady_clock::now() + wait_;
  const int mine = held > 0 ? 1 : 0;
  bool waited = false;
  while (used_ + bytes > limit_) {
    // Only a search that is not waiting itself can give memory back.
    if (holders_ - mine - (waiting_ - (waited ? 1 : 0)) <= 0) break;
    if (!waited) ++waiting_, waited = true;
    if (given_.wait_until(lock, deadline) == std::cv_status::timeout) break;
  }
  if (waited) --waiting_;
  if (used_ + bytes > limit_) {
    given_.notify_all();  // the searches waiting on this one may now see that none can give
    return false;
  }
  used_ += bytes;
  if (held == 0) ++holders_;
  return true;
}

bool SortBudget::takeNow(size_t bytes, size_t held) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (used_ + bytes > limit_) return false;
  used_ += bytes;
  if (held == 0) ++holders_;
  return true;
}

void SortBudget::give(size_t bytes, size_t held) {
  // What a search gives back is free in the allocator's arenas but still the process's memory.
  // When another search waits for that room, it goes back to the system first, so that the
  // budget bounds the process, not only what the searches say they hold. (Buffers of 1 MiB or
  // more are unmapped as they are freed; the thread team's and the smaller ones stay until
  // trimmed.) Nobody waiting, the next search reuses it: a trim walks every arena and costs
  // milliseconds, which at every ordered answer took the service from 9,000 to 800 requests/s.
  bool someoneWaits;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    someoneWaits = waiting_ > 0;
  }
  if (someoneWaits && bytes >= kTrimFrom) malloc_trim(0);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    used_ -= bytes;
    if (held == 0) --holders_;
  }
  given_.notify_all();
}

size_t SortBudget::used() {
  std::lock_guard<std::mutex> lock(mutex_);
  return used_;
}
