/*
 * Finds and stores answers under one mutex; a single weak reference names the catalogue that the
 * entries belong to.
 */
#include "ntserve/answer_cache.h"

std::shared_ptr<const AnswerCache::Answer> AnswerCache::find(const CatalogueSnapshot* catalogue, const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (catalogue != catalogue_.lock().get()) return nullptr;
  const auto found = answers_.find(key);
  return found == answers_.end() ? nullptr : found->second;
}

void AnswerCache::keep(const std::shared_ptr<const CatalogueSnapshot>& catalogue, std::string key, Answer answer) {
  const size_t size = key.size() + answer.body.size();
  if (answer.body.size() > kMaxAnswer) return;
  auto kept = std::make_shared<const Answer>(std::move(answer));
  std::lock_guard<std::mutex> lock(mutex_);
  if (catalogue != catalogue_.lock() || bytes_ + size > kMaxBytes) {
    answers_.clear();
    bytes_ = 0;
    catalogue_ = catalogue;
  }
  // When two requests have run the same search at once, the first answer stays, and bytes_ grows
  // only if an entry was really added.
  if (answers_.emplace(std::move(key), std::move(kept)).second) bytes_ += size;
}
