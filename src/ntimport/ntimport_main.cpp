// ntimport CSV OUT: imports a comma-separated catalogue into the fixed-column format.
#include <csignal>
#include <iostream>

#include "ntimport/ntimport_tool.h"

int main(int argc, char** argv) {
  // An output past the file size limit (ulimit -f) is a write error to report, with the partial
  // file removed, not the program's silent end.
  std::signal(SIGXFSZ, SIG_IGN);
  return runNtimport(argc, argv, std::cerr);
}
