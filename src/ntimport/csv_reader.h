// Comma-separated values with RFC 4180 quoting, read from text in memory.
// A field wrapped in double quotes may hold commas, line ends and doubled quotes ("" is one ").
// Records end with LF, CR LF or CR; empty lines are skipped; a UTF-8 byte order mark at the very
// start is skipped. Anything else that breaks the quoting rules is an error naming its line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct CsvError {
  size_t line = 0;      // 1-based line of the text where the fault lies
  std::string message;  // plain English, without the line number
};

class CsvReader {
 public:
  // The reader keeps a view of `text`: the caller keeps the text alive while reading.
  explicit CsvReader(std::string_view text);

  // Reads the next record into `fields` (replacing what was there). False at the end of the
  // text and on an error; error() tells them apart. After an error every call returns false.
  bool next(std::vector<std::string>& fields);

  // The line on which the record last read starts.
  size_t recordLine() const { return recordLine_; }

  bool failed() const { return failed_; }
  const CsvError& error() const { return error_; }

 private:
  bool fail(size_t line, std::string message);
  bool atLineEnd() const;
  void skipLineEnd();

  std::string_view text_;
  size_t pos_ = 0;
  size_t line_ = 1;
  size_t recordLine_ = 0;
  bool failed_ = false;
  CsvError error_;
};
