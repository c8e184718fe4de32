// Comma-separated values with RFC 4180 quoting, read as a stream of blocks.
// A field wrapped in double quotes may hold commas, line ends and doubled quotes ("" is one ").
// Records end with LF, CR LF or CR; empty lines are skipped; a UTF-8 byte order mark at the very
// start is skipped. Anything else that breaks the quoting rules is an error naming its line.
// Memory is bounded by the longest record, which may not exceed kMaxRecordBytes: the file's
// size does not matter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue_file.h"

// The longest record read, counted in the bytes of the text from its first byte to its line end
// (quotes and commas included): 1 MiB.
inline constexpr size_t kMaxRecordBytes = size_t{1} << 20;

struct CsvError {
  enum class Kind {
    Syntax,   // the text breaks the quoting rules
    TooLong,  // a record longer than the reader's limit
    Read,     // the source could not be read
  };
  size_t line = 0;      // 1-based line of the text where the fault lies
  std::string message;  // plain English, without the line number (for Read, the system's reason)
  Kind kind = Kind::Syntax;
};

// The fields of the record last read. The views stay valid until the next record is read.
class CsvRecord {
 public:
  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](size_t i) const {
    const size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
  }
  std::vector<std::string> strings() const;  // a copy of every field, for tests

 private:
  friend class CsvReader;
  std::string text_;            // the fields' values, one after the other
  std::vector<uint32_t> ends_;  // where each field's value ends in text_
};

class CsvReader {
 public:
  // Reads from `source` on from where it stands, with read(); the caller keeps it alive while
  // reading. A failed read is an error of kind Read, its message the system's reason.
  explicit CsvReader(ByteSource& source, size_t maxRecordBytes = kMaxRecordBytes);

  // Reads the next record into record(). False at the end of the text and on an error; error()
  // tells them apart. After an error every call returns false.
  bool next();
  const CsvRecord& record() const { return record_; }

  // The line on which the record last read starts, and how many records were read (the header
  // row included).
  size_t recordLine() const { return recordLine_; }
  size_t recordCount() const { return records_; }

  bool failed() const { return failed_; }
  const CsvError& error() const { return error_; }

 private:
  // The byte at the reading position, refilling the buffer as needed; -1 at the end.
  int peek() {
    if (pos_ < end_) return static_cast<unsigned char>(buffer_[pos_]);
    return refill() ? static_cast<unsigned char>(buffer_[pos_]) : -1;
  }
  // Past the byte peek() gave, counting it against the record's limit; false past the limit.
  bool advance() {
    ++pos_;
    return ++recordBytes_ <= maxRecordBytes_;
  }
  bool refill();
  bool fail(size_t line, std::string message, CsvError::Kind kind = CsvError::Kind::Syntax);
  bool tooLong();
  bool skipLineEnd();  // past a CR, an LF or a CR LF; false on an error
  // Takes the buffered bytes up to `stop` into `text`; false past the record's limit.
  bool takeRun(std::string& text, const char* stop);

  ByteSource& source_;
  size_t maxRecordBytes_;
  std::unique_ptr<char[]> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool sourceDone_ = false;
  bool atStart_ = true;
  size_t recordBytes_ = 0;
  size_t line_ = 1;
  size_t recordLine_ = 0;
  size_t records_ = 0;
  bool failed_ = false;
  CsvError error_;
  CsvRecord record_;
};
