/*
 * Hands jobs to long-lived POSIX threads under one mutex. run() puts a job into an idle worker's
 * own slot and wakes that worker alone, or queues it when none is idle. A worker that finishes a
 * job looks at the queue before it goes idle, so jobs wait only while no worker is idle. The jobs
 * themselves run with the mutex released.
 */
#include "ntserve/search_pool.h"

#include <thread>

SearchPool::SearchPool(int threads, size_t stackBytes) {
  pthread_attr_t attributes;
  const bool sized = pthread_attr_init(&attributes) == 0 && pthread_attr_setstacksize(&attributes, stackBytes) == 0;
  // Held until threads_ is complete: a new worker blocks on this mutex in loop() before it touches
  // the shared state.
  std::lock_guard<std::mutex> lock(mutex_);
  for (int k = 0; k < threads; ++k) {
    auto worker = std::make_unique<Worker>();
    worker->pool = this;
    if (pthread_create(&worker->thread, sized ? &attributes : nullptr, &SearchPool::loop, worker.get()) != 0) break;
    threads_.push_back(std::move(worker));
  }
  pthread_attr_destroy(&attributes);
}

SearchPool::~SearchPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
    for (const auto& worker : threads_) worker->wake.notify_one();
  }
  for (const auto& worker : threads_) pthread_join(worker->thread, nullptr);
}

void SearchPool::run(std::function<void()> job) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (threads_.empty()) {
    lock.unlock();
    std::thread(std::move(job)).detach();
    return;
  }
  if (idle_.empty()) {
    waiting_.push_back(std::move(job));
    return;
  }
  Worker* worker = idle_.back();
  idle_.pop_back();
  worker->job = std::move(job);
  worker->wake.notify_one();
}

void* SearchPool::loop(void* self) {
  auto* worker = static_cast<Worker*>(self);
  SearchPool* pool = worker->pool;
  std::unique_lock<std::mutex> lock(pool->mutex_);
  for (;;) {
    if (!worker->job && !pool->waiting_.empty()) {
      worker->job = std::move(pool->waiting_.front());
      pool->waiting_.pop_front();
    }
    if (!worker->job) {
      // Reached only with the queue empty, so the destructor's joins wait for the queued jobs too.
      if (pool->ending_) return nullptr;
      pool->idle_.push_back(worker);
      worker->wake.wait(lock, [worker, pool] { return worker->job || pool->ending_; });
      if (!worker->job) {
        // Ending: this worker is no longer idle to be handed anything.
        std::erase(pool->idle_, worker);
        continue;
      }
    }
    std::function<void()> job = std::move(worker->job);
    // A moved-from std::function may still hold something, and the tests above need an empty slot.
    worker->job = nullptr;
    lock.unlock();
    job();
    job = nullptr;  // what it held goes before the next wait
    lock.lock();
  }
}
