// ntsearch as a function: the command line in, the search's output on a descriptor, messages in
// a string. The program's main() only wires it to standard output and standard error, so tests
// run it without a process.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue_file.h"

// Runs ntsearch with `args` (the arguments after the program's name). Everything the search
// writes goes to `outFd`, in large blocks; nothing goes there when the command line is wrong or
// the catalogue cannot be opened. Lines for standard error are appended to `errors`, each
// starting "ntsearch: ". Returns the exit status: 0 done (also when the reader of a pipe has
// gone away: the search then ends quietly), 1 the catalogue cannot be opened or read to its end
// ("ntsearch: read error: " and the reason; what was written before stays written) or the
// output cannot be written, 2 wrong usage. The caller ignores SIGPIPE when `outFd` may be a
// pipe. The catalogue is opened through `open` (tests inject failing sources there).
int runNtsearch(const std::vector<std::string_view>& args, int outFd, std::string& errors,
                const CatalogueOpener& open = openFileSource);

// "ntsearch: write error: " and the system's reason for `errorNumber`, with a line end.
std::string writeErrorLine(int errorNumber);
