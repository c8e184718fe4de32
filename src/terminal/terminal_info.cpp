// The one file that includes term.h: its macros (lines, columns, ...) clash with ordinary names.
#define NCURSES_NOMACROS 1
#include "terminal/terminal_info.h"

#include <cstdlib>
#include <curses.h>
#include <term.h>

bool terminalTypeUsable(int fd, std::string& error) {
  const char* type = std::getenv("TERM");
  const std::string name = type ? type : "";
  int status = 0;
  if (name.empty() || setupterm(name.c_str(), fd, &status) != OK) {
    error = name.empty() ? "la variabile TERM non dice il tipo di terminale"
                         : "tipo di terminale sconosciuto: TERM=" + name;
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
