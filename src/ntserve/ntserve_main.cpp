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
  // Every search runs on a thread of the pool with buffers of a few hundred KiB; a few shared
  // memory arenas, in place of one per thread, keep what is freed for the next search instead of
  // spread over dozens of arenas. What an order keeps (up to the sort memory) is taken and
  // given back to the system whole: a fixed threshold of 1 MiB, where the library would raise
  // its own after each large buffer freed and keep the next ones in its arenas.
  mallopt(M_ARENA_MAX, 4);
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const EngineQuery engine;
  return runNtserve(args, engine, STDOUT_FILENO, STDERR_FILENO, [&stopSignals] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
  });
}
