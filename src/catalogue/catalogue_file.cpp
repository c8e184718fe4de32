#include "catalogue/catalogue_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sys/files.h"
#include "text/cp437.h"
#include "catalogue/record.h"
#include "catalogue/utf8_scan.h"
#include "text/control_codes.h"

namespace {

constexpr size_t kBlockSize = 256 * 1024;
constexpr char kCtrlZ = static_cast<char>(control::CtrlZ);
constexpr size_t kNone = static_cast<size_t>(-1);
// A UTF-8 line keeps enough raw bytes for 255 characters of up to four bytes each.
constexpr size_t kRawKeep = 4 * kMaxLine;

class FileSource final : public ByteSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  ~FileSource() override { ::close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  size_t read(char* buffer, size_t size) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return 0;  // a read error ends the file
    }
  }

 private:
  int fd_;
};

bool hasHighByte(const char* p, size_t size) {
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ull) return true;
  }
  for (; i < size; ++i)
    if (static_cast<uint8_t>(p[i]) >= 0x80) return true;
  return false;
}

// Turns up to `size` UTF-8 bytes into at most 255 code page 437 characters in `out`.
size_t convertUtf8(const char* p, size_t size, char* out) {
  size_t n = 0;
  size_t i = 0;
  while (i < size && n < kMaxLine) {
    const Utf8Char u = decodeUtf8(std::string_view(p + i, size - i));
    if (u.length == 0) {
      out[n++] = '?';
      ++i;
      continue;
    }
    const int code = unicodeToCp437(u.c);
    out[n++] = code < 0 ? '?' : static_cast<char>(code);
    i += u.length;
  }
  return n;
}

}  // namespace

std::unique_ptr<ByteSource> openFileSource(const std::string& path) {
  // Only regular files are catalogues.
  const int fd = openRegularFile(path);
  if (fd < 0) return nullptr;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::make_unique<FileSource>(fd);
}

// The unread bytes are buffer[begin, end). A line that fits the buffer is handed out as a view
// into it; only a line longer than the whole buffer is copied (its first bytes only).
struct CatalogueFile::Impl {
  std::unique_ptr<ByteSource> source;
  size_t capacity;
  std::unique_ptr<char[]> buffer;
  size_t begin = 0;
  size_t end = 0;
  size_t ctrlZ = kNone;  // index of the Ctrl-Z that ends the file, once it is in the buffer
  bool sourceDone = false;
  bool skipLf = false;   // a CR ended the last line: an LF right after it belongs to that end
  bool watching = false;
  Utf8Scan scan;
  char copy[kRawKeep];
  size_t copyLength = 0;
  size_t rawLength = 0;  // bytes of the line passed through the copy, kept or not
  char converted[kMaxLine];
  char last[kRawKeep];  // what lastNonEmpty kept
  size_t lastLength = 0;

  Impl(std::unique_ptr<ByteSource> s, size_t bufferSize)
      : source(std::move(s)), capacity(bufferSize), buffer(new char[bufferSize]) {}

  size_t limit() const { return ctrlZ != kNone ? ctrlZ : end; }

  // Reads more bytes after the unread ones. False when no more can come: the source is done, a
  // Ctrl-Z has been seen, or the buffer is full.
  bool fill() {
    if (sourceDone || ctrlZ != kNone) return false;
    if (begin > 0) {
      std::memmove(buffer.get(), buffer.get() + begin, end - begin);
      end -= begin;
      begin = 0;
    }
    if (end == capacity) return false;
    const size_t n = source->read(buffer.get() + end, capacity - end);
    if (n == 0) {
      sourceDone = true;
      return false;
    }
    const void* z = std::memchr(buffer.get() + end, kCtrlZ, n);
    const size_t stop = z ? static_cast<size_t>(static_cast<const char*>(z) - buffer.get()) : end + n;
    if (watching) scan.feed(buffer.get() + end, stop - end);
    if (z) ctrlZ = stop;
    end += n;
    return true;
  }

  void settleLf() {
    if (!skipLf) return;
    skipLf = false;
    if (begin == end) fill();
    if (begin < limit() && buffer[begin] == '\n') ++begin;
  }

  bool atEnd() {
    settleLf();
    while (begin >= limit()) {
      if (ctrlZ != kNone || !fill()) return true;
    }
    return false;
  }

  std::string_view readRaw(LineMode mode, size_t keep) {
    settleLf();
    const char terminator = mode == LineMode::Normal ? '\r' : '\n';
    bool copying = false;
    copyLength = 0;
    rawLength = 0;
    size_t scanFrom = begin;
    for (;;) {
      const size_t lim = limit();
      const void* t = scanFrom < lim ? std::memchr(buffer.get() + scanFrom, terminator, lim - scanFrom) : nullptr;
      if (t) {
        size_t stop = static_cast<size_t>(static_cast<const char*>(t) - buffer.get());
        size_t next = stop + 1;
        if (mode == LineMode::LfOnly) {
          // A CR just before the LF is part of the line end. When the LF opens the buffer, the
          // CR closed the bytes already kept (it is there when none was dropped).
          if (stop > begin && buffer[stop - 1] == '\r') --stop;
          else if (copying && stop == begin && rawLength <= keep && copyLength > 0 && copy[copyLength - 1] == '\r') --copyLength;
        } else if (next < lim) {
          if (buffer[next] == '\n') ++next;
        } else if (next == end) {
          skipLf = true;  // the LF, if any, is still to be read
        }
        return finish(stop, next, copying, keep);
      }
      if (ctrlZ != kNone) return finish(lim, lim, copying, keep);  // the line ends at the Ctrl-Z
      if (begin == 0 && end == capacity) {
        // A line longer than the buffer: keep its first bytes and go on looking for its end.
        keepBytes(end, keep);
        copying = true;
        begin = end;
      }
      const size_t scanned = end - begin;
      if (!fill()) return finish(end, end, copying, keep);  // the file ends inside the line
      scanFrom = begin + scanned;
    }
  }

  // Reads every remaining line, as readRaw would one after another, and keeps in `last` the
  // first `keep` bytes of the last one that holds a character; false when none does. Only the
  // ends of the buffered lines are looked at: each block is searched from its end.
  bool lastNonEmpty(LineMode mode, size_t keep) {
    const char terminator = mode == LineMode::Normal ? '\r' : '\n';
    bool found = false;
    const auto record = [&](const char* p, size_t length) {
      lastLength = length < keep ? length : keep;
      std::memcpy(last, p, lastLength);
      found = true;
    };
    for (;;) {
      settleLf();
      const char* const base = buffer.get();
      const size_t lim = limit();
      const void* t = lim > begin ? memrchr(base + begin, terminator, lim - begin) : nullptr;
      if (t) {
        // Every line up to this line end is complete: from the last one back, the first that
        // holds a character.
        const size_t lastEnd = static_cast<size_t>(static_cast<const char*>(t) - base);
        size_t lineEnd = lastEnd;
        for (;;) {
          const void* before = lineEnd > begin ? memrchr(base + begin, terminator, lineEnd - begin) : nullptr;
          size_t start = before ? static_cast<size_t>(static_cast<const char*>(before) - base) + 1 : begin;
          if (before && mode == LineMode::Normal && base[start] == '\n') ++start;  // the CR's LF
          size_t stop = lineEnd;
          if (mode == LineMode::LfOnly && stop > start && base[stop - 1] == '\r') --stop;
          if (stop > start) {
            record(base + start, stop - start);
            break;
          }
          if (!before) break;
          lineEnd = static_cast<size_t>(static_cast<const char*>(before) - base);
        }
        begin = lastEnd + 1;
        if (mode == LineMode::Normal) {
          if (begin < lim) {
            if (base[begin] == '\n') ++begin;
          } else if (begin == end) {
            skipLf = true;  // the LF, if any, is still to be read
          }
        }
        continue;
      }
      if (ctrlZ != kNone) {  // the last line ends at the Ctrl-Z
        if (lim > begin) record(base + begin, lim - begin);
        begin = lim;
        return found;
      }
      if (begin == 0 && end == capacity) {  // a line longer than the buffer: the usual way
        const std::string_view line = readRaw(mode, kMaxLine);
        if (!line.empty()) record(line.data(), line.size());
        continue;
      }
      if (!fill()) {  // the file ends inside the last line
        if (end > begin) record(buffer.get() + begin, end - begin);
        begin = end;
        return found;
      }
    }
  }

  void keepBytes(size_t stop, size_t keep) {
    const size_t room = keep - copyLength;
    const size_t n = stop - begin < room ? stop - begin : room;
    std::memcpy(copy + copyLength, buffer.get() + begin, n);
    copyLength += n;
    rawLength += stop - begin;
  }

  std::string_view finish(size_t stop, size_t next, bool copying, size_t keep) {
    std::string_view line;
    if (copying) {
      keepBytes(stop, keep);
      line = std::string_view(copy, copyLength);
    } else {
      const size_t length = stop - begin;
      line = std::string_view(buffer.get() + begin, length < keep ? length : keep);
    }
    begin = next;
    return line;
  }
};

CatalogueFile::CatalogueFile() = default;
CatalogueFile::~CatalogueFile() = default;

void CatalogueFile::loadPosition() {
  if (impl_) impl_->begin = static_cast<size_t>(next_ - impl_->buffer.get());
}

void CatalogueFile::storePosition() {
  if (!impl_) {
    next_ = fastEnd_ = nullptr;
    ends_.restart(nullptr);
    return;
  }
  next_ = impl_->buffer.get() + impl_->begin;
  const bool fast = encoding_ == TextEncoding::Cp437 && !impl_->skipLf && impl_->begin < impl_->limit();
  fastEnd_ = fast ? impl_->buffer.get() + impl_->limit() : next_;
  ends_.restart(next_);
}

bool CatalogueFile::open(const std::string& path) {
  std::unique_ptr<ByteSource> source = openFileSource(path);
  if (!source) return false;
  path_ = path;
  impl_ = std::make_unique<Impl>(std::move(source), kBlockSize);
  storePosition();
  return true;
}

void CatalogueFile::openSource(std::unique_ptr<ByteSource> source, size_t bufferSize) {
  path_.clear();
  impl_ = std::make_unique<Impl>(std::move(source), bufferSize > 0 ? bufferSize : kBlockSize);
  storePosition();
}

void CatalogueFile::setEncoding(TextEncoding encoding) {
  loadPosition();
  encoding_ = encoding;
  storePosition();
}

std::string_view CatalogueFile::readLineSlowly() {
  if (!impl_) return {};
  loadPosition();
  std::string_view line;
  if (encoding_ == TextEncoding::Cp437) {
    line = impl_->readRaw(mode_, kMaxLine);
  } else {
    const std::string_view raw = impl_->readRaw(mode_, kRawKeep);
    if (!hasHighByte(raw.data(), raw.size())) {
      line = cutText(raw, kMaxLine);
    } else {
      const size_t n = convertUtf8(raw.data(), raw.size(), impl_->converted);
      line = std::string_view(impl_->converted, n);
    }
  }
  storePosition();
  return line;
}

std::string_view CatalogueFile::lastNonEmptyLine(size_t keep) {
  if (!impl_) return {};
  loadPosition();
  const size_t k = keep < kRawKeep ? keep : kRawKeep;
  const bool found = impl_->lastNonEmpty(mode_, k);
  storePosition();
  return found ? std::string_view(impl_->last, impl_->lastLength) : std::string_view();
}

bool CatalogueFile::atEndSlowly() {
  if (!impl_) return true;
  loadPosition();
  const bool end = impl_->atEnd();
  storePosition();
  return end;
}

bool CatalogueFile::rewind() {
  if (path_.empty()) {
    close();
    return false;
  }
  const std::string path = path_;
  close();
  return open(path);
}

void CatalogueFile::skipHeader(int64_t headerLineCount) {
  for (int64_t i = 1; i < headerLineCount && !atEnd(); ++i) readLine();
}

void CatalogueFile::close() {
  impl_.reset();
  storePosition();
}

bool CatalogueFile::isOpen() const { return impl_ != nullptr; }

void CatalogueFile::watchEncoding() {
  if (impl_) impl_->watching = true;
}

TextEncoding CatalogueFile::watchedEncoding() const {
  return impl_ && impl_->scan.isUtf8() ? TextEncoding::Utf8 : TextEncoding::Cp437;
}

std::string cataloguePathFromArguments(int argc, const char* const* argv) {
  if (argc == 2) return argv[1];
  return "NT4_1_1.CAT";
}

LineMode detectLineMode(ByteSource& source) {
  std::unique_ptr<char[]> buffer(new char[kBlockSize]);
  for (;;) {
    const size_t n = source.read(buffer.get(), kBlockSize);
    if (n == 0) return LineMode::Normal;
    const char* const b = buffer.get();
    const char* first = b + n;
    for (const char c : {'\r', '\n', kCtrlZ}) {
      const void* p = std::memchr(b, c, static_cast<size_t>(first - b));
      if (p) first = static_cast<const char*>(p);
    }
    if (first < b + n) return *first == '\n' ? LineMode::LfOnly : LineMode::Normal;
  }
}
