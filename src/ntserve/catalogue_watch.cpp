#include "ntserve/catalogue_watch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "catalogue/catalogue_file.h"
#include "sys/files.h"

namespace {

class HeldSource final : public ByteSource {
 public:
  HeldSource(std::shared_ptr<const std::string> bytes, const FileIdentity& identity)
      : bytes_(std::move(bytes)), identity_(identity) {}
  ReadResult read(char* buffer, size_t size) override {
    const ReadResult r = readAt(buffer, size, at_);
    at_ += r.size;
    return r;
  }
  std::optional<uint64_t> size() override { return bytes_->size(); }
  ReadResult readAt(char* buffer, size_t size, uint64_t offset) override {
    if (offset >= bytes_->size()) return {0, 0};
    const size_t n = std::min<uint64_t>(size, bytes_->size() - offset);
    std::memcpy(buffer, bytes_->data() + offset, n);
    return {n, 0};
  }
  // The file's as it was read, so that its block statistics are found and kept as a file's.
  std::optional<FileIdentity> identity() const override { return identity_; }

 private:
  std::shared_ptr<const std::string> bytes_;
  FileIdentity identity_;
  uint64_t at_ = 0;
};

// The whole of `fd`, which `st` describes, or null when it cannot be read whole or changed
// meanwhile (the searches then read the file themselves).
std::shared_ptr<const std::string> readWhole(int fd, const struct stat& st) {
  auto bytes = std::make_shared<std::string>();
  try {
    bytes->resize(static_cast<size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  size_t got = 0;
  while (got < bytes->size()) {
    const ssize_t n = ::pread(fd, bytes->data() + got, bytes->size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return nullptr;
    got += static_cast<size_t>(n);
  }
  struct stat after {};
  if (::fstat(fd, &after) != 0 || after.st_size != st.st_size || after.st_mtim.tv_sec != st.st_mtim.tv_sec ||
      after.st_mtim.tv_nsec != st.st_mtim.tv_nsec || after.st_ctim.tv_sec != st.st_ctim.tv_sec ||
      after.st_ctim.tv_nsec != st.st_ctim.tv_nsec || after.st_ino != st.st_ino || after.st_dev != st.st_dev)
    return nullptr;
  return bytes;
}

bool sameFile(const CatalogueSnapshot& s, const struct stat& st) {
  // The change time too: a file rewritten in place with its modification time put back.
  return s.device == st.st_dev && s.inode == st.st_ino && s.size == st.st_size && s.modified.tv_sec == st.st_mtim.tv_sec &&
         s.modified.tv_nsec == st.st_mtim.tv_nsec && s.changed.tv_sec == st.st_ctim.tv_sec &&
         s.changed.tv_nsec == st.st_ctim.tv_nsec;
}

CatalogueSnapshot stamp(const struct stat& st) {
  CatalogueSnapshot s;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = st.st_size;
  s.modified = st.st_mtim;
  s.changed = st.st_ctim;
  return s;
}

}  // namespace

std::unique_ptr<ByteSource> openHeld(const CatalogueSnapshot& snapshot) {
  if (!snapshot.bytes) return nullptr;
  FileIdentity identity;
  identity.device = snapshot.device;
  identity.inode = snapshot.inode;
  identity.size = static_cast<uint64_t>(snapshot.size);
  identity.modifiedSeconds = snapshot.modified.tv_sec;
  identity.modifiedNanoseconds = snapshot.modified.tv_nsec;
  identity.changedSeconds = snapshot.changed.tv_sec;
  identity.changedNanoseconds = snapshot.changed.tv_nsec;
  return std::make_unique<HeldSource>(snapshot.bytes, identity);
}

CatalogueWatch::CatalogueWatch(std::string path, size_t heldBytes) : path_(std::move(path)), heldBytes_(heldBytes) {}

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
  // A file new or changed is opened once here, so that one it cannot read is told at once, and
  // read whole when it is small enough to hold; a larger one each search opens again (and
  // surveys) as ntsearch does.
  const int fd = openRegularFile(path_, &reason);
  if (fd < 0) return nullptr;
  struct stat opened {};
  std::shared_ptr<const std::string> bytes;
  if (::fstat(fd, &opened) == 0 && sameFile(stamp(st), opened) && static_cast<uint64_t>(st.st_size) <= heldBytes_)
    bytes = readWhole(fd, opened);
  ::close(fd);
  auto fresh = std::make_shared<CatalogueSnapshot>();
  fresh->bytes = std::move(bytes);
  fresh->path = path_;
  fresh->device = st.st_dev;
  fresh->inode = st.st_ino;
  fresh->size = st.st_size;
  fresh->modified = st.st_mtim;
  fresh->changed = st.st_ctim;
  snapshot_ = std::move(fresh);
  return snapshot_;
}
