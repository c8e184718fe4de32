#include "ntimport/output_file.h"

#include "sys/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool fail(std::string& error, const std::string& path, int code) {
  error = "write error: " + path + ": " + errorText(code);
  return false;
}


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

bool writeDirectly(const std::string& path, std::string_view bytes, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return fail(error, path, errno);
  const int code = writeAll(fd, bytes);
  if (code != 0) {
    ::close(fd);
    return fail(error, path, code);
  }
  if (::close(fd) != 0) return fail(error, path, errno);
  return true;
}

}  // namespace

bool writeWholeFile(const std::string& path, std::string_view bytes, std::string& error) {
  struct stat existing;
  if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    if (S_ISDIR(existing.st_mode)) return fail(error, path, EISDIR);
    return writeDirectly(path, bytes, error);
  }

  std::string pattern = folderOf(path) + "/." + baseNameOf(path) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return fail(error, path, errno);
  const std::string temporary(name.data());

  auto abandon = [&](int code) {
    ::unlink(temporary.c_str());
    return fail(error, path, code);
  };
  // mkstemp makes the file private; give it the permissions a newly created file would have.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, 0666 & ~mask) != 0) {
    const int code = errno;
    ::close(fd);
    return abandon(code);
  }
  int code = writeAll(fd, bytes);
  if (code == 0 && ::fsync(fd) != 0) code = errno;
  if (code != 0) {
    ::close(fd);
    return abandon(code);
  }
  if (::close(fd) != 0) return abandon(errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return abandon(errno);
  return true;
}
