// ntimport CSV OUT: imports a comma-separated catalogue into the fixed-column format.
#include <csignal>
#include <iostream>

#include "ntimport/ntimport_tool.h"
#include "ntimport/output_file.h"

int main(int argc, char** argv) {
  // An output past the file size limit (ulimit -f) is a write error to report, with the partial
  // file removed, not the program's silent end.
  std::signal(SIGXFSZ, SIG_IGN);
  // Ctrl-C, SIGTERM, SIGHUP and the other ending signals remove the temporary file first.
  removeTemporaryOnSignals();
  return runNtimport(argc, argv, std::cout, std::cerr);
}
