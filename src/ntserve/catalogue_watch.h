// The served catalogue file, surveyed again whenever it changes on disk: every request asks for
// the current snapshot, which stats the file (size, modification time, identity) and repeats the
// start-up survey only when one of them differs. A file that has gone away is told with its
// reason; the next request after it is back finds it again.
#pragma once

#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

#include "catalogue/survey.h"

// What a search needs to read the file as ntsearch reads it: the path and the survey's findings
// (line mode, encoding, header lines, the span of years).
struct CatalogueSnapshot {
  std::string path;
  CatalogueSurvey survey;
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
