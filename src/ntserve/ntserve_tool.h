// ntserve as a function: the command line and the search engine in, the service running until
// `waitForStop` returns, the exit status out. main() only wires it to the signals and to
// standard output and error, so tests run the service in their own process.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "ntserve/query_method.h"

// Writes the address served (one line, "http://127.0.0.1:8080/") to `outFd` once it listens,
// and every log line to `errFd`. Returns 0 after waitForStop() returned and the requests in
// flight ended, 1 when the catalogue cannot be opened or the address cannot be listened on,
// 2 wrong usage.
int runNtserve(const std::vector<std::string_view>& args, const QueryMethod& query, int outFd, int errFd,
               const std::function<void()>& waitForStop);
