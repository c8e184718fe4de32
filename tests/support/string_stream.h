// An output stream into memory, for tests of what the engine and its formats write.
#pragma once

#include <string>
#include <string_view>

#include "sys/block_output.h"

struct StringStream final : OutputStream {
  std::string bytes;
  int writes = 0;  // how many blocks came
  bool write(std::string_view b) override {
    bytes.append(b);
    ++writes;
    return true;
  }
};
