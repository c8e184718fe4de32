// The one file that includes term.h: its macros (lines, columns, ...) clash with ordinary names.
#define NCURSES_NOMACROS 1
#include "terminal/terminal_info.h"

#include "sys/files.h"

#include <cerrno>
#include <cstdlib>
#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace {

// Errors that keep a terminal description that exists from being read: no reason to call the
// type unknown.
bool cannotRead(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM || error == EACCES || error == EIO; }

}  // namespace

bool terminalTypeUsable(int fd, std::string& error) {
  const char* type = std::getenv("TERM");
  const std::string name = type ? type : "";
  if (name.empty()) {
    error = "la variabile TERM non dice il tipo di terminale";
    return false;
  }
  const std::string unreadable = "impossibile leggere la descrizione del terminale TERM=" + name + ": ";
  // The description is a file to open: without a descriptor left, say so.
  const int spare = ::dup(fd);
  if (spare < 0) {
    error = unreadable + errorText(errno);
    return false;
  }
  ::close(spare);
  int status = 0;
  errno = 0;
  if (setupterm(name.c_str(), fd, &status) != OK) {
    const int reason = errno;
    error = cannotRead(reason) ? unreadable + errorText(reason) : "tipo di terminale sconosciuto: TERM=" + name;
    return false;
  }
  const char* move = tigetstr("cup");
  const bool canMove = move != nullptr && move != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  if (!canMove) {
    error = "il terminale TERM=" + name + " non sa posizionare il cursore";
    return false;
  }
  return true;
}

std::string capabilityBytes(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  std::string bytes;
  for (const char* p = value; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {  // a delay: $<5>, $<2*/>
      const char* end = p;
      while (*end != '\0' && *end != '>') ++end;
      if (*end == '>') {
        p = end;
        continue;
      }
    }
    bytes.push_back(*p);
  }
  return bytes;
}
