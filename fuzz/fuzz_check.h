// What every fuzz target shares: a check that stops the run with a message the fuzzer keeps
// beside the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)

// For the plain second readings a target compares with: their branches are no guide to new
// inputs, and leaving them out keeps executions fast.
#define NO_COVERAGE __attribute__((no_sanitize("coverage")))
