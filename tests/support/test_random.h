// A small deterministic generator for tests that try many random inputs: the same seed gives the
// same cases on every machine, so a failure can be run again.
#pragma once

#include <cstdint>

namespace testsupport {

class TestRandom {
 public:
  explicit TestRandom(uint64_t seed) : state_(seed) {}
  // The next number, uniform enough for picking cases.
  uint64_t operator()() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return state_ >> 33;
  }

 private:
  uint64_t state_;
};

}  // namespace testsupport
