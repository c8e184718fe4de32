// Reading the catalogue: a streaming line reader over block reads, and the start-up survey.
// The catalogue is outside input: any byte may appear, lines may be empty, huge or unended.
// Lines are cut at 255 characters; memory stays the same whatever the file's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "catalogue/line_ends.h"
#include "catalogue/record.h"
#include "catalogue/line_mode.h"

// Where the reader's bytes come from: a file, or memory in tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `buffer`; 0 at the end. Never fails: an error reads as the end.
  virtual size_t read(char* buffer, size_t size) = 0;
};

// Opens `path` for reading. Empty when it cannot be opened or is not a regular file.
std::unique_ptr<ByteSource> openFileSource(const std::string& path);

// The catalogue file: the path, the open file and the line mode.
class CatalogueFile {
 public:
  CatalogueFile();
  ~CatalogueFile();
  CatalogueFile(const CatalogueFile&) = delete;
  CatalogueFile& operator=(const CatalogueFile&) = delete;

  // Opens `path` from its first line. False when it cannot be opened.
  bool open(const std::string& path);
  // Reads from `source` instead of a file (tests, fuzzing). rewind() is then not possible.
  // `bufferSize` (0: the size files are read with, 256 KiB) lets a test reach a line longer
  // than the whole buffer with a short text.
  void openSource(std::unique_ptr<ByteSource> source, size_t bufferSize = 0);

  void setLineMode(LineMode mode) {
    mode_ = mode;
    ends_.restart(next_);
  }
  LineMode lineMode() const { return mode_; }
  void setEncoding(TextEncoding encoding);

  // The next line, at most 255 characters, without its line end. The view stays valid until the
  // next call. In UTF-8 encoding the line is turned into code page 437 first.
  std::string_view readLine() {
    std::string_view line;
    if (takeLine(next_, fastEnd_, ends_, mode_, line)) return line;
    return readLineSlowly();
  }

  // Calls f(line) for every line from here to the end of the file, the lines that a loop of
  // atEnd() and readLine() would give, until f returns false. Faster than that loop: the reading
  // position stays in registers from line to line. f must not read from this file itself.
  template <typename F>
  void forEachLine(F&& f) {
    for (;;) {
      const char* p = next_;
      const char* const end = fastEnd_;
      LineEndFinder ends = ends_;
      std::string_view line;
      bool more = true;
      while (more && takeLine(p, end, ends, mode_, line)) more = f(line);
      next_ = p;
      ends_ = ends;
      if (!more || atEnd() || !f(readLine())) return;
    }
  }

  // Reads every line from here to the end of the file, as a loop of readLine() would in code
  // page 437, and returns the first `keep` bytes (at most 1020) of the last one that holds at
  // least one character; an empty view when none does. The view stays valid until the next
  // read. Much faster than the loop: the lines are not cut one by one, each block is searched
  // from its end.
  std::string_view lastNonEmptyLine(size_t keep);

  // True at the physical end of the file or at a Ctrl-Z at the reading position.
  bool atEnd() { return next_ != fastEnd_ ? false : atEndSlowly(); }
  // Closes the file and opens it again at its first line. False when it no longer opens.
  bool rewind();
  // Reads and discards `headerLineCount` - 1 lines.
  void skipHeader(int64_t headerLineCount);
  void close();
  bool isOpen() const;

  // While watched, every byte read is checked for UTF-8 (the survey decides the encoding).
  void watchEncoding();
  // UTF-8 when every byte above 127 read so far formed a valid sequence and there was one.
  TextEncoding watchedEncoding() const;

 private:
  struct Impl;

  // The common case of reading a line, inline: a code page 437 line whose end lies before `end`,
  // and in Normal mode the byte after its CR too (whether it is an LF decides where the next
  // line starts). False, with nothing changed, when the slow path must read the line.
  static bool takeLine(const char*& next, const char* end, LineEndFinder& ends, LineMode mode,
                       std::string_view& line) {
    const char* const p = next;
    if (p == end) return false;
    if (mode == LineMode::Normal) {
      const char* cr = ends.next(end, '\r');
      if (!cr || cr + 1 == end) return false;
      ends.take();
      next = cr + 1 + (cr[1] == '\n');
      line = cutText(std::string_view(p, static_cast<size_t>(cr - p)), kMaxLine);
      return true;
    }
    const char* lf = ends.next(end, '\n');
    if (!lf) return false;
    ends.take();
    next = lf + 1;
    const char* stop = lf != p && lf[-1] == '\r' ? lf - 1 : lf;  // the CR belongs to the line end
    line = cutText(std::string_view(p, static_cast<size_t>(stop - p)), kMaxLine);
    return true;
  }

  std::string_view readLineSlowly();
  bool atEndSlowly();
  // The reading position lives here, in two pointers into the reader's buffer, so that the
  // inline paths above need nothing else: next_ is the first unread byte, and the bytes up to
  // fastEnd_ may be taken without asking the reader. fastEnd_ is the end of the buffered bytes
  // (or the Ctrl-Z), or next_ itself whenever the slow path must decide (an LF may be pending
  // after a CR, UTF-8 lines, no file). ends_ finds the line ends between them.
  void loadPosition();
  void storePosition();
  const char* next_ = nullptr;
  const char* fastEnd_ = nullptr;
  LineEndFinder ends_;
  std::unique_ptr<Impl> impl_;
  std::string path_;
  LineMode mode_ = LineMode::Normal;
  TextEncoding encoding_ = TextEncoding::Cp437;
};

// The catalogue path: the single argument when there is exactly one, else "NT4_1_1.CAT".
std::string cataloguePathFromArguments(int argc, const char* const* argv);

// The line mode a catalogue needs: LfOnly exactly when its first line end is a lone LF (an LF
// met before any CR); Normal otherwise, also when it has no line end at all.
LineMode detectLineMode(ByteSource& source);
