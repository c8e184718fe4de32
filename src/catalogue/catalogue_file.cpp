#include "catalogue/catalogue_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "sys/files.h"
#include "text/cp437.h"
#include "catalogue/record.h"
#include "catalogue/utf8_scan.h"
#include "text/control_codes.h"

namespace {

constexpr size_t kBlockSize = 256 * 1024;
constexpr size_t kPage = 4096;
constexpr size_t kFirstRead = 16 * 1024;
constexpr size_t kCacheLine = 64;
// A UTF-8 line keeps enough raw bytes for 255 characters of up to four bytes each.
constexpr size_t kRawKeep = 4 * kMaxLine;

class FileSource final : public ByteSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {
    if (::fstat(fd_, &opened_) != 0) opened_ = {};
  }
  ~FileSource() override { ::close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  ReadResult read(char* buffer, size_t size) override {
    const ReadResult r = readAt(buffer, size, at_);
    at_ += r.size;
    return r;
  }

  std::optional<uint64_t> size() override { return length(); }

  ReadResult readAt(char* buffer, size_t size, uint64_t offset) override {
    if (offset >= length()) return {0, 0};
    size = static_cast<size_t>(std::min<uint64_t>(size, length() - offset));
    size_t got = 0;
    while (got < size) {
      const ssize_t n = ::pread(fd_, buffer + got, size - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return {0, errno};
      if (n == 0) return {0, kChangedWhileRead};  // the file is shorter than it was
      got += static_cast<size_t>(n);
    }
    return {got, 0};
  }

  int changedSinceOpen() override {
    struct stat now {};
    if (::fstat(fd_, &now) != 0) return errno;
    const bool same = now.st_dev == opened_.st_dev && now.st_ino == opened_.st_ino && now.st_size == opened_.st_size &&
                      now.st_mtim.tv_sec == opened_.st_mtim.tv_sec && now.st_mtim.tv_nsec == opened_.st_mtim.tv_nsec;
    return same ? 0 : kChangedWhileRead;
  }

  std::optional<FileIdentity> identity() const override {
    FileIdentity id;
    id.device = static_cast<uint64_t>(opened_.st_dev);
    id.inode = static_cast<uint64_t>(opened_.st_ino);
    id.size = static_cast<uint64_t>(opened_.st_size);
    id.modifiedSeconds = opened_.st_mtim.tv_sec;
    id.modifiedNanoseconds = opened_.st_mtim.tv_nsec;
    id.changedSeconds = opened_.st_ctim.tv_sec;
    id.changedNanoseconds = opened_.st_ctim.tv_nsec;
    return id;
  }

 private:
  uint64_t length() const { return static_cast<uint64_t>(opened_.st_size); }

  int fd_;
  struct stat opened_ {};
  uint64_t at_ = 0;
};

class RangeSource final : public ByteSource {
 public:
  RangeSource(ByteSource& source, uint64_t from, uint64_t to) : source_(source), at_(from), to_(to) {}
  ReadResult read(char* buffer, size_t size) override {
    if (at_ >= to_) return {0, 0};
    ReadResult r = source_.readAt(buffer, static_cast<size_t>(std::min<uint64_t>(size, to_ - at_)), at_);
    if (r.error == 0 && r.size == 0) r.error = kChangedWhileRead;
    at_ += r.size;
    return r;
  }

 private:
  ByteSource& source_;
  uint64_t at_;
  uint64_t to_;
};

size_t roundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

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

bool hasHighByte(const char* p, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (static_cast<unsigned char>(p[i]) >= 0x80) return true;
  return false;
}

// The first CR, LF or Ctrl-Z in [p, end), or null.
const char* findStop(const char* p, const char* end) {
  for (; p != end; ++p)
    if (isLineStop(*p)) return p;
  return nullptr;
}

// The last CR or LF in [begin, end), or null.
const char* findLastLineEnd(const char* begin, const char* end) {
  while (end != begin) {
    --end;
    if (*end == '\r' || *end == '\n') return end;
  }
  return nullptr;
}

struct FreeBuffer {
  void operator()(char* p) const { std::free(p); }
};

}  // namespace

ReadResult ByteSource::readAt(char*, size_t, uint64_t) { return {0, ENOTSUP}; }

std::unique_ptr<ByteSource> rangeOf(ByteSource& source, uint64_t from, uint64_t to) {
  return std::make_unique<RangeSource>(source, from, to);
}

size_t readerBufferBytes(size_t bufferSize) {
  return roundUp(2 * (bufferSize > 0 ? bufferSize : kBlockSize) + 2 * kPage + kFinderSlack, kPage);
}

bool isUtf8Line(const char* p, size_t size) {
  Utf8Scan scan;
  scan.feed(p, size);
  return scan.isUtf8();
}

std::unique_ptr<ByteSource> openFileSource(const std::string& path) {
  // Only regular files are catalogues.
  const int fd = openRegularFile(path);
  if (fd < 0) return nullptr;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::make_unique<FileSource>(fd);
}

// The unread bytes are buffer[begin, end). A line that fits the buffer is handed out as a view
// into it; only a line longer than the whole buffer is copied (its first bytes only).
//
// The buffer starts on a page. Each read brings up to `capacity` bytes and lands on a cache
// line at least 64 bytes past a page start, with the unread bytes of the last read (the start
// of a line) moved just before it: the system copies a file into memory several times slower
// when the destination starts a few bytes past a page.
struct CatalogueFile::Impl {
  std::unique_ptr<ByteSource> source;
  size_t capacity;
  std::unique_ptr<char, FreeBuffer> memory;
  char* buffer;
  size_t begin = 0;
  size_t end = 0;
  uint64_t received = 0;  // bytes the source gave, the last of them at `end`
  bool ended = false;     // no byte comes after `end`: the source ended or failed, or a Ctrl-Z
  bool ctrlZ = false;     // a Ctrl-Z ended the file
  int error = 0;          // the error number of the read that failed
  bool skipLf = false;    // a CR ended the last line: an LF right after it belongs to that end
  bool pending = false;   // the last line is to be given again
  bool firstSeen = false;
  LineMode firstMode = LineMode::Normal;
  std::string_view lastLine;  // the line readLine gave last, or the line given back
  char copy[kRawKeep];
  size_t copyLength = 0;
  char converted[kMaxLine];
  char again[kMaxLine];  // a line given back, or what lastEvent kept
  size_t againLength = 0;

  Impl(std::unique_ptr<ByteSource> s, size_t bufferSize, std::unique_ptr<char, FreeBuffer> reused = nullptr)
      : source(std::move(s)), capacity(bufferSize), memory(std::move(reused)) {
    if (!memory) {
      memory.reset(static_cast<char*>(std::aligned_alloc(kPage, readerBufferBytes(capacity))));
      if (!memory) throw std::bad_alloc();
    }
    buffer = memory.get();
  }

  // Reads more bytes after the unread ones. False when no more can come: the source is done or
  // failed, a Ctrl-Z ended the file, or the unread bytes already fill `capacity`.
  bool fill() {
    if (ended) return false;
    const size_t carry = end - begin;
    if (carry >= capacity) return false;
    size_t to = roundUp(carry, kCacheLine) + kCacheLine;
    if (to % kPage < kCacheLine) to += kCacheLine;
    if (carry > 0) std::memmove(buffer + to - carry, buffer + begin, carry);
    begin = to - carry;
    end = to;
    // The first read is short: a search answered from the block statistics needs the header
    // and the first event alone, and a whole block's copy and pages would be most of its cost.
    const ReadResult r = source->read(buffer + to, received == 0 ? std::min(capacity, kFirstRead) : capacity);
    if (r.error != 0) {
      error = r.error;
      ended = true;
      begin = end;  // the line the failure cut short is not given
      return false;
    }
    if (r.size == 0) {
      ended = true;
      // The end of a file that changed meanwhile is no end: what was read may be half of it.
      error = source->changedSinceOpen();
      if (error != 0) begin = end;
      return false;
    }
    end += r.size;
    received += r.size;
    return true;
  }

  // The unread bytes start on a line; after a CR at the end of the last buffer, an LF that
  // opens the next one belongs to the CR's line end.
  void settleLf() {
    if (!skipLf) return;
    skipLf = false;
    if (begin == end) fill();
    if (begin < end && buffer[begin] == '\n') ++begin;
  }

  bool atEnd() {
    if (pending) return false;
    settleLf();
    while (begin == end) {
      if (!fill()) return true;
    }
    if (buffer[begin] == kCtrlZ) {
      end = begin;
      ended = true;
      ctrlZ = true;
      return true;
    }
    return false;
  }

  void noteFirst(LineMode mode) {
    if (firstSeen) return;
    firstSeen = true;
    firstMode = mode;
  }

  // The next line as read: cut at 255 characters, a UTF-8 line turned into code page 437.
  std::string_view readLine() {
    if (pending) {
      pending = false;
      return lastLine;
    }
    settleLf();
    bool copying = false;
    copyLength = 0;
    Utf8Scan scan;  // of the bytes of a line longer than the buffer
    size_t scanFrom = begin;
    for (;;) {
      const char* const t = findStop(buffer + scanFrom, buffer + end);
      if (t) {
        const size_t stop = static_cast<size_t>(t - buffer);
        size_t next = stop + 1;
        if (*t == '\n') {
          noteFirst(LineMode::LfOnly);
        } else if (*t == '\r') {
          noteFirst(LineMode::Normal);
          if (next < end) next += buffer[next] == '\n';
          else skipLf = true;  // the LF, if any, is still to be read
        } else {               // a Ctrl-Z: the file ends here
          noteFirst(LineMode::Normal);
          end = stop;
          ended = true;
          ctrlZ = true;
          next = stop;
        }
        return finish(stop, next, copying, scan);
      }
      if (ended) {
        noteFirst(LineMode::Normal);
        return finish(end, end, copying, scan);  // the file ends inside the line
      }
      if (end - begin >= capacity) {
        // A line longer than the buffer: keep its first bytes and go on looking for its end.
        keepBytes(end, scan);
        copying = true;
        begin = end;
      }
      const size_t scanned = end - begin;
      const bool more = fill();
      if (!more && error != 0) return {};
      scanFrom = begin + scanned;  // without more, the file ended: the line is what is buffered
    }
  }

  void keepBytes(size_t stop, Utf8Scan& scan) {
    const size_t room = kRawKeep - copyLength;
    const size_t n = stop - begin < room ? stop - begin : room;
    std::memcpy(copy + copyLength, buffer + begin, n);
    copyLength += n;
    scan.feed(buffer + begin, stop - begin);
  }

  std::string_view finish(size_t stop, size_t next, bool copying, Utf8Scan& scan) {
    std::string_view raw;
    bool utf8;
    if (copying) {
      keepBytes(stop, scan);
      raw = std::string_view(copy, copyLength);
      utf8 = scan.isUtf8();
    } else {
      raw = std::string_view(buffer + begin, stop - begin);
      utf8 = hasHighByte(raw.data(), raw.size()) && isUtf8Line(raw.data(), raw.size());
    }
    begin = next;
    lastLine = asRead(raw, utf8);
    return lastLine;
  }

  std::string_view asRead(std::string_view raw, bool utf8) {
    if (!utf8) return cutText(raw, kMaxLine);
    return std::string_view(converted, convertUtf8(raw.data(), raw.size(), converted));
  }

  // Keeps `line` in `again`.
  void keep(std::string_view line) {
    againLength = line.size();
    std::memmove(again, line.data(), againLength);
  }

  // Reads every remaining line, as readLine would one after another, and keeps in `again` the
  // last one that is an event; false when none is. Only the ends of the buffered lines are
  // looked at: each block is searched from its end.
  bool lastEvent() {
    bool found = false;
    if (pending) {
      pending = false;
      if (recordYear(lastLine) > 0) {
        keep(lastLine);
        found = true;
      }
    }
    for (;;) {
      settleLf();
      if (!ended || begin < end) {
        const void* z = std::memchr(buffer + begin, kCtrlZ, end - begin);
        if (z) {
          end = static_cast<size_t>(static_cast<const char*>(z) - buffer);
          ended = true;
          ctrlZ = true;
        }
      }
      // The lines that end in the buffer, from the last one back: the first event. The bytes
      // after the last line end are a whole line only at the end of the file. A CR and its LF
      // make an empty line between them here, which is never an event.
      const char* const base = buffer + begin;
      const char* lineEnd = ended ? buffer + end : findLastLineEnd(base, buffer + end);
      if (lineEnd) {
        const char* const lastEnd = lineEnd;
        for (;;) {
          const char* before = findLastLineEnd(base, lineEnd);
          const char* start = before ? before + 1 : base;
          if (isEventLine(start, lineEnd)) {
            found = true;
            break;
          }
          if (!before) break;
          lineEnd = before;
        }
        if (ended) {
          begin = end;
          return found;
        }
        begin = static_cast<size_t>(lastEnd - buffer) + 1;
        if (*lastEnd == '\r') skipLf = begin == end;
        continue;
      }
      if (end - begin >= capacity) {  // a line longer than the buffer: the usual way
        const std::string_view line = readLine();
        if (recordYear(line) > 0) {
          keep(line);
          found = true;
        }
        if (error != 0) return found;
        continue;
      }
      if (!fill() && error != 0) return found;
    }
  }

  // True when the line [start, stop) is an event; it is then kept as read.
  bool isEventLine(const char* start, const char* stop) {
    const auto length = static_cast<size_t>(stop - start);
    if (length <= 10) return false;  // no year: columns 11-14 are empty
    const bool utf8 = hasHighByte(start, length) && isUtf8Line(start, length);
    const std::string_view line = asRead(std::string_view(start, length), utf8);
    if (recordYear(line) <= 0) return false;
    keep(line);
    return true;
  }
};

CatalogueFile::CatalogueFile() = default;
CatalogueFile::~CatalogueFile() = default;

void CatalogueFile::loadPosition() {
  if (impl_) impl_->begin = static_cast<size_t>(next_ - impl_->buffer);
}

void CatalogueFile::storePosition() {
  if (!impl_) {
    next_ = fastEnd_ = nullptr;
    ends_.restart(nullptr);
    return;
  }
  next_ = impl_->buffer + impl_->begin;
  // The first line is always read the slow way, which notes how it ends.
  const bool fast = impl_->firstSeen && !impl_->skipLf && !impl_->pending && impl_->begin < impl_->end;
  fastEnd_ = fast ? impl_->buffer + impl_->end : next_;
  ends_.restart(next_);
}

bool CatalogueFile::open(const std::string& path) { return open(path, openFileSource); }

bool CatalogueFile::open(const std::string& path, const CatalogueOpener& opener) {
  std::unique_ptr<ByteSource> source = opener(path);
  if (!source) return false;
  path_ = path;
  opener_ = opener;
  impl_ = std::make_unique<Impl>(std::move(source), kBlockSize);
  storePosition();
  return true;
}

void CatalogueFile::openSource(std::unique_ptr<ByteSource> source, size_t bufferSize) {
  path_.clear();
  const size_t capacity = bufferSize > 0 ? bufferSize : kBlockSize;
  if (impl_ && impl_->capacity == capacity) {
    // The same buffer: its pages are already the process's (no new page faults per part).
    std::unique_ptr<char, FreeBuffer> memory = std::move(impl_->memory);
    impl_ = std::make_unique<Impl>(std::move(source), capacity, std::move(memory));
  } else {
    impl_ = std::make_unique<Impl>(std::move(source), capacity);
  }
  storePosition();
}

uint64_t CatalogueFile::offset() const {
  if (!impl_) return 0;
  return impl_->received - (impl_->end - static_cast<size_t>(next_ - impl_->buffer));
}

bool CatalogueFile::metCtrlZ() const { return impl_ && impl_->ctrlZ; }

int CatalogueFile::confirmUnchanged() {
  if (impl_ && impl_->error == 0) impl_->error = impl_->source->changedSinceOpen();
  return readError();
}

std::string_view CatalogueFile::readLineSlowly() {
  if (!impl_) return {};
  loadPosition();
  const std::string_view line = impl_->atEnd() ? std::string_view() : impl_->readLine();
  storePosition();
  return line;
}

void CatalogueFile::unreadLine(std::string_view line) {
  if (!impl_) return;
  loadPosition();
  impl_->keep(cutText(line, kMaxLine));
  impl_->lastLine = std::string_view(impl_->again, impl_->againLength);
  impl_->pending = true;
  storePosition();
}

std::string_view CatalogueFile::lastEventLine() {
  if (!impl_) return {};
  loadPosition();
  const bool found = impl_->lastEvent();
  storePosition();
  return found ? std::string_view(impl_->again, impl_->againLength) : std::string_view();
}

bool CatalogueFile::atEndSlowly() {
  if (!impl_) return true;
  loadPosition();
  const bool end = impl_->atEnd();
  storePosition();
  return end;
}

int CatalogueFile::readError() const { return impl_ ? impl_->error : 0; }

ByteSource* CatalogueFile::source() const { return impl_ ? impl_->source.get() : nullptr; }

TailEnd lastEventFromTail(ByteSource& source, std::string& line, int& readError) {
  constexpr size_t kStretch = 64 * 1024;
  const std::optional<uint64_t> size = source.size();
  if (!size) return TailEnd::Undecided;
  std::unique_ptr<char[]> buffer(new char[kStretch]);
  char converted[kMaxLine];
  uint64_t limit = *size;  // a line ends here: the file's end, a Ctrl-Z or a line end
  while (limit > 0) {
    const uint64_t start = limit > kStretch ? limit - kStretch : 0;
    const auto length = static_cast<size_t>(limit - start);
    for (size_t got = 0; got < length;) {
      const ReadResult r = source.readAt(buffer.get() + got, length - got, start + got);
      if (r.error != 0) {
        readError = r.error;
        return TailEnd::NoEvent;
      }
      if (r.size == 0) return TailEnd::Undecided;  // the file shrank
      got += r.size;
    }
    const char* const begin = buffer.get();
    const void* z = std::memchr(begin, kCtrlZ, length);
    const char* lineEnd = z ? static_cast<const char*>(z) : begin + length;
    bool anyLineEnd = false;
    for (;;) {
      const char* const before = findLastLineEnd(begin, lineEnd);
      if (!before && start > 0) {
        // The line starts before this stretch: the next one ends where it ends.
        if (!anyLineEnd) return TailEnd::Undecided;
        limit = start + static_cast<uint64_t>(lineEnd - begin);
        break;
      }
      const char* const lineStart = before ? before + 1 : begin;
      const auto n = static_cast<size_t>(lineEnd - lineStart);
      if (n > 10) {
        const bool utf8 = hasHighByte(lineStart, n) && isUtf8Line(lineStart, n);
        const std::string_view read = utf8 ? std::string_view(converted, convertUtf8(lineStart, n, converted))
                                           : cutText(std::string_view(lineStart, n), kMaxLine);
        if (recordYear(read) > 0) {
          line.assign(read);
          return TailEnd::Event;
        }
      }
      if (!before) return TailEnd::NoEvent;  // the file's first line
      anyLineEnd = true;
      lineEnd = before;
    }
  }
  return TailEnd::NoEvent;
}

LineMode CatalogueFile::firstLineMode() const { return impl_ ? impl_->firstMode : LineMode::Normal; }

bool CatalogueFile::rewind() {
  if (path_.empty()) {
    close();
    return false;
  }
  const std::string path = path_;
  const CatalogueOpener opener = opener_;
  close();
  return open(path, opener);
}

void CatalogueFile::skipHeader(int64_t headerLineCount) {
  for (int64_t i = 1; i < headerLineCount && !atEnd(); ++i) readLine();
}

void CatalogueFile::close() {
  impl_.reset();
  storePosition();
}

bool CatalogueFile::isOpen() const { return impl_ != nullptr; }

std::string cataloguePathFromArguments(int argc, const char* const* argv) {
  if (argc == 2) return argv[1];
  return "NT4_1_1.CAT";
}
