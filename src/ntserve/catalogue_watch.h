// The served catalogue file as it is on disk now. Every request asks for the current snapshot,
// which stats the file (identity, size, modification and change time) and reads it again only when one of
// them differs, so a file changed on disk is what the next request searches. A catalogue of at
// most kHeldBytes is held in memory while it is unchanged, and its searches read that copy
// without a system call; a larger one is opened and read by each search, as ntsearch does. A
// file that has gone away or cannot be read is told with its reason; the next request after it
// is back finds it again.
#pragma once

#include <cstddef>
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
  timespec changed{};  // the inode's change time
  // The whole file as it was read, when it is held in memory; else null.
  std::shared_ptr<const std::string> bytes;
};

class ByteSource;
// A source over the snapshot's bytes in memory (with reads at an offset), or null when the
// snapshot holds none.
std::unique_ptr<ByteSource> openHeld(const CatalogueSnapshot& snapshot);

class CatalogueWatch {
 public:
  static constexpr size_t kHeldBytes = 64 << 20;

  // `heldBytes`: the largest catalogue held in memory (0: none is).
  explicit CatalogueWatch(std::string path, size_t heldBytes = kHeldBytes);

  // The snapshot for the file as it is now; null with `reason` set (one line, no path) when it
  // cannot be read. Safe to call from many threads at once.
  std::shared_ptr<const CatalogueSnapshot> current(std::string& reason);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  size_t heldBytes_;
  std::mutex mutex_;
  std::shared_ptr<const CatalogueSnapshot> snapshot_;
};
