/*
 * Splits a stream of bytes into records while holding one block of input and the current record.
 * next() looks at each byte through peek(), which refills the block when it is used up; advance()
 * and takeRun() move on and charge the bytes to the record's limit. A field may run across blocks,
 * since its value is gathered in the record's text. The first fault goes through fail() and is
 * final, so a caller loops on next() and then asks failed().
 */
#include "ntimport/csv_reader.h"

#include <algorithm>
#include <limits>

#include "sys/files.h"

namespace {

constexpr size_t kBufferSize = 64 * 1024;

// The first of `stops` in [p, end), or end.
template <size_t N>
const char* findAny(const char* p, const char* end, const char (&stops)[N]) {
  // N counts the zero that ends the literal; i + 1 < N leaves it out, so a zero byte in the text
  // is not a stop.
  for (; p != end; ++p)
    for (size_t i = 0; i + 1 < N; ++i)
      if (*p == stops[i]) return p;
  return end;
}

}  // namespace

std::vector<std::string> CsvRecord::strings() const {
  std::vector<std::string> out;
  for (size_t i = 0; i < size(); ++i) out.emplace_back((*this)[i]);
  return out;
}

// The limit is capped at what 32 bits hold because CsvRecord keeps the fields' ends as uint32_t.
CsvReader::CsvReader(ByteSource& source, size_t maxRecordBytes)
    : source_(source),
      maxRecordBytes_(std::min<size_t>(maxRecordBytes, std::numeric_limits<uint32_t>::max())),
      buffer_(new char[kBufferSize]) {}

// Clears the record, so no half-read fields can be taken for a row, and returns false so that
// callers can return its result directly.
bool CsvReader::fail(size_t line, std::string message, CsvError::Kind kind) {
  failed_ = true;
  error_ = {line, std::move(message), kind};
  record_.text_.clear();
  record_.ends_.clear();
  return false;
}

bool CsvReader::tooLong() {
  return fail(recordLine_, "longer than " + std::to_string(maxRecordBytes_) + " bytes", CsvError::Kind::TooLong);
}

// Overwrites the block, so it may run only once the block is used up, as peek() sees to. A read
// that gives no bytes ends the source for good. peek() then gives -1 for the end and for a failure
// alike, which is why callers look at failed_ afterwards.
bool CsvReader::refill() {
  if (failed_ || sourceDone_) return false;
  pos_ = 0;
  end_ = 0;
  const ReadResult r = source_.read(buffer_.get(), kBufferSize);
  end_ = r.size;
  if (end_ > 0) return true;
  sourceDone_ = true;
  if (r.error != 0) fail(line_, errorText(r.error), CsvError::Kind::Read);
  return false;
}

bool CsvReader::takeRun(std::string& text, const char* stop) {
  const char* const start = buffer_.get() + pos_;
  const size_t n = static_cast<size_t>(stop - start);
  // The limit is tested before the bytes are appended, so the text never outgrows it. When `stop`
  // is the block's end, the caller's next peek() refills and the field goes on.
  recordBytes_ += n;
  if (recordBytes_ > maxRecordBytes_) return false;
  text.append(start, n);
  pos_ += n;
  return true;
}

// Expects a CR or an LF at the reading position. The LF of a CR LF may lie in the next block, so
// this peek() can meet a read error.
bool CsvReader::skipLineEnd() {
  const int c = peek();
  ++pos_;
  ++line_;
  if (c == '\r' && peek() == '\n') ++pos_;
  return !failed_;
}

bool CsvReader::next() {
  record_.text_.clear();
  record_.ends_.clear();
  if (failed_) return false;
  if (atStart_) {
    atStart_ = false;
    // A byte order mark may fall across the source's blocks: take it byte by byte.
    static constexpr std::string_view kBom = "\xEF\xBB\xBF";
    size_t matched = 0;
    while (matched < kBom.size() && peek() == static_cast<unsigned char>(kBom[matched])) {
      ++pos_;
      ++matched;
    }
    if (failed_) return false;
    // A partial mark is text: put its bytes back in front of the field they start.
    if (matched > 0 && matched < kBom.size()) record_.text_.assign(kBom.substr(0, matched));
    recordBytes_ = matched;
  }
  std::string& text = record_.text_;
  if (text.empty()) {
    // Empty lines give no record but still move line_, so the record after them is named by its
    // true line.
    for (int c = peek(); c == '\n' || c == '\r'; c = peek())
      if (!skipLineEnd()) return false;
    if (peek() < 0) return false;
    recordBytes_ = 0;
  }
  recordLine_ = line_;
  ++records_;
  for (;;) {
    // A quote opens a quoted field only while the field is still empty, that is, while the text
    // ends where the last field did.
    if (peek() == '"' && text.size() == (record_.ends_.empty() ? 0 : record_.ends_.back())) {
      const size_t openedOn = line_;
      if (!advance()) return tooLong();
      for (;;) {
        const int c = peek();
        if (c < 0) {
          if (failed_) return false;
          return fail(openedOn, "unterminated quote: the quoted field opened here never closes");
        }
        if (c == '"') {
          if (!advance()) return tooLong();
          // For "a""b" the second quote is followed by a third, so one quote goes into the value;
          // the last is followed by something else and closes the field.
          if (peek() != '"') break;
          if (!advance()) return tooLong();
          text.push_back('"');
          continue;
        }
        if (c == '\n' || c == '\r') {
          // A line end inside quotes belongs to the field; count it so later lines are named right.
          text.push_back(static_cast<char>(c));
          if (!advance()) return tooLong();
          if (c == '\r' && peek() == '\n') {
            text.push_back('\n');
            if (!advance()) return tooLong();
          }
          ++line_;
          continue;
        }
        if (!takeRun(text, findAny(buffer_.get() + pos_, buffer_.get() + end_, "\"\r\n"))) return tooLong();
      }
      if (failed_) return false;
      const int after = peek();
      // Even a blank after the closing quote is refused.
      if (after >= 0 && after != ',' && after != '\n' && after != '\r')
        return fail(line_, "unexpected character after a closing quote (field " + std::to_string(record_.ends_.size() + 1) + ")");
    } else {
      for (;;) {
        const int c = peek();
        if (c < 0 || c == ',' || c == '\n' || c == '\r') break;
        if (c == '"')
          return fail(line_, "quote inside an unquoted field (field " + std::to_string(record_.ends_.size() + 1) + ")");
        if (!takeRun(text, findAny(buffer_.get() + pos_, buffer_.get() + end_, ",\"\r\n"))) return tooLong();
      }
    }
    if (failed_) return false;
    // Ends are running totals: a,,b gives 1, 1, 2, the repeated end marking the empty field. A
    // comma before the line end leads to one more turn and so to an empty last field.
    record_.ends_.push_back(static_cast<uint32_t>(text.size()));
    const int c = peek();
    // The last record needs no line end.
    if (c < 0) return !failed_;
    if (c == ',') {
      if (!advance()) return tooLong();
      continue;
    }
    return skipLineEnd();
  }
}
