#include "ntserve/catalogue_watch.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/files.h"

namespace {

bool sameFile(const CatalogueSnapshot& s, const struct stat& st) {
  return s.device == st.st_dev && s.inode == st.st_ino && s.size == st.st_size && s.modified.tv_sec == st.st_mtim.tv_sec &&
         s.modified.tv_nsec == st.st_mtim.tv_nsec;
}

}  // namespace

CatalogueWatch::CatalogueWatch(std::string path) : path_(std::move(path)) {}

std::shared_ptr<const CatalogueSnapshot> CatalogueWatch::current(std::string& reason) {
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) {
    reason = errorText(errno);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    reason = "not a regular file";
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (snapshot_ && sameFile(*snapshot_, st)) return snapshot_;
  // A file new or changed is opened once here, so that one it cannot read is told at once; each
  // search opens it again (and surveys it) as ntsearch does.
  const int fd = openRegularFile(path_, &reason);
  if (fd < 0) return nullptr;
  ::close(fd);
  auto fresh = std::make_shared<CatalogueSnapshot>();
  fresh->path = path_;
  fresh->device = st.st_dev;
  fresh->inode = st.st_ino;
  fresh->size = st.st_size;
  fresh->modified = st.st_mtim;
  snapshot_ = std::move(fresh);
  return snapshot_;
}
