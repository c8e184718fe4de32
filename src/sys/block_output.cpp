#include "sys/block_output.h"

#include "sys/files.h"

#include <cerrno>
#include <unistd.h>

BlockOutput::BlockOutput(int fd) : fd_(fd), block_(new char[kBlockSize]) {}

BlockOutput::~BlockOutput() = default;

void BlockOutput::pass() {
  if (error_ == 0) error_ = writeAll(fd_, block_.get(), used_);
  // After a failure the block is dropped too: nothing more reaches the descriptor.
  used_ = 0;
}

void BlockOutput::spill(std::string_view text) {
  while (!text.empty()) {
    if (used_ == kBlockSize) pass();
    const size_t n = text.size() < kBlockSize - used_ ? text.size() : kBlockSize - used_;
    std::memcpy(block_.get() + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

bool BlockOutput::flush() {
  pass();
  return error_ == 0;
}
