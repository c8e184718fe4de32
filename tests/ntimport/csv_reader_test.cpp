#include "ntimport/csv_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "support/failing_source.h"
#include "support/memory_source.h"

namespace {

struct Parsed {
  std::vector<std::vector<std::string>> records;
  std::vector<size_t> lines;
};

Parsed readAll(CsvReader& reader) {
  Parsed p;
  while (reader.next()) {
    p.records.push_back(reader.record().strings());
    p.lines.push_back(reader.recordLine());
  }
  return p;
}

using Records = std::vector<std::vector<std::string>>;

}  // namespace

TEST(CsvReader, ReadsQuotedFieldsAndEveryLineEnd) {
  struct Case {
    std::string text;
    Records records;
    std::vector<size_t> lines;
  } cases[] = {
      {"a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}, {1, 2}},
      {"a,b\r\n1,2", {{"a", "b"}, {"1", "2"}}, {1, 2}},  // CR LF, and no line end at the end
      {"a\rb\r", {{"a"}, {"b"}}, {1, 2}},                // lone CR
      {"\"Vaud, Ch\xC3\xA2teau\",x\n", {{"Vaud, Ch\xC3\xA2teau", "x"}}, {1}},
      {"\"say \"\"hi\"\"\",\"\"\n", {{"say \"hi\"", ""}}, {1}},
      {"a,,\n", {{"a", "", ""}}, {1}},
      {"a,b,", {{"a", "b", ""}}, {1}},
      {"\n\r\n1\n\n2\n", {{"1"}, {"2"}}, {3, 5}},  // empty lines are skipped, but counted
      // A line end inside quotes belongs to the field; the next record's line is still right.
      {"\"two\nlines\",x\r\n\"and\r\nthree\"\ny\n", {{"two\nlines", "x"}, {"and\r\nthree"}, {"y"}}, {1, 3, 5}},
      {"\xEF\xBB\xBFN,Year\n", {{"N", "Year"}}, {1}},            // byte order mark
      {"\xEF\xBBN\n\xEF\n", {{"\xEF\xBBN"}, {"\xEF"}}, {1, 2}},  // part of one is text
      {"\xEF\xBB\xBF\n\na\n", {{"a"}}, {3}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    // Whole, and streamed in blocks so small that every quote, line end and mark falls across
    // their edges.
    for (const size_t block : {size_t{0}, size_t{1}, size_t{2}, size_t{3}}) {
      SCOPED_TRACE("blocks of " + std::to_string(block));
      MemorySource source(c.text, block == 0 ? std::vector<size_t>{} : std::vector<size_t>{block});
      CsvReader reader(source);
      const Parsed p = readAll(reader);
      EXPECT_FALSE(reader.failed()) << reader.error().message;
      EXPECT_EQ(p.records, c.records);
      EXPECT_EQ(p.lines, c.lines);
    }
  }
}

TEST(CsvReader, RecordsLongerThanTheLimitAreAnErrorNamingTheirLine) {
  // Quotes, commas and line ends inside quotes count; the line end after the record does not.
  struct Case {
    std::string text;
    size_t limit;
    size_t recordsRead;  // before the error, or in all when there is none
    size_t errorLine;    // 0: no error
  } cases[] = {
      {"abcd\nxy\n", 4, 2, 0},  // exactly the limit
      {"abcd\nabcde\nxy\n", 4, 1, 2},
      {"a,bc\r\nxy", 4, 2, 0},
      {"a,b,c\n", 4, 0, 1},
      {"\"ab\"\n", 4, 1, 0},
      {"\"abc\"\n", 4, 0, 1},
      {"x\n\"a\nb\nc\"\n", 6, 1, 2},                              // the record's first line is named
      {"x\n\"" + std::string(100000, 'q') + "\"\n", 1000, 1, 2},  // never closed within the limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text.substr(0, 40) + "\", limit " + std::to_string(c.limit));
    MemorySource source(c.text, {3});
    CsvReader reader(source, c.limit);
    const Parsed p = readAll(reader);
    EXPECT_EQ(p.records.size(), c.recordsRead);
    EXPECT_EQ(reader.failed(), c.errorLine != 0);
    if (c.errorLine == 0) continue;
    EXPECT_EQ(reader.error().kind, CsvError::Kind::TooLong);
    EXPECT_EQ(reader.error().line, c.errorLine);
    EXPECT_EQ(reader.error().message, "longer than " + std::to_string(c.limit) + " bytes");
  }
  EXPECT_EQ(kMaxRecordBytes, 1048576u);
}

TEST(CsvReader, AReadErrorIsAnErrorOfItsOwnKind) {
  // Gives its text up to the cut record, then fails.
  FailingSource source("a,b\n1,2\n3,4\n", 10, EIO);
  CsvReader reader(source);
  const Parsed p = readAll(reader);
  EXPECT_EQ(p.records, (Records{{"a", "b"}, {"1", "2"}}));  // the record cut short is not given
  ASSERT_TRUE(reader.failed());
  EXPECT_EQ(reader.error().kind, CsvError::Kind::Read);
  EXPECT_EQ(reader.error().message, "Input/output error");
  EXPECT_EQ(reader.error().line, 3u);
}

TEST(CsvReader, BrokenQuotingIsAnErrorNamingItsLine) {
  struct Case {
    std::string text;
    size_t recordsBefore;
    size_t line;
    std::string message;
  } cases[] = {
      {"a,b\n1,\"open\n2,3\n4,5\n", 1, 2, "unterminated quote"},
      {"a,b\n1,x\"y\n", 1, 2, "quote inside an unquoted field (field 2)"},
      {"a,b\n\"q\"x,1\n", 1, 2, "unexpected character after a closing quote (field 1)"},
      {"\"a\nb\" c\n", 0, 2, "unexpected character after a closing quote"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    MemorySource source(c.text);
    CsvReader reader(source);
    const Parsed p = readAll(reader);
    EXPECT_EQ(p.records.size(), c.recordsBefore);
    ASSERT_TRUE(reader.failed());
    EXPECT_EQ(reader.error().line, c.line);
    EXPECT_NE(reader.error().message.find(c.message), std::string::npos) << reader.error().message;
    EXPECT_FALSE(reader.next());  // stays failed
  }
}
