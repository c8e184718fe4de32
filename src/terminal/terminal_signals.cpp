/*
 * Gives the user's terminal back when a handled signal, an uncaught exception or an exit() ends
 * the program, and around a stop. arm fills the one static guard and installs the handlers; from
 * then on guard.state tells them whether there is anything to restore. Handlers and ordinary code
 * share that guard, so the setters hold a Block while they change it. Ctrl-C, a resize and a
 * return from a stop leave flags and a byte in a pipe, for ordinary code to pick up through the
 * polling functions.
 */
#include "terminal/terminal_signals.h"

#include "sys/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace terminal_guard {
namespace {

// Off: nothing left to restore. Suspended: onStop gave the terminal back, and it is to be taken
// again on the return.
enum State : int { Off, Active, Suspended };

constexpr size_t kMaxBytes = 512;

struct Guard {
  int fd = -1;
  termios original{};
  termios program{};
  volatile sig_atomic_t state = Off;
  char enter[kMaxBytes] = {};
  size_t enterLength = 0;
  char leave[kMaxBytes] = {};
  size_t leaveLength = 0;
  int wakeRead = -1;
  int wakeWrite = -1;
  volatile sig_atomic_t interrupt = 0;
  volatile sig_atomic_t repaint = 0;
  void (*volatile endWork)() = nullptr;
};

Guard guard;

constexpr int kFlagSignals[] = {SIGINT, SIGWINCH, SIGCONT};
// Every other signal whose ordinary course ends the program ends it here too, the terminal given
// back first: the ones that would simply end it...
constexpr int kEndSignals[] = {
    SIGTERM,   SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// ... and the ones that end it with a core dump (SIGXFSZ is ignored: a file past the size limit
// is a write error).
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGXCPU, SIGSYS, SIGTRAP};

// kFatalSignals are left out, so a crash inside a Block still reaches onFatal and gives the
// terminal back.
sigset_t handledSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kFlagSignals) sigaddset(&set, s);
  for (int s : kEndSignals) sigaddset(&set, s);
  sigaddset(&set, SIGTSTP);
  return set;
}

void wake() {
  // The interrupted code may be about to read errno, which a failed write would change.
  const int saved = errno;
  const char c = 0;
  [[maybe_unused]] const ssize_t n = ::write(guard.wakeWrite, &c, 1);
  errno = saved;
}

void leaveScreen() {
  writeAll(guard.fd, guard.leave, guard.leaveLength);
  // TCSADRAIN changes the modes only once the bytes written above have gone out.
  tcsetattr(guard.fd, TCSADRAIN, &guard.original);
}

void takeAgain() {
  tcsetattr(guard.fd, TCSADRAIN, &guard.program);
  writeAll(guard.fd, guard.enter, guard.enterLength);
  guard.state = Active;
}

void onFlag(int signal) {
  const int saved = errno;
  if (signal == SIGINT) {
    guard.interrupt = 1;
  } else {
    // After a stop the shell may have changed the modes, and the screen is the user's one.
    if (signal == SIGCONT && guard.state != Off) takeAgain();
    guard.repaint = 1;
  }
  wake();
  errno = saved;
}

void onEnd(int signal) { endNow(signal); }

void onStop(int) {
  const int saved = errno;
  const bool wasActive = guard.state == Active;
  if (wasActive) {
    leaveScreen();
    guard.state = Suspended;
  }
  struct sigaction ordinary {};
  ordinary.sa_handler = SIG_DFL;
  sigemptyset(&ordinary.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &ordinary, &ours);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  // SIGTSTP is blocked while its own handler runs. Without this the raise would stay pending, and
  // with our handler back in place it would run onStop again instead of stopping.
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // stops here; an orphaned process group is not stopped and goes straight on
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  if (wasActive && guard.state == Suspended) takeAgain();
  guard.repaint = 1;
  wake();
  errno = saved;
}

void onFatal(int signal) {
  giveBackNow();
  raise(signal);  // the handler was reset: the signal now takes its ordinary course
}

void install(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  // The other handled signals wait while a handler runs, so two of their handlers never interleave
  // on the guard.
  action.sa_mask = handledSet();
  action.sa_flags = flags;
  sigaction(signal, &action, nullptr);
}

void giveBackAtExit() { giveBackNow(); }

std::terminate_handler previousTerminate = nullptr;
void giveBackOnTerminate() {
  giveBackNow();
  if (previousTerminate) previousTerminate();
  std::abort();
}

}  // namespace

void arm(int fd, const termios& original, const termios& program) {
  guard.fd = fd;
  guard.original = original;
  guard.program = program;
  int fds[2];
  if (pipe(fds) == 0) {
    for (int f : fds) {
      fcntl(f, F_SETFD, FD_CLOEXEC);
      // Non-blocking at both ends: a full pipe cannot hang a handler, and the loop in drainWake
      // ends once the pipe is empty.
      fcntl(f, F_SETFL, fcntl(f, F_GETFL) | O_NONBLOCK);
    }
    guard.wakeRead = fds[0];
    guard.wakeWrite = fds[1];
  }
  // Set before the first install, so that even the earliest signal finds the guard filled.
  guard.state = Active;
  for (int s : kFlagSignals) install(s, onFlag, 0);
  for (int s : kEndSignals) install(s, onEnd, 0);
  install(SIGTSTP, onStop, 0);
  // SA_RESETHAND puts the default action back on entry and SA_NODEFER leaves the signal unblocked,
  // so the raise in onFatal takes effect at once.
  for (int s : kFatalSignals) install(s, onFatal, SA_RESETHAND | SA_NODEFER);
  std::atexit(giveBackAtExit);
  previousTerminate = std::set_terminate(giveBackOnTerminate);
}

void setProgramMode(const termios& program) {
  Block block;
  guard.program = program;
}

void setScreenBytes(std::string_view enter, std::string_view leave) {
  Block block;
  guard.enterLength = enter.size() < kMaxBytes ? enter.size() : kMaxBytes;
  std::memcpy(guard.enter, enter.data(), guard.enterLength);
  guard.leaveLength = leave.size() < kMaxBytes ? leave.size() : kMaxBytes;
  std::memcpy(guard.leave, leave.data(), guard.leaveLength);
}

void disarm() {
  Block block;
  guard.state = Off;
  guard.enterLength = 0;
  guard.leaveLength = 0;
}

void endNow(int signal) {
  giveBackNow();
  if (guard.endWork != nullptr) guard.endWork();
  // _exit skips the atexit functions and static destructors, which must not run inside a handler.
  // SIGTERM (15) gives status 143.
  _exit(128 + signal);
}

void setEndWork(void (*work)()) {
  Block block;
  guard.endWork = work;
}

void giveBackNow() {
  if (guard.state != Active) {
    guard.state = Off;  // a Suspended terminal was given back already
    return;
  }
  // Changed before the writing, so a fatal signal during leaveScreen does not start it over.
  guard.state = Off;
  leaveScreen();
}

int wakeDescriptor() { return guard.wakeRead; }

void drainWake() {
  char buffer[64];
  while (::read(guard.wakeRead, buffer, sizeof buffer) > 0) {
  }
}

bool interruptPending() { return guard.interrupt != 0; }
void clearInterrupt() { guard.interrupt = 0; }

bool takeRepaint() {
  if (guard.repaint == 0) return false;
  // Cleared before the caller draws, so a resize during the drawing asks for another repaint.
  guard.repaint = 0;
  return true;
}

Block::Block() {
  const sigset_t set = handledSet();
  pthread_sigmask(SIG_BLOCK, &set, &old_);
}

// Puts the earlier mask back instead of unblocking the set, so an inner Block leaves an outer one
// in force.
Block::~Block() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

}  // namespace terminal_guard
