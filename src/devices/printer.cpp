#include "devices/printer.h"

#include "sys/files.h"

#include "text/control_codes.h"
#include "text/cp437.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr size_t kBufferLimit = 64 * 1024;
constexpr char kFormFeed = static_cast<char>(control::FormFeed);
constexpr int kLockRetryMs = 100;   // how often a printout waiting for the lock tries again
constexpr int kFinishWaitMs = 500;  // how long an interrupted printout waits for its last bytes
constexpr size_t kMaxRest = 512;    // the longest rest of a line kept to complete it
// Why a FIFO that no program reads cannot be printed to.
constexpr std::string_view kNoReader = "\x8A una pipe che nessun programma legge";

bool lineEnd(char c) { return c == '\n' || c == kFormFeed; }

// The printout in progress as the handlers of the ending signals see it: the device, the last
// byte of this printout it took (0 when none yet), and the bytes that complete a line it holds
// only in part (none: the line is cut with CR LF). Changed only with every signal blocked.
struct Active {
  int fd = -1;
  char last = 0;
  char rest[kMaxRest] = {};
  size_t restLength = 0;
};
Active active;

// Every signal blocked for its lifetime, so that a handler finds `active` whole.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old_);
  }
  ~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

int64_t nowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Writes `bytes` to a descriptor that does not block, waiting for it until `deadline` at most.
// Async-signal-safe.
void writeUntil(int fd, const char* bytes, size_t length, int64_t deadline) {
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n > 0) {
      bytes += n;
      length -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const int64_t left = deadline - nowMs();
    if (n == 0 || errno != EAGAIN || left <= 0) return;
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, static_cast<int>(left));
  }
}

// The end of an interrupted printout on its device: the rest of a line held in part, and a form
// feed unless the device is at the start of a page already. Async-signal-safe.
void finishOnDevice(const Active& printout) {
  if (printout.fd < 0 || printout.last == 0 || printout.last == kFormFeed) return;
  char tail[kMaxRest + 3];
  size_t n = 0;
  if (printout.last != '\n') {
    if (printout.restLength > 0) {
      std::memcpy(tail, printout.rest, printout.restLength);
      n = printout.restLength;
    } else {
      tail[n++] = '\r';
      tail[n++] = '\n';
    }
  }
  if (n == 0 || tail[n - 1] != kFormFeed) tail[n++] = kFormFeed;
  writeUntil(printout.fd, tail, n, nowMs() + kFinishWaitMs);
}

// After `written` bytes of `chunk` reached the device: what the handlers need to finish it.
void noteWritten(std::string_view chunk, size_t written) {
  active.last = chunk[written - 1];
  active.restLength = 0;
  if (lineEnd(active.last)) return;
  const std::string_view unwritten = chunk.substr(written);
  const size_t end = unwritten.find_first_of("\n\f");
  if (end != std::string_view::npos && end < kMaxRest) {
    active.restLength = end + 1;
    std::memcpy(active.rest, unwritten.data(), active.restLength);
  }
}

// Without a wait of the caller's, a printout waits as a blocking write would, for ever.
class PlainWait final : public PrinterWait {
 public:
  bool waitFor(int fd, short events, int timeoutMs) override {
    pollfd p{fd, events, 0};
    poll(&p, fd >= 0 ? 1 : 0, timeoutMs);
    return true;
  }
  void printerBusy(bool) override {}
};
PlainWait plainWait;

// The printout on `fd` leaves the handlers' sight; returns what they knew of it.
Active takeActive(int fd) {
  Active printout;
  AllSignalsBlocked blocked;
  if (fd >= 0 && active.fd == fd) {
    printout = active;
    active.fd = -1;
  }
  return printout;
}

}  // namespace

PrinterDevice::PrinterDevice(std::string path, PrinterWait* wait) : path_(std::move(path)), wait_(wait ? wait : &plainWait) {}

PrinterDevice PrinterDevice::onDescriptor(int fd) {
  PrinterDevice device("");
  device.fd_ = fd;
  device.ownsFd_ = false;
  return device;
}

PrinterDevice::PrinterDevice(PrinterDevice&& other) noexcept
    : path_(std::move(other.path_)),
      wait_(other.wait_),
      fd_(std::exchange(other.fd_, -1)),
      ownsFd_(other.ownsFd_),
      buffer_(std::move(other.buffer_)),
      error_(std::move(other.error_)),
      lastErrorCode_(other.lastErrorCode_),
      gaveWay_(std::exchange(other.gaveWay_, false)) {
  other.buffer_.clear();
}

PrinterDevice::~PrinterDevice() { end(); }

void PrinterDevice::closeFile() {
  if (!ownsFd_ || fd_ < 0) return;
  takeActive(fd_);
  gaveWay_ = false;
  ::close(std::exchange(fd_, -1));
}

void PrinterDevice::fail(bool opening, int error, std::string_view reason) {
  lastErrorCode_ = error;
  if (!ownsFd_) error_ = "Impossibile scrivere sull'uscita standard";
  else if (opening) error_ = "Impossibile aprire la stampante " + path_;
  else error_ = "Impossibile scrivere sulla stampante " + path_;
  error_ += ": ";
  // The system's reason is in the user's language and, on a modern terminal, in UTF-8.
  error_ += reason.empty() ? utf8ToCp437(errorText(error)) : std::string(reason);
  buffer_.clear();
  closeFile();
}

bool PrinterDevice::begin() {
  if (failed()) return false;
  if (fd_ >= 0 || !ownsFd_) return true;
  bool told = false;
  int fd = -1;
  // Closes a file left unlocked when the wait throws (the console's break).
  struct Unlocked {
    int& fd;
    ~Unlocked() {
      if (fd >= 0) ::close(fd);
    }
  } unlocked{fd};
  for (;;) {
    // Without O_NONBLOCK a FIFO nobody reads would keep the open waiting for ever; the device is
    // kept that way, and waited for through the PrinterWait when it takes nothing.
    if (fd < 0) fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
      const int error = errno;
      if (told) wait_->printerBusy(false);
      // A FIFO that no program has open for reading: the system's words ("No such device or
      // address") would not say what to do.
      struct stat named {};
      const bool unread = error == ENXIO && ::stat(path_.c_str(), &named) == 0 && S_ISFIFO(named.st_mode);
      fail(true, error, unread ? kNoReader : std::string_view());
      return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // The file locked must still be the one of that name: another printout may have ended
      // with it removed or renamed (lp -o raw LPT1 && rm LPT1) while this one waited.
      struct stat named {};
      struct stat held {};
      if (::fstat(fd, &held) == 0 &&
          (::stat(path_.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino)) {
        ::close(std::exchange(fd, -1));
        continue;
      }
      break;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) break;  // a device that cannot be locked is written without the lock
    if (!told) wait_->printerBusy(told = true);
    if (!wait_->waitFor(-1, 0, kLockRetryMs)) {
      lastErrorCode_ = EINTR;
      error_ = "Stampa interrotta";
      wait_->printerBusy(false);
      return false;
    }
  }
  if (told) wait_->printerBusy(false);
  AllSignalsBlocked blocked;
  active = Active{};
  active.fd = fd;
  fd_ = std::exchange(fd, -1);
  return true;
}

bool PrinterDevice::writeOut(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = 0;
    int error = 0;
    {
      // The device does not block: the write is short, and the handlers never see it half noted.
      AllSignalsBlocked blocked;
      n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      error = errno;
      if (n > 0) {
        done += static_cast<size_t>(n);
        if (ownsFd_ && active.fd == fd_) noteWritten(bytes, done);
      }
    }
    if (n > 0 || (n < 0 && error == EINTR)) continue;
    if (n < 0 && error == EAGAIN) {
      if (wait_->waitFor(fd_, POLLOUT, -1)) continue;
      lastErrorCode_ = EINTR;  // the user's break: the device stays open for abandon()
      error_ = "Stampa interrotta";
      gaveWay_ = true;
      return false;
    }
    fail(false, n < 0 ? error : EIO);  // a device that takes nothing would keep us here for ever
    return false;
  }
  return true;
}

bool PrinterDevice::pass(bool whole) {
  if (failed()) return false;
  if (buffer_.empty()) return true;
  if (!begin()) return false;
  size_t count = buffer_.size();
  if (!whole) {
    // The device gets whole lines only, so that an interrupted printout can end on one.
    const size_t end = buffer_.find_last_of("\n\f");
    if (end != std::string::npos) count = end + 1;
  }
  const bool ok = writeOut(std::string_view(buffer_).substr(0, count));
  if (ok) buffer_.erase(0, count);
  return ok;
}

bool PrinterDevice::write(std::string_view text) {
  if (failed()) return false;
  buffer_.append(text);
  if (buffer_.size() >= kBufferLimit) return pass(!ownsFd_);
  if (ownsFd_ && text.find(kFormFeed) != std::string_view::npos) return pass(false);
  return true;
}

bool PrinterDevice::writeChar(char c) { return write(std::string_view(&c, 1)); }

bool PrinterDevice::endLine() { return write("\r\n"); }

bool PrinterDevice::pageBreak() {
  if (failed()) return false;
  buffer_ += kFormFeed;
  if (buffer_.size() >= kBufferLimit) return pass(!ownsFd_);
  return true;
}

bool PrinterDevice::flush() { return pass(true); }

bool PrinterDevice::end() {
  const bool ok = !gaveWay_ && pass(true);
  if (gaveWay_) {
    abandon();  // it gave way to the user's break
    return false;
  }
  if (fd_ >= 0 && ownsFd_) {
    takeActive(fd_);
    if (::close(std::exchange(fd_, -1)) != 0 && ok) {
      fail(false, errno);
      return false;
    }
  }
  return ok;
}

void PrinterDevice::abandon() {
  buffer_.clear();
  if (!ownsFd_ || fd_ < 0) return;
  finishOnDevice(takeActive(fd_));
  gaveWay_ = false;
  ::close(std::exchange(fd_, -1));
}

void PrinterDevice::abandonNow() {
  if (active.fd < 0) return;
  finishOnDevice(active);
  ::close(active.fd);
  active.fd = -1;
}

void PrinterDevice::clearError() { error_.clear(); }
