// A byte source with a bad spot: the bytes of a file, except that any read that would give the
// byte at a chosen offset fails, however the file is read (on from the start, or at an offset).
#pragma once

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "catalogue/catalogue_file.h"

class FailingSource final : public ByteSource {
 public:
  // The reads give `bytes`; one that would give the byte at `failAt` fails with `error`.
  FailingSource(std::string bytes, size_t failAt, int error) : bytes_(std::move(bytes)), failAt_(failAt), error_(error) {}

  ReadResult read(char* buffer, size_t size) override {
    if (at_ == failAt_ && at_ < bytes_.size()) return {0, error_};
    size_t n = std::min(size, bytes_.size() - at_);
    if (at_ < failAt_) n = std::min(n, failAt_ - at_);
    std::copy_n(bytes_.data() + at_, n, buffer);
    at_ += n;
    return {n, 0};
  }

  std::optional<uint64_t> size() override { return bytes_.size(); }
  ReadResult readAt(char* buffer, size_t size, uint64_t offset) override {
    if (offset <= failAt_ && failAt_ < offset + size && failAt_ < bytes_.size()) return {0, error_};
    const size_t from = std::min<size_t>(offset, bytes_.size());
    const size_t n = std::min(size, bytes_.size() - from);
    std::copy_n(bytes_.data() + from, n, buffer);
    return {n, 0};
  }

  int changedSinceOpen() override { return changed_; }
  // The source reads well to its end but then says it changed meanwhile (with `error`).
  void changeAtTheEnd(int error) { changed_ = error; }

 private:
  int changed_ = 0;
  std::string bytes_;
  size_t failAt_;
  int error_;
  size_t at_ = 0;
};

// Opens the file at the path it is given as a FailingSource: its reading fails at `failAt`.
inline CatalogueOpener failingOpener(size_t failAt, int error = EIO) {
  return [failAt, error](const std::string& path) -> std::unique_ptr<ByteSource> {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return std::make_unique<FailingSource>(std::move(bytes), failAt, error);
  };
}

// Opens the file at the path it is given whole, as a source that says at the end of a search
// that the file changed while it was read.
inline CatalogueOpener changedOpener(int error) {
  return [error](const std::string& path) -> std::unique_ptr<ByteSource> {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto source = std::make_unique<FailingSource>(std::move(bytes), static_cast<size_t>(-1), 0);
    source->changeAtTheEnd(error);
    return source;
  };
}
