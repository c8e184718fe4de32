// Small answers kept while the catalogue is unchanged: the same request on the same catalogue
// gives the same bytes, so an answer the search finished before it started (at most kMaxAnswer)
// is kept and given again without searching. All of it goes when the catalogue changes, and when
// it would pass kMaxBytes.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

struct CatalogueSnapshot;

class AnswerCache {
 public:
  static constexpr size_t kMaxAnswer = 64 * 1024;
  static constexpr size_t kMaxBytes = 8 << 20;

  struct Answer {
    std::string body;
    bool gzip = false;  // the body is compressed
  };

  // The answer kept for `key` on `catalogue`, or null.
  std::shared_ptr<const Answer> find(const CatalogueSnapshot* catalogue, const std::string& key);
  // Keeps `answer` for `key` on `catalogue` (when small enough).
  void keep(const std::shared_ptr<const CatalogueSnapshot>& catalogue, std::string key, Answer answer);

 private:
  std::mutex mutex_;
  std::weak_ptr<const CatalogueSnapshot> catalogue_;  // the one the answers were found on (held by
                                                      // the requests, not here)
  std::unordered_map<std::string, std::shared_ptr<const Answer>> answers_;
  size_t bytes_ = 0;
};
