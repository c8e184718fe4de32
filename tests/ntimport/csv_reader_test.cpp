#include "ntimport/csv_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Parsed {
  std::vector<std::vector<std::string>> records;
  std::vector<size_t> lines;
};

Parsed readAll(CsvReader& reader) {
  Parsed p;
  std::vector<std::string> fields;
  while (reader.next(fields)) {
    p.records.push_back(fields);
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
      {"a\rb\r", {{"a"}, {"b"}}, {1, 2}},                 // lone CR
      {"\"Vaud, Ch\xC3\xA2teau\",x\n", {{"Vaud, Ch\xC3\xA2teau", "x"}}, {1}},
      {"\"say \"\"hi\"\"\",\"\"\n", {{"say \"hi\"", ""}}, {1}},
      {"a,,\n", {{"a", "", ""}}, {1}},
      {"a,b,", {{"a", "b", ""}}, {1}},
      {"\n\r\n1\n\n2\n", {{"1"}, {"2"}}, {3, 5}},  // empty lines are skipped, but counted
      // A line end inside quotes belongs to the field; the next record's line is still right.
      {"\"two\nlines\",x\r\n\"and\r\nthree\"\ny\n", {{"two\nlines", "x"}, {"and\r\nthree"}, {"y"}}, {1, 3, 5}},
      {"\xEF\xBB\xBFN,Year\n", {{"N", "Year"}}, {1}},  // byte order mark
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    CsvReader reader(c.text);
    const Parsed p = readAll(reader);
    EXPECT_FALSE(reader.failed()) << reader.error().message;
    EXPECT_EQ(p.records, c.records);
    EXPECT_EQ(p.lines, c.lines);
  }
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
    CsvReader reader(c.text);
    const Parsed p = readAll(reader);
    EXPECT_EQ(p.records.size(), c.recordsBefore);
    ASSERT_TRUE(reader.failed());
    EXPECT_EQ(reader.error().line, c.line);
    EXPECT_NE(reader.error().message.find(c.message), std::string::npos) << reader.error().message;
    std::vector<std::string> fields;
    EXPECT_FALSE(reader.next(fields));  // stays failed
  }
}
