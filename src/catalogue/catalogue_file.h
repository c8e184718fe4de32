// Reading the catalogue: a streaming line reader over block reads, and the start-up survey.
// The catalogue is outside input: any byte may appear, lines may be empty, huge or unended.
// Lines are cut at 255 characters; memory stays the same whatever the file's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/line_ends.h"
#include "catalogue/record.h"
#include "catalogue/line_mode.h"

// What one read of a byte source gave: `size` bytes, or at the end 0; `error` is the system's
// error number when the read failed (then `size` is 0).
struct ReadResult {
  size_t size = 0;
  int error = 0;
};

// What tells one file from another, and one state of it from the next: the stat data of a
// file as it was opened (times to the nanosecond).
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
  int64_t changedSeconds = 0;      // the inode's change time: a rewrite that puts the old
  int64_t changedNanoseconds = 0;  // modification time back still moves it
  bool operator==(const FileIdentity&) const = default;
};

// Where the reader's bytes come from: a file, or memory in tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `buffer`, from where the last read ended.
  virtual ReadResult read(char* buffer, size_t size) = 0;
  // The number of bytes in all, where the source knows it (a file); reads at an offset need it.
  virtual std::optional<uint64_t> size() { return std::nullopt; }
  // Up to `size` bytes from `offset` on, without moving where read() goes on; only where size()
  // has a value.
  virtual ReadResult readAt(char* buffer, size_t size, uint64_t offset);
  // 0 while the source is as it was when opened; else the error number a search that read it
  // ends with (kChangedWhileRead for a file whose size, modification time or identity changed).
  virtual int changedSinceOpen() { return 0; }
  // The file's identity as it was opened; empty for a source that is not a file.
  virtual std::optional<FileIdentity> identity() const { return std::nullopt; }
};

// Opens `path` for reading. Empty when it cannot be opened or is not a regular file.
//
// The file is read as it was when opened: its size then is size(), reads end there, and a read
// that comes back short before it (the file was cut, `cp` truncating it in place) fails with
// kChangedWhileRead, as changedSinceOpen() does for a file changed in any other way.
std::unique_ptr<ByteSource> openFileSource(const std::string& path);

// [from, to) of `source`, read with reads at an offset; `source` must outlive it. A read that
// ends before `to` fails with kChangedWhileRead: the bytes were there when `to` was found.
std::unique_ptr<ByteSource> rangeOf(ByteSource& source, uint64_t from, uint64_t to);

// True when every byte above 127 of the `size` bytes at `p` forms valid UTF-8, and there is one:
// such a line is read as UTF-8.
bool isUtf8Line(const char* p, size_t size);

// The bytes a CatalogueFile holds for its buffer while open, read in `bufferSize` bytes at a
// time (0: the usual, 256 KiB): about twice that, so that a line may run across two reads.
size_t readerBufferBytes(size_t bufferSize = 0);

// How a front end opens the catalogue at a path: openFileSource, or in tests a source of their
// making (one that fails, say). Empty when it cannot be opened.
using CatalogueOpener = std::function<std::unique_ptr<ByteSource>(const std::string& path)>;

// The catalogue file: the path, the open file and the reading position.
//
// A line ends at a CR, at an LF, or at a CR followed by an LF, whatever the file's line mode
// and in any mix; it is cut at 255 characters. The file ends at its physical end or at its
// first Ctrl-Z. A line whose bytes above 127 all form valid UTF-8 (and holds at least one) is
// read as UTF-8 and turned into code page 437 before the cut; any other line is code page 437
// as it stands.
class CatalogueFile {
 public:
  CatalogueFile();
  ~CatalogueFile();
  CatalogueFile(const CatalogueFile&) = delete;
  CatalogueFile& operator=(const CatalogueFile&) = delete;

  // Opens `path` from its first line. False when it cannot be opened.
  bool open(const std::string& path);
  // The same through `opener`.
  bool open(const std::string& path, const CatalogueOpener& opener);
  // Reads from `source` instead of a file (tests, fuzzing, parts of a file). rewind() is then not
  // possible. `bufferSize` (0: the size files are read with, 256 KiB) lets a test reach a line
  // longer than the whole buffer with a short text. A reader opened again with the same size
  // keeps its buffer.
  void openSource(std::unique_ptr<ByteSource> source, size_t bufferSize = 0);

  // The next line, at most 255 characters, without its line end. The view stays valid until the
  // next call.
  std::string_view readLine() {
    std::string_view line;
    if (takeLine(next_, fastEnd_, ends_, line)) return line;
    return readLineSlowly();
  }

  // Calls f(line) for every line from here to the end of the file, the lines that a loop of
  // atEnd() and readLine() would give, until f returns false. Faster than that loop: the reading
  // position stays in registers from line to line. f must not read from this file itself.
  template <typename F>
  void forEachLine(F&& f) {
#if defined(NTQ_WIDE_LINE_ENDS)
    if (LineEndFinder::wideAvailable()) return forEachLineWide(f);
#endif
    forEachLineWith<false>(f);
  }

  // The source the reader reads, for reads at an offset beside it; null when nothing is open.
  ByteSource* source() const;

  // Gives `line`, the line read last, again at the next read.
  void unreadLine(std::string_view line);

  // Reads every line from here to the end of the file and returns the last one that is an event
  // (its year above 0), as readLine() would give it; an empty view when none is. The view stays
  // valid until the next read. Much faster than a loop of readLine(): each block is searched
  // from its end.
  std::string_view lastEventLine();

  // Where the reading stands in the source: the number of bytes before the first one not yet
  // read (a line given back excepted).
  uint64_t offset() const;
  // True once the reading met a Ctrl-Z: the file ended there.
  bool metCtrlZ() const;
  // Ends a search of the file: when the source changed since it was opened, that is the read
  // error (readError() gives it from here on). Returns readError().
  int confirmUnchanged();

  // True at the end of the file: its physical end, a Ctrl-Z, or a read error.
  bool atEnd() { return next_ != fastEnd_ && *next_ != kCtrlZ ? false : atEndSlowly(); }
  // The system's error number of the read that failed, 0 when none has. A failed read ends the
  // file where it happened; the line it cut short is not given.
  int readError() const;
  // The line mode of the first line read: LfOnly when it ended with a lone LF, Normal when it
  // ended with a CR, a Ctrl-Z or the end of the file (or nothing has been read yet).
  LineMode firstLineMode() const;

  // Closes the file and opens it again at its first line. False when it no longer opens.
  bool rewind();
  // Reads and discards `headerLineCount` - 1 lines.
  void skipHeader(int64_t headerLineCount);
  void close();
  bool isOpen() const;

 private:
  struct Impl;

  // The common case of reading a line, inline: a line whose end lies before `end`, in Normal
  // mode the byte after a CR too (whether it is an LF decides where the next line starts), and
  // not a UTF-8 line. False, with nothing changed, when the slow path must read the line.
  template <bool Wide = false>
  static bool takeLine(const char*& next, const char* end, LineEndFinder& ends, std::string_view& line) {
    const char* const p = next;
    const char* const stop = ends.template next<Wide>(end);
    if (!stop) return false;
    const char* after = stop + 1;
    if (*stop == '\r') {
      if (after == end) return false;
      after += *after == '\n';
    } else if (*stop != '\n') {
      return false;  // a Ctrl-Z ends the file
    }
    const size_t length = static_cast<size_t>(stop - p);
    if (ends.highBefore(stop) && isUtf8Line(p, length)) return false;
    ends.takeUntil(after);
    next = after;
    line = std::string_view(p, length < kMaxLine ? length : kMaxLine);
    return true;
  }

  // The lines of a well-formed catalogue are all as long as each other: after a line of
  // `width` characters (at least kPlainRunMin) ended by a CR and an LF, or by a lone LF
  // (`tail` 2 or 1), the next one is first tried at the same width. It is taken so when its
  // line end stands there and every character before it is printable ASCII: no line end, no
  // Ctrl-Z, nothing that could be UTF-8. That is tested on the whole line at once, without
  // finding where anything is; any other line is found by the finder, from where it starts.
  template <bool Wide, typename F>
  void forEachLineWith(F& f) {
    for (;;) {
      const char* p = next_;
      const char* const end = fastEnd_;
      LineEndFinder ends = ends_;
      std::string_view line;
      bool more = true;
      while (more) {
        const char* const start = p;
        if (!takeLine<Wide>(p, end, ends, line)) break;
        more = f(line);
        const auto taken = static_cast<size_t>(p - start);
        const size_t tail = start[taken - 1] != '\n' ? 0 : taken >= 2 && start[taken - 2] == '\r' ? 2 : 1;
        if (!more || tail == 0 || taken - tail < kPlainRunMin) continue;
        const char* const run = p;
#if defined(NTQ_WIDE_LINE_ENDS)
        if constexpr (Wide) p = plainLinesWide(p, end, taken - tail, tail, f, more);
        else
#endif
          p = plainLines<false>(p, end, taken - tail, tail, f, more);
        if (p != run) ends.restart(p);
      }
      next_ = p;
      ends_ = ends;
      if (!more || atEnd() || !f(readLine())) return;
    }
  }

  // The lines from `p` on that are `width` characters and a line end of `tail` bytes, as
  // forEachLineWith tests them, each given to f until it returns false (`more`); returns where
  // the first line that is not so starts. Called out of line (plainLines, plainLinesWide), so
  // that its loop has the registers to itself.
  template <bool Wide, typename F>
  __attribute__((always_inline)) static const char* plainLinesBody(const char* p, const char* end, size_t width, size_t tail,
                                                                   F& f, bool& more) {
    const char endByte = tail == 2 ? '\r' : '\n';
    const size_t step = width + tail;
    const size_t cut = width < kMaxLine ? width : kMaxLine;
    while (static_cast<size_t>(end - p) >= step && p[width] == endByte && (tail == 1 || p[width + 1] == '\n') &&
           plainRun<Wide>(p, width)) {
      const char* const line = p;
      p += step;
      if (!f(std::string_view(line, cut))) {
        more = false;
        break;
      }
    }
    return p;
  }
  template <bool Wide>
  __attribute__((always_inline)) static bool plainRun(const char* p, size_t width) {
#if defined(NTQ_WIDE_LINE_ENDS)
    if constexpr (Wide) return LineEndFinder::plainRunWide(p, width);
#endif
    return LineEndFinder::plainRun(p, width);
  }
  template <bool Wide, typename F>
  __attribute__((noinline)) static const char* plainLines(const char* p, const char* end, size_t width, size_t tail, F& f,
                                                          bool& more) {
    return plainLinesBody<Wide>(p, end, width, tail, f, more);
  }
#if defined(NTQ_WIDE_LINE_ENDS)
  template <typename F>
  NTQ_WIDE_LINE_ENDS __attribute__((noinline)) static const char* plainLinesWide(const char* p, const char* end, size_t width,
                                                                                 size_t tail, F& f, bool& more) {
    return plainLinesBody<true>(p, end, width, tail, f, more);
  }
#endif
#if defined(NTQ_WIDE_LINE_ENDS)
  // The loop built for AVX2, with everything it calls inline built so too.
  template <typename F>
  NTQ_WIDE_LINE_ENDS __attribute__((flatten)) void forEachLineWide(F& f) {
    forEachLineWith<true>(f);
  }
#endif

  std::string_view readLineSlowly();
  bool atEndSlowly();
  // The reading position lives here, in two pointers into the reader's buffer, so that the
  // inline paths above need nothing else: next_ is the first unread byte, and the bytes up to
  // fastEnd_ may be taken without asking the reader. fastEnd_ is the end of the buffered bytes,
  // or next_ itself whenever the slow path must decide (an LF may be pending after a CR, a line
  // given back, no file). ends_ finds the line ends between them.
  void loadPosition();
  void storePosition();
  const char* next_ = nullptr;
  const char* fastEnd_ = nullptr;
  LineEndFinder ends_;
  std::unique_ptr<Impl> impl_;
  std::string path_;
  CatalogueOpener opener_;
};

// What reading a catalogue backwards from its end found.
enum class TailEnd {
  Event,      // its last event
  NoEvent,    // no event at all
  Undecided,  // not from the end: a line longer than the stretch read at once, or no reads at
              // an offset; the catalogue must be read from its start
};

// The last event of `source`'s bytes, read backwards from their end with reads at an offset
// (64 KiB at a time, usually once), into `line` as readLine() would give it. A Ctrl-Z in the
// stretch read ends the file there; one before it is not seen. A failed read is `readError`.
TailEnd lastEventFromTail(ByteSource& source, std::string& line, int& readError);

// The catalogue path: the single argument when there is exactly one, else "NT4_1_1.CAT".
std::string cataloguePathFromArguments(int argc, const char* const* argv);
