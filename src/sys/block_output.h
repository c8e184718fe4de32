// Standard output for the command-line tool: bytes gathered in a large block and written with
// one system call per block. Every write is checked; after the first failure nothing more is
// written and the reason stays available.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

class BlockOutput {
 public:
  static constexpr size_t kBlockSize = 256 * 1024;

  // Writes to `fd`, which stays open (the caller owns it).
  explicit BlockOutput(int fd);
  BlockOutput(const BlockOutput&) = delete;
  BlockOutput& operator=(const BlockOutput&) = delete;
  // Does not flush: a caller that wants the bytes out calls flush() and checks it.
  ~BlockOutput();

  void write(std::string_view text) {
    if (text.size() <= kBlockSize - used_) {
      std::memcpy(block_.get() + used_, text.data(), text.size());
      used_ += text.size();
    } else {
      spill(text);
    }
  }
  void put(char c) {
    if (used_ == kBlockSize) pass();
    block_[used_++] = c;
  }
  // Room for `n` (at most kBlockSize) more bytes at the returned pointer; commit(n) keeps them.
  char* room(size_t n) {
    if (n > kBlockSize - used_) pass();
    return block_.get() + used_;
  }
  void commit(size_t n) { used_ += n; }

  // Writes what is gathered. False once any write has failed.
  bool flush();
  bool failed() const { return error_ != 0; }
  int errorNumber() const { return error_; }  // the system's error code of the failure, or 0
  int fd() const { return fd_; }

 private:
  void spill(std::string_view text);
  void pass();
  int fd_;
  std::unique_ptr<char[]> block_;
  size_t used_ = 0;
  int error_ = 0;
};
