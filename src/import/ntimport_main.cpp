// ntimport CSV OUT: imports a comma-separated catalogue into the fixed-column format.
#include <iostream>

#include "import/ntimport_tool.h"

int main(int argc, char** argv) { return runNtimport(argc, argv, std::cerr); }
