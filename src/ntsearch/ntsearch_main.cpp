// ntsearch: the menu's searches from the command line (see ntsearch --help).
#include <cerrno>
#include <csignal>
#include <malloc.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "ntsearch/ntsearch_tool.h"

int main(int argc, char** argv) {
  // A reader that goes away (ntsearch ... | head) shows as EPIPE on the next write, which ends
  // the search quietly, rather than as a signal; an output file past the size limit (ulimit -f)
  // shows as EFBIG, a write error.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // Under a limit on address space (ulimit -v), the 64 MiB that the allocator reserves for each
  // thread's own arena would take the room the search needs: the threads share one.
  if (rlimit space{}; ::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) ::mallopt(M_ARENA_MAX, 1);
  std::vector<std::string_view> args(argv + 1, argv + argc);
  std::string errors;
  int status = runNtsearch(args, STDOUT_FILENO, errors);
  // Some file systems tell of a failed write only when the file is closed.
  if (status == 0 && ::close(STDOUT_FILENO) != 0 && errno != EBADF && errno != EINTR) {
    errors += writeErrorLine(errno);
    status = 1;
  }
  for (size_t done = 0; done < errors.size();) {
    const ssize_t n = ::write(STDERR_FILENO, errors.data() + done, errors.size() - done);
    if (n <= 0) break;  // nowhere left to tell
    done += static_cast<size_t>(n);
  }
  return status;
}
