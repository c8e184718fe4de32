// ntsearch's block statistics between runs: one cache file per catalogue under the user's cache
// folder ($XDG_CACHE_HOME/ntquery, else ~/.cache/ntquery), never beside the catalogue.
//
// A cache is trusted only while the catalogue's device, inode, size, modification time and
// change time (to the nanosecond) are those it was made from, and only when the catalogue had
// not changed within the timestamps' granularity of the cache's own writing: a file written in
// the same tick of the clock as the cache could change again without a new time. A cache that
// is missing, stale, unreadable, damaged (its checksum) or of another version is passed over and
// made again by the next search that reads the whole file; a folder that cannot be written
// means no cache. None of it changes an answer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "query/block_stats.h"

// The cache folder from the environment: $XDG_CACHE_HOME/ntquery when that is an absolute
// path, else $HOME/.cache/ntquery; empty when neither is set.
std::string defaultIndexFolder();

class FileIndexStore final : public BlockIndexStore {
 public:
  // The cache of the catalogue at `cataloguePath` in `folder`; `tell` gets one line (without
  // its end) for each thing worth saying under --verbose. `granularityNs`: how close in time to
  // the cache's writing a change of the catalogue makes it untrusted; empty for the usual (50 ms
  // where the file system keeps nanoseconds, else 2 s).
  FileIndexStore(std::string folder, const std::string& cataloguePath, std::function<void(const std::string&)> tell,
                 std::optional<int64_t> granularityNs = std::nullopt);

  std::shared_ptr<const BlockIndex> find(const FileIdentity& identity) override;
  bool wants(const FileIdentity& identity) override;
  void keep(std::shared_ptr<const BlockIndex> index) override;

  // The cache file's path.
  const std::string& path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
  std::function<void(const std::string&)> tell_;
  std::optional<int64_t> granularityNs_;
  std::optional<bool> writable_;
};
