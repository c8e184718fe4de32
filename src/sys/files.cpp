/*
 * Descriptor work reports failure as an error number, 0 meaning success, and errorText turns that
 * number into words. The two transfer loops advance past what each call moved until nothing is
 * left. Reading a small file goes through the regular-file check first, then collects blocks up to
 * the caller's limit.
 */
#include "sys/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int writeAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return 0;
}

int readAll(int fd, char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t n = ::read(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A read of 0 is the end of the file, which sets no errno, so it needs a code of its own.
    if (n == 0) return kChangedWhileRead;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return 0;
}

int openRegularFile(const std::string& path, std::string* why) {
  // O_NONBLOCK keeps a FIFO without a writer from blocking the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (why) *why = errorText(errno);
    return -1;
  }
  struct stat st {};
  // The type is checked on the open descriptor, not the path, so the file checked is the one later
  // read even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (why) *why = S_ISDIR(st.st_mode) ? errorText(EISDIR) : "not a regular file";
    ::close(fd);
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool readSmallFile(const std::string& path, size_t limit, std::string& contents, std::string& why) {
  const int fd = openRegularFile(path, &why);
  if (fd < 0) return false;
  contents.clear();
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The text is taken before close(), which may change errno.
      why = errorText(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    // Checked before the append, so contents never exceeds limit: with a limit of 100, a file of
    // 100 bytes passes and one of 101 fails.
    if (contents.size() + static_cast<size_t>(n) > limit) {
      why = "too large";
      ::close(fd);
      return false;
    }
    contents.append(block, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

std::string errorText(int errorNumber) {
  // Not a system number, so it must be caught before strerror_r.
  if (errorNumber == kChangedWhileRead) return "the catalogue changed while it was read";
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not be in the buffer.
  return ::strerror_r(errorNumber, buffer, sizeof buffer);
}
