// A byte source over bytes in memory, handing them out in blocks of chosen sizes, so that line
// ends and UTF-8 sequences can be made to fall across block edges.
#pragma once

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue_file.h"

class MemorySource final : public ByteSource {
 public:
  // Blocks cycle through `blockSizes` (each at least 1); empty means as large as asked.
  explicit MemorySource(std::string bytes, std::vector<size_t> blockSizes = {})
      : bytes_(std::move(bytes)), sizes_(std::move(blockSizes)) {}

  ReadResult read(char* buffer, size_t size) override {
    size_t n = std::min(size, bytes_.size() - at_);
    if (!sizes_.empty()) n = std::min(n, std::max<size_t>(1, sizes_[turn_++ % sizes_.size()]));
    std::copy_n(bytes_.data() + at_, n, buffer);
    at_ += n;
    return {n, 0};
  }

  // Positional reads, as a file has them, unless made without (a pipe, say).
  std::optional<uint64_t> size() override { return positional_ ? std::optional<uint64_t>(bytes_.size()) : std::nullopt; }
  ReadResult readAt(char* buffer, size_t size, uint64_t offset) override {
    if (!positional_) return ByteSource::readAt(buffer, size, offset);
    const size_t from = std::min<size_t>(offset, bytes_.size());
    const size_t n = std::min(size, bytes_.size() - from);
    std::copy_n(bytes_.data() + from, n, buffer);
    positionalBytes_ += n;
    return {n, 0};
  }
  void withoutPositionalReads() { positional_ = false; }
  size_t positionalBytes() const { return positionalBytes_; }

 private:
  std::string bytes_;
  std::vector<size_t> sizes_;
  size_t at_ = 0;
  size_t turn_ = 0;
  bool positional_ = true;
  std::atomic<size_t> positionalBytes_{0};  // reads at an offset may come from several threads
};
