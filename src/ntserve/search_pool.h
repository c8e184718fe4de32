// The threads the service's searches run on, made once when it starts: a request hands its
// search to one of them instead of starting a thread of its own, so that answering costs no
// thread creation (and no stack to map and unmap). With as many threads as connections, a
// search never waits for a thread: each connection has at most one search at a time. The
// thread idle the shortest time takes the next search, so that only as many threads as there
// are searches at once are ever busy, with their stacks and their memory warm.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <vector>

class SearchPool {
 public:
  // Starts up to `threads` threads of `stackBytes` each; fewer when the system gives no more
  // (then a job with no thread free waits for one; with none at all, each job gets a thread of
  // its own).
  explicit SearchPool(int threads, size_t stackBytes = 2 << 20);
  // Lets the jobs queued end, then ends the threads.
  ~SearchPool();
  SearchPool(const SearchPool&) = delete;
  SearchPool& operator=(const SearchPool&) = delete;

  // Runs `job` on a thread of the pool, as soon as one is free.
  void run(std::function<void()> job);
  int threads() const { return static_cast<int>(threads_.size()); }

 private:
  struct Worker {
    SearchPool* pool;
    pthread_t thread{};
    std::condition_variable wake;
    std::function<void()> job;  // handed over while the worker is idle
  };
  static void* loop(void* worker);

  std::mutex mutex_;
  std::vector<std::unique_ptr<Worker>> threads_;
  std::vector<Worker*> idle_;                  // the last one idled at the back
  std::deque<std::function<void()>> waiting_;  // jobs with no worker idle
  bool ending_ = false;
};
