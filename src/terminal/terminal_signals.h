// The part of the terminal backend that signal handlers touch: plain data written with the
// handled signals blocked, and async-signal-safe calls only (write, tcsetattr, _exit, raise).
//
// - SIGINT (Ctrl-C) only sets a flag and wakes the key wait; the console notices it.
// - SIGWINCH and SIGCONT set a flag for a repaint and wake the key wait; SIGCONT first puts the
//   terminal back in the program's mode.
// - SIGTERM, SIGHUP and SIGQUIT, and every other signal that would simply end the program
//   (SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR), give the terminal back, do
//   the end work set (setEndWork), and end it with 128 + the signal's number.
// - SIGTSTP gives the terminal back, stops the program, and on its return takes it again.
// - SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGXCPU, SIGSYS and SIGTRAP give the terminal back
//   and then take their ordinary course; so does an exit() from anywhere.
#pragma once

#include <csignal>
#include <string_view>
#include <termios.h>

namespace terminal_guard {

// Records the terminal and its two modes, and installs the handlers. Called once, before the
// program's mode is first set.
void arm(int fd, const termios& original, const termios& program);
// The program's mode changed (curses adjusted it).
void setProgramMode(const termios& program);
// The bytes that leave the full screen (attributes, cursor, the user's screen back) and that
// enter it again; empty until curses has started.
void setScreenBytes(std::string_view enter, std::string_view leave);
// The terminal was given back in the ordinary way: the handlers have nothing more to restore.
void disarm();
// Work the handlers of the ending signals do after giving the terminal back and before the end
// (an interrupted printout's last bytes): async-signal-safe calls only, and quick.
void setEndWork(void (*work)());

// Gives the terminal back now; async-signal-safe, and harmless when already given back.
void giveBackNow();
// Ends the program as the signal `signal` would: the terminal given back, the end work done,
// status 128 + signal. Async-signal-safe.
[[noreturn]] void endNow(int signal);

// The read end of the pipe the handlers write to, so that a wait for a key wakes up.
int wakeDescriptor();
void drainWake();

bool interruptPending();
void clearInterrupt();
// True once after each resize or return from a stop.
bool takeRepaint();

// Blocks the handled signals for its lifetime, so that no handler writes in the middle of a
// drawing or finds the guard's data half changed.
class Block {
 public:
  Block();
  ~Block();
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

 private:
  sigset_t old_;
};

}  // namespace terminal_guard
