#include "devices/printer.h"

#include "sys/files.h"

#include "text/cp437.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr size_t kBufferLimit = 64 * 1024;
constexpr char kFormFeed = 12;

}  // namespace

PrinterDevice::PrinterDevice(std::string path) : path_(std::move(path)) {}

PrinterDevice PrinterDevice::onDescriptor(int fd) {
  PrinterDevice device("");
  device.fd_ = fd;
  device.ownsFd_ = false;
  return device;
}

PrinterDevice::PrinterDevice(PrinterDevice&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      ownsFd_(other.ownsFd_),
      buffer_(std::move(other.buffer_)),
      error_(std::move(other.error_)),
      lastErrorCode_(other.lastErrorCode_) {
  other.buffer_.clear();
}

PrinterDevice::~PrinterDevice() { close(); }

void PrinterDevice::fail(bool opening, int error) {
  lastErrorCode_ = error;
  if (!ownsFd_) error_ = "Impossibile scrivere sull'uscita standard";
  else if (opening) error_ = "Impossibile aprire la stampante " + path_;
  else error_ = "Impossibile scrivere sulla stampante " + path_;
  error_ += ": ";
  // The system's reason is in the user's language and, on a modern terminal, in UTF-8.
  error_ += utf8ToCp437(errorText(error));
  buffer_.clear();
  if (ownsFd_ && fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool PrinterDevice::open() {
  if (fd_ >= 0) return true;
  if (!ownsFd_) {
    fail(false, EBADF);
    return false;
  }
  // Without O_NONBLOCK a FIFO nobody reads would keep the open waiting for ever.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    fail(true, errno);
    return false;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  return true;
}

bool PrinterDevice::pass() {
  if (failed()) return false;
  if (buffer_.empty()) return true;
  if (!open()) return false;
  if (const int error = writeAll(fd_, buffer_)) {
    fail(false, error);
    return false;
  }
  buffer_.clear();
  return true;
}

bool PrinterDevice::write(std::string_view text) {
  if (failed()) return false;
  buffer_.append(text);
  if (buffer_.size() >= kBufferLimit || (ownsFd_ && text.find(kFormFeed) != std::string_view::npos)) return pass();
  return true;
}

bool PrinterDevice::writeChar(char c) { return write(std::string_view(&c, 1)); }

bool PrinterDevice::endLine() { return write("\r\n"); }

bool PrinterDevice::flush() { return pass(); }

bool PrinterDevice::close() {
  const bool ok = pass();
  if (fd_ >= 0 && ownsFd_) {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && ok) {
      fail(false, errno);
      return false;
    }
  }
  fd_ = -1;
  return ok;
}

void PrinterDevice::clearError() { error_.clear(); }
