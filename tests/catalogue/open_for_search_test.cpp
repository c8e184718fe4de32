// Opening a catalogue for one search: the survey's figures from the first lines and the end of
// the file, read backwards, must be the start-up survey's, and the reading must go on at the
// first event, in one reading of the file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalogue/catalogue_file.h"
#include "catalogue/record.h"
#include "catalogue/survey.h"
#include "support/memory_source.h"
#include "support/test_random.h"

namespace {

std::string event(int year, const std::string& area = "MESSINA") {
  std::string line(134, ' ');
  const std::string y = std::to_string(year);
  line.replace(14 - y.size(), y.size(), y);
  line.replace(31, area.size(), area);
  return line;
}

// Sources over `bytes`, counting the bytes they hand out in all.
struct Opened {
  std::string bytes;
  bool positional = true;
  size_t bytesRead = 0;

  CatalogueOpener opener() {
    return [this](const std::string&) -> std::unique_ptr<ByteSource> {
      struct Counting final : ByteSource {
        Counting(Opened& o) : owner(o), inner(o.bytes) {
          if (!o.positional) inner.withoutPositionalReads();
        }
        ReadResult read(char* b, size_t n) override { return count(inner.read(b, n)); }
        std::optional<uint64_t> size() override { return inner.size(); }
        ReadResult readAt(char* b, size_t n, uint64_t at) override { return count(inner.readAt(b, n, at)); }
        ReadResult count(ReadResult r) {
          owner.bytesRead += r.size;
          return r;
        }
        Opened& owner;
        MemorySource inner;
      };
      return std::make_unique<Counting>(*this);
    };
  }
};

void expectSameSurvey(const std::string& bytes, bool positional = true) {
  const std::optional<CatalogueSurvey> want = surveyCatalogue(std::make_unique<MemorySource>(bytes));
  ASSERT_TRUE(want.has_value());
  Opened opened{bytes, positional};
  CatalogueFile file;
  const std::optional<CatalogueSurvey> got = openForSearch(file, "x", opened.opener());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->lineMode, want->lineMode);
  EXPECT_EQ(got->headerLineCount, want->headerLineCount);
  EXPECT_EQ(got->years.yearFrom, want->years.yearFrom);
  EXPECT_EQ(got->years.yearFromText, want->years.yearFromText);
  EXPECT_EQ(got->years.yearTo, want->years.yearTo);
  EXPECT_EQ(got->years.yearToText, want->years.yearToText);

  // The lines from the first event on: those after the survey's header lines.
  CatalogueFile plain;
  plain.openSource(std::make_unique<MemorySource>(bytes));
  plain.skipHeader(want->headerLineCount);
  std::vector<std::string> expected, lines;
  if (want->years.yearFrom > 0) {
    while (!plain.atEnd()) expected.emplace_back(plain.readLine());
  }
  file.forEachLine([&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
  EXPECT_EQ(lines, expected);
}

}  // namespace

TEST(OpenForSearch, FindsWhatTheSurveyFindsWithTheTailReadBackwards) {
  const std::string crlf = "\r\n";
  std::string trailer;  // more than one stretch of the tail of lines that are no event
  while (trailer.size() < 200 * 1024) trailer += std::string(100, '-') + crlf;
  const struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"plain", "NT 4.1\r\n\r\n" + event(1005) + crlf + event(2020) + crlf},
      {"footer", event(1005) + crlf + event(2020) + crlf + "fine" + crlf},
      {"lf, no final line end", event(1005) + "\n" + event(1999)},
      {"ctrl-z at the end", event(1005) + crlf + event(1999) + crlf + "\x1A"},
      {"events after a ctrl-z near the end", event(1005) + crlf + event(1500) + crlf + "\x1A" + event(1999) + crlf},
      {"utf-8 year", event(1005) + crlf +
                         "\xC3\xA0"
                         "         1905" +
                         crlf},
      {"one event", "h\r\n" + event(1700) + crlf + "h\r\n"},
      {"no event", "h\r\nnothing\r\n"},
      {"empty", ""},
      {"lines without events over several stretches", event(1005) + crlf + event(1888) + crlf + trailer},
      {"a last line longer than a stretch", event(1005) + crlf + event(1888) + crlf + std::string(100000, 'x')},
      {"a first event only, then a long tail", event(1005) + crlf + trailer + std::string(70000, 'y') + crlf + trailer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectSameSurvey(c.bytes);
    expectSameSurvey(c.bytes, false);  // without reads at an offset: read again from the start
  }

  // Random texts of pieces, as for the reader's last event.
  testsupport::TestRandom next(77);
  const std::string pieces[] = {"\r", "\n", "\r\n", "          1", "          12", "34", "\xC3\xA0", " ", "x", "\x1A", "\xFF"};
  for (int i = 0; i < 2000; ++i) {
    std::string bytes;
    const size_t n = next() % 40;
    for (size_t j = 0; j < n; ++j)
      bytes += next() % 10 == 0 ? std::string(next() % 300, 'x') : pieces[next() % std::size(pieces)];
    SCOPED_TRACE("case " + std::to_string(i));
    expectSameSurvey(bytes);
  }
}

// One reading: the bytes handed out in all are the file's, and the tail's one stretch.
TEST(OpenForSearch, ReadsTheFileOnce) {
  std::string bytes = "Catalogo\r\n";
  for (int i = 0; i < 20000; ++i) bytes += event(1000 + i % 1000) + "\r\n";
  Opened opened{bytes};
  CatalogueFile file;
  ASSERT_TRUE(openForSearch(file, "x", opened.opener()).has_value());
  int64_t events = 0;
  file.forEachLine([&](std::string_view line) {
    events += recordYear(line) > 0;
    return true;
  });
  EXPECT_EQ(events, 20000);
  EXPECT_LE(opened.bytesRead, bytes.size() + 64 * 1024);
}
