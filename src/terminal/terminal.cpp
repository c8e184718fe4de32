// The terminal backend: the controlling terminal's modes, the keyboard and the drawing of the
// screen with curses. Curses is used for output only; keys are read from the terminal here and
// decoded by KeyDecoder.
#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include "terminal/terminal.h"

#include "sys/files.h"

#include "text/cp437.h"
#include "devices/key_decoder.h"
#include "terminal/terminal_info.h"
#include "terminal/terminal_signals.h"
#include "text/control_codes.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <curses.h>
#include <deque>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int64_t kBreakPollMs = 20;  // how often breakPending looks at the keyboard

int64_t nowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The program's mode over the mode found: no echo, keys one at a time, no flow control (Ctrl-S
// and Ctrl-Q are keys), Enter as 13, Ctrl-C as the interrupt whatever the user had, and Ctrl-Z
// and Ctrl-\ keys like any other control character (line input ignores them); a SIGTSTP or a
// SIGQUIT sent from outside still stops or ends the program.
termios programMode(termios mode) {
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  mode.c_lflag |= ISIG;
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  mode.c_cc[VINTR] = control::Break;
  mode.c_cc[VQUIT] = _POSIX_VDISABLE;
  mode.c_cc[VSUSP] = _POSIX_VDISABLE;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

// Text is shown as Unicode glyphs: the terminal must take UTF-8 whatever the user's locale.
void chooseUtf8() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "C.utf8");
}

}  // namespace

struct Terminal::Impl {
  int fd = -1;
  termios original{};
  termios program{};
  KeyDecoder decoder;
  std::deque<Key> keys;
  std::vector<Key> decoded;  // reused
  std::string plain;         // text for the terminal's own cursor, not yet sent
  bool bellPending = false;
  bool givenBack = false;
  int64_t lastLook = 0;

  SCREEN* curses = nullptr;
  FILE* out = nullptr;
  FILE* in = nullptr;
  int colours = 0;
  int pairOf[17 * 17];  // by (foreground + 1) * 17 + background + 1; -1 not yet asked for
  int nextPair = 1;
  Screen last;
  bool drawn = false;
  bool showingNotice = false;

  Impl() { std::fill(std::begin(pairOf), std::end(pairOf), -1); }

  [[noreturn]] void fatal(const std::string& message);
  void flushPlain();
  void startCurses();
  void fitSize();
  void recover();
  void paint();
  short pairFor(const TerminalLook& look);
  std::string read(bool wait);
  void take(std::vector<Key>& from);
};

void Terminal::Impl::fatal(const std::string& message) {
  if (!givenBack) {
    givenBack = true;
    terminal_guard::giveBackNow();
  }
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
  std::exit(2);
}

void Terminal::Impl::flushPlain() {
  if (!plain.empty()) {
    writeAll(fd, plainTerminalText(plain));
    plain.clear();
  }
  if (bellPending && curses == nullptr) {
    writeAll(fd, "\a");
    bellPending = false;
  }
}

void Terminal::Impl::startCurses() {
  use_env(TRUE);
  use_tioctl(TRUE);
  const int outFd = dup(fd);
  const int inFd = dup(fd);
  out = outFd >= 0 ? fdopen(outFd, "w") : nullptr;
  in = inFd >= 0 ? fdopen(inFd, "r") : nullptr;
  if (out == nullptr || in == nullptr) fatal("impossibile usare il terminale: " + errorText(errno));
  curses = newterm(nullptr, out, in);
  if (curses == nullptr) fatal("impossibile avviare lo schermo sul terminale");
  set_term(curses);
  // curses set its own modes on top of ours; keep flow control off and Ctrl-C the interrupt.
  termios mode{};
  tcgetattr(fd, &mode);
  program = programMode(mode);
  tcsetattr(fd, TCSANOW, &program);
  def_prog_mode();
  terminal_guard::setProgramMode(program);
  if (has_colors()) {
    start_color();
    use_default_colors();
    colours = COLORS;
  }
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  idlok(stdscr, FALSE);
  const std::string leave = capabilityBytes("sgr0") + capabilityBytes("op") + capabilityBytes("cnorm") + capabilityBytes("rmcup");
  terminal_guard::setScreenBytes(capabilityBytes("smcup"), leave);
  werase(stdscr);
}

void Terminal::Impl::fitSize() {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) resizeterm(size.ws_row, size.ws_col);
  werase(stdscr);
  clearok(curscr, TRUE);
}

// After a resize, or a stop during which the terminal was the user's.
void Terminal::Impl::recover() {
  if (curses == nullptr || givenBack) return;
  terminal_guard::Block block;
  vidattr(A_NORMAL);  // the terminal's attributes were reset: let curses know
  fitSize();
  if (drawn) paint();
}

short Terminal::Impl::pairFor(const TerminalLook& look) {
  if (colours <= 0 || (look.foreground < 0 && look.background < 0)) return 0;
  int& pair = pairOf[(look.foreground + 1) * 17 + look.background + 1];
  if (pair < 0) {
    pair = 0;
    if (nextPair < COLOR_PAIRS && nextPair <= SHRT_MAX &&
        init_pair(static_cast<short>(nextPair), look.foreground, look.background) == OK)
      pair = nextPair++;
  }
  return static_cast<short>(pair);
}

void Terminal::Impl::paint() {
  terminal_guard::Block block;
  int rows = 0;
  int columns = 0;
  getmaxyx(stdscr, rows, columns);
  const bool tooSmall = rows < kScreenRows || columns < kScreenColumns;
  if (tooSmall != showingNotice) werase(stdscr);
  showingNotice = tooSmall;
  if (tooSmall) {
    const std::vector<std::string> notice = tooSmallNotice(columns, rows);
    for (size_t i = 0; i < notice.size(); ++i) mvwaddnstr(stdscr, static_cast<int>(i), 0, notice[i].c_str(), columns);
    if (!notice.empty())
      wmove(stdscr, static_cast<int>(notice.size()) - 1, std::min(static_cast<int>(notice.back().size()), columns - 1));
  } else {
    cchar_t row[kScreenColumns];
    for (int r = 0; r < kScreenRows; ++r) {
      for (int c = 0; c < kScreenColumns; ++c) {
        const Cell& cell = last.cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
        const TerminalLook look = terminalLook(cell.attribute, last.attributeSet, colours);
        attr_t attributes = A_NORMAL;
        if (look.bold) attributes |= A_BOLD;
        if (look.blink) attributes |= A_BLINK;
        if (look.reverse) attributes |= A_REVERSE;
        const wchar_t glyph[2] = {static_cast<wchar_t>(cp437ToUnicode(cell.code)), L'\0'};
        setcchar(&row[c], glyph, attributes, pairFor(look), nullptr);
      }
      mvwadd_wchnstr(stdscr, r, 0, row, kScreenColumns);
    }
    wmove(stdscr, last.row - 1, last.column - 1);
  }
  wnoutrefresh(stdscr);
  doupdate();
  if (bellPending) {
    beep();
    bellPending = false;
  }
  std::fflush(out);
}

void Terminal::Impl::take(std::vector<Key>& from) {
  keys.insert(keys.end(), from.begin(), from.end());
  from.clear();
}

// Reads what the keyboard has sent, decoded into `keys`; with `wait`, waits for it (or for a
// signal, or for the end of the wait after an Esc). Returns the bytes as they came.
std::string Terminal::Impl::read(bool wait) {
  std::string bytes;
  int timeout = 0;
  if (wait) {
    const int64_t deadline = decoder.deadline();
    timeout = deadline == KeyDecoder::kNoDeadline ? -1 : static_cast<int>(std::max<int64_t>(0, deadline - nowMs()));
  }
  pollfd fds[2] = {{fd, POLLIN, 0}, {terminal_guard::wakeDescriptor(), POLLIN, 0}};
  const int ready = poll(fds, 2, timeout);
  if (ready > 0 && (fds[1].revents & POLLIN)) terminal_guard::drainWake();
  if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.assign(buffer, static_cast<size_t>(n));
      decoder.feed(bytes, nowMs(), decoded);
    } else if (n < 0 && errno == EIO && tcgetpgrp(fd) > 0 && tcgetpgrp(fd) != getpgrp()) {
      // Put in the background with reading from the terminal ignored: wait to be foreground.
      poll(&fds[1], 1, 200);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      // The terminal went away (a hang-up without the signal): nobody is left to answer.
      terminal_guard::endNow(SIGHUP);
    }
  }
  decoder.expire(nowMs(), decoded);
  // Keys typed while the notice hides the screen would act where the user cannot see.
  if (showingNotice) std::erase_if(decoded, [](const Key& k) { return k.kind != Key::Kind::Break; });
  take(decoded);
  return bytes;
}

std::unique_ptr<Terminal> Terminal::open(std::string& error) {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // ENXIO: the process has no controlling terminal; anything else is a reason of its own.
    error = errno == ENXIO ? "nessun terminale di controllo: impossibile aprire /dev/tty (" + errorText(errno) + ")"
                           : "impossibile aprire il terminale /dev/tty: " + errorText(errno);
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->fd = fd;
  if (tcgetattr(fd, &impl->original) != 0) {
    error = std::string("impossibile usare /dev/tty come terminale (") + errorText(errno) + ")";
    ::close(fd);
    return nullptr;
  }
  if (!terminalTypeUsable(fd, error)) {
    ::close(fd);
    return nullptr;
  }
  chooseUtf8();
  impl->program = programMode(impl->original);
  terminal_guard::arm(fd, impl->original, impl->program);
  tcsetattr(fd, TCSANOW, &impl->program);
  return std::unique_ptr<Terminal>(new Terminal(std::move(impl)));
}

Terminal::Terminal(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Terminal::~Terminal() {
  giveBack();
  ::close(impl_->fd);
}

Key Terminal::nextKey() {
  Impl& t = *impl_;
  for (;;) {
    // A break goes before any key typed ahead of it: those are discarded anyway.
    if (breakPending()) {
      t.keys.clear();
      terminal_guard::clearInterrupt();
      return Key{Key::Kind::Break, control::Break};
    }
    if (!t.keys.empty()) {
      const Key key = t.keys.front();
      t.keys.pop_front();
      return key;
    }
    if (terminal_guard::takeRepaint()) t.recover();
    t.read(true);
  }
}

bool Terminal::breakPending() {
  Impl& t = *impl_;
  if (terminal_guard::interruptPending()) return true;
  if (terminal_guard::takeRepaint()) t.recover();  // back from a stop in the middle of long work
  const int64_t now = nowMs();
  if (now - t.lastLook >= kBreakPollMs) {
    t.lastLook = now;
    t.read(false);
    if (terminal_guard::interruptPending()) return true;
  }
  return std::any_of(t.keys.begin(), t.keys.end(), [](const Key& k) { return k.kind == Key::Kind::Break; });
}

bool Terminal::waitFor(int fd, short events, int timeoutMs) {
  Impl& t = *impl_;
  if (breakPending()) return false;
  pollfd fds[3] = {{t.fd, POLLIN, 0}, {terminal_guard::wakeDescriptor(), POLLIN, 0}, {fd, events, 0}};
  const int ready = poll(fds, fd >= 0 ? 3 : 2, timeoutMs);
  if (ready > 0 && ((fds[0].revents | fds[1].revents) != 0)) t.read(false);  // keys kept for later
  if (terminal_guard::takeRepaint()) t.recover();
  return !breakPending();
}

void Terminal::discardTypeAhead() {
  Impl& t = *impl_;
  tcflush(t.fd, TCIFLUSH);
  t.keys.clear();
  t.decoder.reset();
  terminal_guard::clearInterrupt();
}

void Terminal::draw(const Screen& screen) {
  Impl& t = *impl_;
  if (t.givenBack) return;
  {
    terminal_guard::Block block;
    t.flushPlain();
  }
  if (!screen.takenOver) return;
  if (t.curses == nullptr) {
    terminal_guard::Block block;
    t.startCurses();
  }
  t.last = screen;
  t.drawn = true;
  if (terminal_guard::takeRepaint()) t.fitSize();
  t.paint();
}

void Terminal::writePlain(std::string_view text) { impl_->plain.append(text); }

void Terminal::bell() { impl_->bellPending = true; }

void Terminal::giveBack() {
  Impl& t = *impl_;
  if (t.givenBack) return;
  terminal_guard::Block block;
  t.flushPlain();
  t.givenBack = true;
  terminal_guard::disarm();
  if (t.curses != nullptr) {
    endwin();
    std::fflush(t.out);
    delscreen(t.curses);
    t.curses = nullptr;
    std::fclose(t.out);
    std::fclose(t.in);
  }
  tcsetattr(t.fd, TCSADRAIN, &t.original);
}

std::string Terminal::readBytes(std::vector<Key>& keys) {
  Impl& t = *impl_;
  for (;;) {
    if (terminal_guard::interruptPending()) {
      terminal_guard::clearInterrupt();
      keys.push_back(Key{Key::Kind::Break, control::Break});
      return {};
    }
    const std::string bytes = t.read(true);
    if (!bytes.empty() || !t.keys.empty()) {
      keys.insert(keys.end(), t.keys.begin(), t.keys.end());
      t.keys.clear();
      return bytes;
    }
  }
}
