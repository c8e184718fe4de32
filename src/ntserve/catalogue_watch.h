// The served catalogue file as it is on disk now. Every request asks for the current snapshot,
// which stats the file (identity, size, modification time) and opens it again only when one of
// them differs; every search opens and reads the file itself, as ntsearch does, so a file
// changed on disk is what the next request searches. A file that has gone away or cannot be
// read is told with its reason; the next request after it is back finds it again.
#pragma once

#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

// The file as the last request found it.
struct CatalogueSnapshot {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
};

class CatalogueWatch {
 public:
  explicit CatalogueWatch(std::string path);

  // The snapshot for the file as it is now; null with `reason` set (one line, no path) when it
  // cannot be read. Safe to call from many threads at once.
  std::shared_ptr<const CatalogueSnapshot> current(std::string& reason);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::mutex mutex_;
  std::shared_ptr<const CatalogueSnapshot> snapshot_;
};
