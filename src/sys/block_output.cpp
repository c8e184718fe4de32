#include "sys/block_output.h"

#include <cerrno>
#include <unistd.h>

BlockOutput::BlockOutput(int fd) : fd_(fd), block_(new char[kBlockSize]) {}

BlockOutput::~BlockOutput() = default;

void BlockOutput::pass() {
  size_t done = 0;
  while (error_ == 0 && done < used_) {
    const ssize_t n = ::write(fd_, block_.get() + done, used_ - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      error_ = EIO;  // a descriptor that takes nothing would keep the loop going for ever
    } else if (errno != EINTR) {
      error_ = errno;
    }
  }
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
