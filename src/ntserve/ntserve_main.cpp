// ntserve: a catalogue file as an FDSN event web service (see ntserve --help).
#include <csignal>
#include <malloc.h>
#include <pthread.h>
#include <string_view>
#include <vector>
#include <unistd.h>

#include "ntserve/engine_query.h"
#include "ntserve/ntserve_tool.h"

int main(int argc, char** argv) {
  // SIGINT and SIGTERM are taken by the main thread alone, with sigwait: blocked here, before
  // any thread starts, so every thread inherits the mask. A client that goes away shows as a
  // failed write, not as SIGPIPE.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  // Every search reads and writes through buffers of a few hundred KiB, each on a thread of its
  // own. A fixed threshold keeps them mapped and unmapped each time, so memory does not creep
  // up in the threads' arenas as the requests go by.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const EngineQuery engine;
  return runNtserve(args, engine, STDOUT_FILENO, STDERR_FILENO, [&stopSignals] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
  });
}
