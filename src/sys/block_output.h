// Standard output for the command-line tool: bytes gathered in a large block and written with
// one system call per block. Every write is checked; after the first failure nothing more is
// written and the reason stays available.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

// Where a BlockOutput's blocks go when not to a descriptor: an HTTP response, memory in tests.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // Takes all of `bytes`; false when it cannot (nothing more is then written to it).
  virtual bool write(std::string_view bytes) = 0;
  // The system's error code of a failure, where there is one (EPIPE...); else 0.
  virtual int errorNumber() const { return 0; }
};

// A descriptor as an OutputStream: every byte written, EINTR retried; the descriptor stays open.
class DescriptorStream final : public OutputStream {
 public:
  explicit DescriptorStream(int fd) : fd_(fd) {}
  bool write(std::string_view bytes) override;
  int errorNumber() const override { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

class BlockOutput {
 public:
  static constexpr size_t kBlockSize = 256 * 1024;

  // Writes to `fd`, which stays open (the caller owns it).
  explicit BlockOutput(int fd);
  // Writes to `stream`, which must outlive the output.
  explicit BlockOutput(OutputStream& stream);
  BlockOutput(const BlockOutput&) = delete;
  BlockOutput& operator=(const BlockOutput&) = delete;
  // Does not flush: a caller that wants the bytes out calls flush() and checks it.
  ~BlockOutput();

  void write(std::string_view text) {
    if (text.empty()) return;  // an empty view may have no data at all
    if (text.size() <= kBlockSize - used_) {
      // An empty view may hold no pointer at all, which memcpy must not be given.
      if (!text.empty()) std::memcpy(block_.get() + used_, text.data(), text.size());
      used_ += text.size();
    } else {
      spill(text);
    }
  }
  // The same for bytes that need not be copied: what does not fit the room left goes to the
  // stream as it stands, after the bytes gathered (a block of a search's pieces, say).
  void writeThrough(std::string_view text) {
    if (text.size() <= kBlockSize - used_) return write(text);
    pass();
    send(text);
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
  // The bytes gathered and not yet passed to the stream.
  size_t pending() const { return used_; }

  // Writes what is gathered. False once any write has failed.
  bool flush();
  bool failed() const { return error_ != 0; }
  int errorNumber() const { return error_; }  // the system's error code of the failure, or 0
  int fd() const { return fd_; }

 private:
  void spill(std::string_view text);
  void pass();
  void send(std::string_view bytes);
  int fd_;
  std::unique_ptr<OutputStream> own_;
  OutputStream* stream_ = nullptr;
  std::unique_ptr<char[]> block_;
  size_t used_ = 0;
  int error_ = 0;
};
