#include "ntimport/csv_reader.h"

CsvReader::CsvReader(std::string_view text) : text_(text) {
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

bool CsvReader::fail(size_t line, std::string message) {
  failed_ = true;
  error_ = {line, std::move(message)};
  return false;
}

bool CsvReader::atLineEnd() const { return text_[pos_] == '\n' || text_[pos_] == '\r'; }

void CsvReader::skipLineEnd() {
  if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
  ++pos_;
  ++line_;
}

bool CsvReader::next(std::vector<std::string>& fields) {
  fields.clear();
  if (failed_) return false;
  while (pos_ < text_.size() && atLineEnd()) skipLineEnd();
  if (pos_ >= text_.size()) return false;

  recordLine_ = line_;
  for (;;) {
    std::string& field = fields.emplace_back();
    if (pos_ < text_.size() && text_[pos_] == '"') {
      const size_t openedOn = line_;
      ++pos_;
      for (;;) {
        if (pos_ >= text_.size())
          return fail(openedOn, "unterminated quote: the quoted field opened here never closes");
        const char c = text_[pos_];
        if (c == '"') {
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
            field.push_back('"');
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        // A line end inside quotes belongs to the field; count it so later lines are named right.
        if (c == '\n' || (c == '\r' && (pos_ + 1 >= text_.size() || text_[pos_ + 1] != '\n'))) ++line_;
        field.push_back(c);
        ++pos_;
      }
      if (pos_ < text_.size() && text_[pos_] != ',' && !atLineEnd())
        return fail(line_, "unexpected character after a closing quote (field " +
                               std::to_string(fields.size()) + ")");
    } else {
      const size_t start = pos_;
      while (pos_ < text_.size() && text_[pos_] != ',' && !atLineEnd()) {
        if (text_[pos_] == '"')
          return fail(line_, "quote inside an unquoted field (field " + std::to_string(fields.size()) + ")");
        ++pos_;
      }
      field.assign(text_.substr(start, pos_ - start));
    }
    if (pos_ >= text_.size()) return true;
    if (text_[pos_] == ',') {
      ++pos_;
      continue;
    }
    skipLineEnd();
    return true;
  }
}
