#include "ntimport/output_file.h"

#include "sys/files.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kMaxLinks = 40;  // as the system itself follows at most

// The signals that end a program and can be caught. SIGXFSZ is not among them: the program
// ignores it, so that a file past the size limit is a write error like any other.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGPIPE, SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};

// The temporary file being written, for the signal handler. Set and cleared with the ending
// signals blocked, so that a handler never sees a name whose file is not (or no longer) ours.
std::atomic<const char*> gTemporary{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

extern "C" void removeTemporaryAndEnd(int signalNumber) {
  const int savedErrno = errno;
  if (const char* name = gTemporary.load()) ::unlink(name);
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(signalNumber, &byDefault, nullptr);
  ::raise(signalNumber);  // delivered, by default, once the handler returns
  errno = savedErrno;
}

// Blocks the ending signals for its lifetime.
class EndingSignalsBlocked {
 public:
  EndingSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kEndingSignals) sigaddset(&set, s);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~EndingSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
  EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where `path` leads through its symbolic links: the first name on the way that is not a link
// (it may not exist yet, as behind a dangling link). 0 or the errno.
int followLinks(const std::string& path, std::string& target) {
  std::string at = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT) return errno;
      target = at;
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) {
      target = at;
      return 0;
    }
    std::vector<char> link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n;
    while ((n = ::readlink(at.c_str(), link.data(), link.size())) >= 0 && static_cast<size_t>(n) == link.size())
      link.resize(link.size() * 2);  // the link changed under us: read it again, larger
    if (n < 0) return errno;
    if (n == 0) return ENOENT;
    const std::string to(link.data(), static_cast<size_t>(n));
    at = to[0] == '/' ? to : folderOf(at) + "/" + to;
  }
  return ELOOP;
}

void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // the rename made durable where the system can; a failure here loses nothing
  ::close(fd);
}

}  // namespace

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::fail(std::string& error, int code) {
  abandon();
  error = "write error: " + path_ + ": " + errorText(code);
  return false;
}

void OutputFile::abandon() {
  out_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (temporary_.empty()) return;
  EndingSignalsBlocked blocked;
  ::unlink(temporary_.c_str());
  const char* ours = temporary_.c_str();
  gTemporary.compare_exchange_strong(ours, nullptr);
  temporary_.clear();
}

bool OutputFile::open(const std::string& path, std::string& error) {
  abandon();
  path_ = path;
  // What the name leads to, as the system follows it: a device, a pipe or a terminal is written
  // directly, whatever the links on the way ("/dev/stdout" ends at a descriptor's link, which
  // names no file to follow by hand).
  struct stat existing {};
  bool exists = ::stat(path.c_str(), &existing) == 0;
  if (!exists || S_ISREG(existing.st_mode)) {
    if (const int code = followLinks(path, target_); code != 0) return fail(error, code);
    exists = ::stat(target_.c_str(), &existing) == 0;
  }
  if (exists && S_ISDIR(existing.st_mode)) return fail(error, EISDIR);
  if (exists && !S_ISREG(existing.st_mode)) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) return fail(error, errno);
    out_ = std::make_unique<BlockOutput>(fd_);
    return true;
  }

  const std::string pattern = folderOf(target_) + "/." + baseNameOf(target_) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  {
    EndingSignalsBlocked blocked;
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) return fail(error, errno);
    temporary_ = name.data();
    const char* none = nullptr;
    gTemporary.compare_exchange_strong(none, temporary_.c_str());
  }

  // mkstemp makes the file private: give it the permissions of the file it replaces, or those a
  // newly created file would have.
  mode_t mode;
  if (exists) {
    mode = existing.st_mode & 07777;
    // The owner and group too, where the system lets us; a set-user or set-group bit only with them.
    if (::fchown(fd_, existing.st_uid, existing.st_gid) != 0) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd_, mode) != 0) return fail(error, errno);
  out_ = std::make_unique<BlockOutput>(fd_);
  return true;
}

bool OutputFile::commit(std::string& error) {
  if (fd_ < 0 || !out_) return fail(error, EBADF);
  if (!out_->flush()) return fail(error, out_->errorNumber());
  out_.reset();
  if (!temporary_.empty() && ::fsync(fd_) != 0) return fail(error, errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail(error, errno);
  if (temporary_.empty()) return true;

  EndingSignalsBlocked blocked;
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) return fail(error, errno);
  const char* ours = temporary_.c_str();
  gTemporary.compare_exchange_strong(ours, nullptr);
  temporary_.clear();
  syncFolder(folderOf(target_));
  return true;
}

void removeTemporaryOnSignals() {
  for (const int s : kEndingSignals) {
    struct sigaction old {};
    if (::sigaction(s, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction handler {};
    handler.sa_handler = removeTemporaryAndEnd;
    sigemptyset(&handler.sa_mask);
    for (const int other : kEndingSignals) sigaddset(&handler.sa_mask, other);
    handler.sa_flags = SA_RESTART;
    ::sigaction(s, &handler, nullptr);
  }
}
