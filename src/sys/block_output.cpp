/*
 * Bytes gather in one fixed block, which goes to the stream when it is full or flushed. The first
 * error is kept in error_ and makes later sends do nothing, while the block is still emptied so
 * callers can go on writing.
 */
#include "sys/block_output.h"

#include "sys/files.h"

#include <cerrno>
#include <unistd.h>

bool DescriptorStream::write(std::string_view bytes) {
  if (error_ == 0) error_ = writeAll(fd_, bytes);
  return error_ == 0;
}

BlockOutput::BlockOutput(int fd)
    : fd_(fd), own_(std::make_unique<DescriptorStream>(fd)), stream_(own_.get()), block_(new char[kBlockSize]) {}

BlockOutput::BlockOutput(OutputStream& stream) : fd_(-1), stream_(&stream), block_(new char[kBlockSize]) {}

BlockOutput::~BlockOutput() = default;

void BlockOutput::send(std::string_view bytes) {
  if (error_ == 0 && !bytes.empty() && !stream_->write(bytes))
    error_ = stream_->errorNumber() != 0 ? stream_->errorNumber() : EIO;
}

void BlockOutput::pass() {
  send(std::string_view(block_.get(), used_));
  // After a failure the block is dropped too: nothing more reaches the stream.
  used_ = 0;
}
// With 10 bytes free and 300,000 to write, 10 complete this block, 262,144 the next, and 37,846
// stay pending.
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
