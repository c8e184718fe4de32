#include "ntsearch/index_cache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "sys/files.h"

namespace {

// The largest cache read: about 1 MB per 900 MB of catalogue.
constexpr size_t kLargestCache = 256u << 20;

// FNV-1a of the catalogue's absolute path: its cache's name.
std::string cacheName(const std::string& cataloguePath) {
  char resolved[PATH_MAX];
  const std::string path = ::realpath(cataloguePath.c_str(), resolved) ? std::string(resolved) : cataloguePath;
  uint64_t h = 0xCBF29CE484222325ull;
  for (const char c : path) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
  char name[40];
  std::snprintf(name, sizeof name, "blocks-%016llx.idx", static_cast<unsigned long long>(h));
  return name;
}

int64_t nanoseconds(int64_t seconds, int64_t ns) { return seconds * 1000000000 + ns; }

// Makes `path` and the folders above it that are missing, for the user alone.
bool makeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

}  // namespace

std::string defaultIndexFolder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/ntquery";
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return std::string(home) + "/.cache/ntquery";
  return {};
}

FileIndexStore::FileIndexStore(std::string folder, const std::string& cataloguePath, std::function<void(const std::string&)> tell,
                               std::optional<int64_t> granularityNs)
    : folder_(std::move(folder)), tell_(std::move(tell)), granularityNs_(granularityNs) {
  if (!folder_.empty()) path_ = folder_ + "/" + cacheName(cataloguePath);
}

std::shared_ptr<const BlockIndex> FileIndexStore::find(const FileIdentity& identity) {
  if (path_.empty()) return nullptr;
  const int fd = openRegularFile(path_);
  if (fd < 0) {
    tell_("block statistics: no cache " + path_);
    return nullptr;
  }
  // Read once into memory whose pages are made at once (not one fault a page), where the blocks
  // are then used as they stand.
  struct stat own {};
  void* memory = MAP_FAILED;
  size_t size = 0;
  if (::fstat(fd, &own) == 0 && own.st_size > 0 && static_cast<uint64_t>(own.st_size) <= kLargestCache) {
    size = static_cast<size_t>(own.st_size);
    memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  }
  const bool read = memory != MAP_FAILED && readAll(fd, static_cast<char*>(memory), size) == 0;
  ::close(fd);
  if (!read) {
    if (memory != MAP_FAILED) ::munmap(memory, size);
    tell_("block statistics: cannot read " + path_);
    return nullptr;
  }
  const std::shared_ptr<const void> kept(memory, [size](const void* p) { ::munmap(const_cast<void*>(p), size); });
  std::optional<BlockIndex> index = parseBlockIndex(std::string_view(static_cast<const char*>(memory), size), kept);
  if (!index) {
    tell_("block statistics: " + path_ + " is damaged or of another version: made again");
    return nullptr;
  }
  if (!(index->identity == identity)) {
    tell_("block statistics: the catalogue changed since " + path_ + " was written: made again");
    return nullptr;
  }
  // A catalogue changed within a tick of the clock before the cache was written may have
  // changed again since, in the same tick, with the same times.
  const bool fine = identity.modifiedNanoseconds != 0 || identity.changedNanoseconds != 0 || own.st_mtim.tv_nsec != 0;
  const int64_t granularity = granularityNs_ ? *granularityNs_ : fine ? 50000000 : 2000000000;
  const int64_t written = nanoseconds(own.st_mtim.tv_sec, own.st_mtim.tv_nsec);
  const int64_t changed = std::max(nanoseconds(identity.modifiedSeconds, identity.modifiedNanoseconds),
                                   nanoseconds(identity.changedSeconds, identity.changedNanoseconds));
  if (written - changed <= granularity) {
    tell_("block statistics: the catalogue changed too shortly before " + path_ + " was written: made again");
    return nullptr;
  }
  tell_("block statistics from " + path_);
  return std::make_shared<const BlockIndex>(std::move(*index));
}

bool FileIndexStore::wants(const FileIdentity&) {
  if (!writable_) {
    writable_ = !folder_.empty() && makeFolders(folder_) && ::access(folder_.c_str(), W_OK | X_OK) == 0;
    if (!*writable_) tell_("block statistics: no cache: the folder \"" + folder_ + "\" cannot be written");
  }
  return *writable_;
}

void FileIndexStore::keep(std::shared_ptr<const BlockIndex> index) {
  if (!wants(index->identity)) return;
  const std::string bytes = serializeBlockIndex(*index);
  // Written whole under another name, then renamed: a reader sees the old cache or the new one.
  std::string temporary = path_ + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    tell_("block statistics: cannot write in \"" + folder_ + "\": " + errorText(errno));
    return;
  }
  const int error = writeAll(fd, bytes);
  if (::close(fd) != 0 || error != 0 || ::rename(temporary.c_str(), path_.c_str()) != 0) {
    tell_("block statistics: cannot write " + path_);
    ::unlink(temporary.c_str());
    return;
  }
  tell_("block statistics written to " + path_);
}
