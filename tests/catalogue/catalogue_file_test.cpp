#include "catalogue/catalogue_file.h"
#include "catalogue/survey.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/memory_source.h"
#include "text/cp437.h"
#include "catalogue/record.h"
#include "support/test_random.h"
#include "support/temp_dir.h"
#include "support/catalogue_lines.h"

namespace {

std::vector<std::string> readAll(const std::string& bytes, std::vector<size_t> blocks, size_t bufferSize = 0) {
  CatalogueFile file;
  file.openSource(std::make_unique<MemorySource>(bytes, std::move(blocks)), bufferSize);
  std::vector<std::string> lines;
  while (!file.atEnd()) lines.emplace_back(file.readLine());
  return lines;
}

// An event line of full width: the year in columns 11-14 and the area in 32-53.
// An event whose year stands right-aligned in columns 11-14.
std::string event(int year, const std::string& area = "MESSINA") {
  std::string y = std::to_string(year);
  y.insert(0, 4 - std::min<size_t>(4, y.size()), ' ');
  return catalogueLine({{field::Year, y}, {field::Area, area}});
}

const std::vector<std::vector<size_t>> kBlockings = {{}, {1}, {2}, {3, 1, 7}, {64}};

}  // namespace

TEST(CatalogueFile, SplitsLinesAtEveryLineEndWhateverTheBlockSizes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"crlf", "a\r\nb\r\n", {"a", "b"}},
      {"cr only", "a\rb\r", {"a", "b"}},
      {"lf only", "a\nb\n", {"a", "b"}},
      {"lf lines after crlf lines", "a\r\nb\r\nc\nd\n", {"a", "b", "c", "d"}},
      {"every mix", "a\nb\r\nc\rd\n\re", {"a", "b", "c", "d", "", "e"}},
      {"lf then cr is two line ends", "a\n\rb", {"a", "", "b"}},
      {"empty lines kept", "a\r\n\r\n\rb", {"a", "", "", "b"}},
      {"no final line end", "a\r\nbc", {"a", "bc"}},
      {"short lines never merge", "ab\n\ncd\nef", {"ab", "", "cd", "ef"}},
      {"ctrl-z ends the file",
       "a\r\nb\x1A"
       "c\r\nd\r\n",
       {"a", "b"}},
      {"ctrl-z after a line end", "a\r\n\x1A", {"a"}},
      {"ctrl-z after cr, before lf", "a\r\x1A\n", {"a"}},
      {"ctrl-z first",
       "\x1A"
       "abc\r\n",
       {}},
      {"ctrl-z after lf", "a\nb\x1A\n", {"a", "b"}},
      {"any other byte kept", std::string("\0\x1B[2J\xFF\x9B\x07\r\n", 10), {std::string("\0\x1B[2J\xFF\x9B\x07", 8)}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    for (const auto& blocks : kBlockings) {
      SCOPED_TRACE(std::string(c.name) + ", first block " + (blocks.empty() ? "all" : std::to_string(blocks[0])));
      EXPECT_EQ(readAll(c.bytes, blocks), c.lines);
    }
  }
}

// The reader finds line ends 64 bytes at a time and refills its buffer in the middle of lines:
// over long streams of lines of every length, mostly of full width, with stray CRs and LFs,
// bytes above 127 (some lines UTF-8, some not) and a Ctrl-Z near the end, it must split and
// decode exactly as the plain rule does.
bool isUtf8Text(std::string_view text) {
  bool sequence = false;
  for (size_t i = 0; i < text.size();) {
    const Utf8Char u = decodeUtf8(text.substr(i));
    if (u.length == 0) return false;
    sequence |= u.length > 1;
    i += u.length;
  }
  return sequence;
}

std::vector<std::string> splitPlainly(const std::string& bytes) {
  std::string_view rest(bytes);
  rest = rest.substr(0, rest.find('\x1A'));
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < rest.size()) {
    const size_t j = rest.find_first_of("\r\n", i);
    const std::string_view raw = rest.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    const std::string utf8 = utf8ToCp437(raw);
    lines.emplace_back(cutText(isUtf8Text(raw) ? std::string_view(utf8) : raw, 255));
    if (j == std::string_view::npos) break;
    i = j + 1;
    if (rest[j] == '\r' && i < rest.size() && rest[i] == '\n') ++i;
  }
  return lines;
}

TEST(CatalogueFile, SplitsLongStreamsAsThePlainRuleDoes) {
  testsupport::TestRandom next(99);
  std::string bytes;
  while (bytes.size() < 700 * 1024) {
    const uint64_t kind = next() % 10;
    const size_t length = kind < 7 ? 134 : kind < 9 ? next() % 140 : next() % 400;
    const uint64_t high = next() % 8;  // some lines hold e-grave in UTF-8, some the byte 0x8A
    for (size_t k = 0; k < length; ++k) {
      const uint64_t r = next() % 200;
      if (r == 0) bytes += '\r';
      else if (r == 1) bytes += '\n';
      else if (r < 5 && high == 1) bytes += "\xC3\xA8";
      else if (r < 5 && high == 2) bytes += '\x8A';
      else bytes += static_cast<char>('a' + r % 26);
    }
    const uint64_t end = next() % 4;
    bytes += end == 0 ? "\r" : end == 1 ? "\n" : "\r\n";
  }
  bytes +=
      "tail\x1A"
      "after\r\n";
  const std::vector<std::string> expected = splitPlainly(bytes);
  for (const auto& blocks : std::vector<std::vector<size_t>>{{}, {64}, {4093, 1, 70000}}) {
    SCOPED_TRACE("first block " + (blocks.empty() ? std::string("all") : std::to_string(blocks[0])));
    const std::vector<std::string> lines = readAll(bytes, blocks);
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], expected[i]) << "line " << i;

    // The batch reading: the same lines; stopped half way, readLine goes on from there.
    CatalogueFile file;
    file.openSource(std::make_unique<MemorySource>(bytes, blocks));
    std::vector<std::string> batch;
    file.forEachLine([&](std::string_view line) {
      batch.emplace_back(line);
      return batch.size() < expected.size() / 2;
    });
    while (!file.atEnd()) batch.emplace_back(file.readLine());
    ASSERT_EQ(batch.size(), expected.size());
    for (size_t i = 0; i < batch.size(); ++i) ASSERT_EQ(batch[i], expected[i]) << "line " << i;
  }
}

// After a line of some width the reader tries the next at the same width, testing the whole
// line at once: whatever breaks a run (a line end, a control character or a byte above 127 at
// any place inside a line, a line a byte longer or shorter, a lone CR or LF among CR-LF lines,
// a Ctrl-Z) must end it where the plain rule does, across the buffer's refills, with lines
// longer than the cut and a last line without its end.
TEST(CatalogueFile, RunsOfLinesOfOneWidthSplitAsThePlainRuleDoes) {
  testsupport::TestRandom next(2027);
  const std::string kBreaks[] = {"\r", "\n", "\r\n", "\t", "\x01", "\xC3\xA8", "\x8A", "\xFF"};
  for (const size_t width : {32, 33, 134, 300}) {
    std::string bytes;
    while (bytes.size() < 400 * 1024) {
      std::string line;
      for (size_t k = 0; k < width; ++k) line += static_cast<char>(' ' + next() % 96);  // 32 to 127
      const uint64_t r = next() % 24;
      if (r == 0) line.insert(next() % (line.size() + 1), kBreaks[next() % std::size(kBreaks)]);
      else if (r == 1) line.pop_back();
      else if (r == 2) line += 'x';
      bytes += line + (r == 3 ? "\r" : r == 4 ? "\n" : "\r\n");
    }
    // The last line without its end, or a Ctrl-Z in a run.
    bytes += width % 2 ? std::string(width, 'y') : std::string(width, 'z') + "\r\n" + std::string(width, 'z') + "\x1A" + "q\r\n";
    const std::vector<std::string> expected = splitPlainly(bytes);
    for (const auto& [blocks, buffer] :
         std::vector<std::pair<std::vector<size_t>, size_t>>{{{}, 0}, {{4093, 1, 70000}, 0}, {{}, 1000}, {{}, width + 1}}) {
      SCOPED_TRACE("width " + std::to_string(width) + ", buffer " + std::to_string(buffer));
      CatalogueFile file;
      file.openSource(std::make_unique<MemorySource>(bytes, blocks), buffer);
      std::vector<std::string> lines;
      file.forEachLine([&](std::string_view line) {
        lines.emplace_back(line);
        return true;
      });
      ASSERT_EQ(lines.size(), expected.size());
      for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], expected[i]) << "line " << i;
    }
  }
}

// The survey asks only for the last event, which the reader finds from the end of each block:
// it must be the one a loop of readLine gives, from wherever the reading stands, whatever the
// buffer and the blocks, with line ends split across blocks, lines longer than the buffer,
// empty lines, lines that are not events, UTF-8 before the year and a Ctrl-Z at the end.
TEST(CatalogueFile, LastEventLineIsTheOneReadLineGives) {
  testsupport::TestRandom next(5150);
  const std::string kPieces[] = {"\r", "\n", "\r\n", "          1", "          12", "34", "\xC3\xA0", " ", "x", "\r\r", "\n\n"};
  for (int i = 0; i < 3000; ++i) {
    std::string bytes;
    const size_t pieces = next() % 40;
    for (size_t j = 0; j < pieces; ++j) {
      if (next() % 8 == 0) bytes += std::string(next() % 300, 'x');
      else bytes += kPieces[next() % std::size(kPieces)];
    }
    if (next() % 6 == 0) bytes += std::string("\x1A") + "          1999\r\n";
    const std::vector<size_t> blocks = next() % 2 ? std::vector<size_t>{} : std::vector<size_t>{1 + next() % 7};
    const size_t bufferSize = next() % 2 ? 0 : 1 + next() % 64;
    const size_t skip = next() % 4;
    SCOPED_TRACE("case " + std::to_string(i) + ", buffer " + std::to_string(bufferSize));

    CatalogueFile plain;
    plain.openSource(std::make_unique<MemorySource>(bytes, blocks), bufferSize);
    std::string expected;
    for (size_t j = 0; j < skip && !plain.atEnd(); ++j) plain.readLine();
    while (!plain.atEnd()) {
      const std::string_view line = plain.readLine();
      if (recordYear(line) > 0) expected = std::string(line);
    }

    CatalogueFile file;
    file.openSource(std::make_unique<MemorySource>(bytes, blocks), bufferSize);
    for (size_t j = 0; j < skip && !file.atEnd(); ++j) file.readLine();
    ASSERT_EQ(file.lastEventLine(), expected);
    ASSERT_TRUE(file.atEnd());
  }
}

// A line given back is read again, by readLine and by the batch reading, and the reading then
// goes on after it.
TEST(CatalogueFile, ALineGivenBackIsReadAgain) {
  for (const size_t bufferSize : {0, 3}) {
    CatalogueFile file;
    file.openSource(std::make_unique<MemorySource>("one\r\ntwo\nthree\r\n"), bufferSize);
    EXPECT_EQ(file.readLine(), "one");
    const std::string_view two = file.readLine();
    file.unreadLine(two);
    EXPECT_EQ(file.readLine(), "two");
    file.unreadLine("two");
    std::vector<std::string> rest;
    file.forEachLine([&](std::string_view line) {
      rest.emplace_back(line);
      return true;
    });
    EXPECT_EQ(rest, (std::vector<std::string>{"two", "three"}));
  }
}

TEST(CatalogueFile, CutsLinesAt255AndKeepsTheNextLineWhole) {
  const std::string longLine(300, 'x');
  const std::string huge(600 * 1024, 'y');  // longer than the reader's buffer
  for (const auto& blocks : kBlockings) {
    if (!blocks.empty() && blocks[0] == 1) continue;  // a byte at a time is covered above
    const auto lines = readAll(longLine + "\r\nnext\r\n" + huge + "\r\n" + "last", blocks);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], std::string(255, 'x'));
    EXPECT_EQ(lines[1], "next");
    EXPECT_EQ(lines[2], std::string(255, 'y'));
    EXPECT_EQ(lines[3], "last");
  }
  const auto lf = readAll(std::string(255, 'z') + "\r\n" + huge + "\r\nq\n", {});
  ASSERT_EQ(lf.size(), 3u);
  EXPECT_EQ(lf[0], std::string(255, 'z'));  // the CR was the 256th character: gone with the end
  EXPECT_EQ(lf[2], "q");
}

// With a buffer of a few bytes every line is longer than the whole buffer, and line ends fall
// on its edges: the lines must be those the full buffer reads.
TEST(CatalogueFile, ABufferShorterThanTheLinesReadsTheSameLines) {
  std::string utf8;
  for (int i = 0; i < 600; ++i) utf8 += "\xC3\xA8";
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      // The CR fills the buffer and the LF opens the next one (found by fuzzing).
      {"cr closes the buffer, lf opens the next", "0123456789abcde\r\nxyz\n"},
      {"crlf across edges", "0123456789abcde\r\nxyz\r\n\r\n" + std::string(300, 'w') + "\r\nq"},
      {"long lf lines", std::string(300, 'v') + "\r\n" + std::string(254, 'u') + "\r\n\n"},
      {"ctrl-z inside a long line", std::string(100, 't') + "\x1A" + "s\r\n"},
      {"utf-8 past the raw bytes kept", utf8 + "\r\n\xC3\xA0\r\n"},
      {"utf-8 lf lines", "\xC3\xA0\xC3\xA0\n" + utf8 + "\n"},
      {"a long line not utf-8 at its end", utf8 + "\x8A\r\n" + utf8 + "\r\n"},
  };
  for (const auto& c : cases) {
    const auto expected = readAll(c.bytes, {});
    for (const size_t bufferSize : {1, 2, 15, 16, 17, 255, 256, 1020, 1021}) {
      for (const auto& blocks : kBlockings) {
        SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(bufferSize) + ", first block " +
                     (blocks.empty() ? "all" : std::to_string(blocks[0])));
        EXPECT_EQ(readAll(c.bytes, blocks, bufferSize), expected);
      }
    }
  }
}

// Each line is decided on its own: UTF-8 when its bytes above 127 all form valid UTF-8, turned
// into code page 437 before the cut; code page 437 as it stands otherwise.
TEST(CatalogueFile, EachLineIsUtf8OrCodePage437) {
  std::string twoByte;
  for (int i = 0; i < 300; ++i) twoByte += "\xC3\xA8";  // e-grave, 300 times
  for (const auto& blocks : kBlockings) {
    const auto lines = readAll("CITT\xC3\xA0 Lo\xC5\xA1inj\r\n" + twoByte + "\r\n" + "CITT\x85\r\n" + "CITT\xC3\xA0\xFF\r\n" +
                                   "\xC3\r\n" + "plain\r\n" + "\xE2\x82\xAC\r\n",
                               blocks);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "CITT\x85 Lo?inj");  // a character code page 437 lacks becomes "?"
    EXPECT_EQ(lines[1], std::string(255, '\x8A'));
    EXPECT_EQ(lines[2], "CITT\x85");          // code page 437
    EXPECT_EQ(lines[3], "CITT\xC3\xA0\xFF");  // one invalid byte: the whole line as it stands
    EXPECT_EQ(lines[4], "\xC3");              // a sequence cut by the line end
    EXPECT_EQ(lines[5], "plain");
    EXPECT_EQ(lines[6], "?");  // the euro sign
  }
}

namespace {

struct Survey {
  LineMode mode;
  int64_t headerLineCount;
  int yearFrom;
  std::string yearFromText;
  int yearTo;
  std::string yearToText;
};

Survey survey(const std::string& bytes, std::vector<size_t> blocks = {}) {
  const std::optional<CatalogueSurvey> s = surveyCatalogue(std::make_unique<MemorySource>(bytes, blocks));
  EXPECT_TRUE(s.has_value());
  if (!s) return {};
  return {s->lineMode, s->headerLineCount, s->years.yearFrom, s->years.yearFromText, s->years.yearTo, s->years.yearToText};
}

void expectSurvey(const Survey& got, const Survey& want) {
  EXPECT_EQ(got.mode, want.mode);
  EXPECT_EQ(got.headerLineCount, want.headerLineCount);
  EXPECT_EQ(got.yearFrom, want.yearFrom);
  EXPECT_EQ(got.yearFromText, want.yearFromText);
  EXPECT_EQ(got.yearTo, want.yearTo);
  EXPECT_EQ(got.yearToText, want.yearToText);
}

}  // namespace

TEST(Survey, LineModeFromTheFirstLineEnd) {
  struct Case {
    std::string bytes;
    LineMode mode;
  } cases[] = {
      {"a\r\nb\r\n", LineMode::Normal},
      {"a\rb\r", LineMode::Normal},
      {"a\nb\n", LineMode::LfOnly},
      {"short\n", LineMode::LfOnly},        // shorter than 256 characters too
      {"a\nb\r\nc\r\n", LineMode::LfOnly},  // the first line end decides
      {"a\r\nb\nc\n", LineMode::Normal},
      {std::string(400, 'x') + "\r\nb\r\n", LineMode::Normal},  // a long first line with CR LF
      {std::string(300000, 'x') + "\nb\n", LineMode::LfOnly},   // longer than the reader's buffer
      {"no line end at all", LineMode::Normal},
      {"", LineMode::Normal},
      {"a\x1A\nb\n", LineMode::Normal},  // the file ends before the LF
  };
  for (const Case& c : cases) {
    for (const auto& blocks : kBlockings) {
      if (c.bytes.size() > 1000 && !blocks.empty() && blocks[0] < 64) continue;  // a byte at a time is covered above
      SCOPED_TRACE(c.bytes.substr(0, 20));
      EXPECT_EQ(survey(c.bytes, blocks).mode, c.mode);
    }
  }
}

TEST(Survey, FindsModeHeaderAndSpanOfYears) {
  const std::string crlf = "\r\n";
  std::string threeHundred;
  for (int i = 0; i < 300; ++i) threeHundred += "header line " + std::to_string(i) + crlf;
  std::string manyEvents;
  for (int y = 1005; y <= 2020; y += 5) manyEvents += event(y) + crlf;
  std::string trailer;  // more than a block of lines that are no event after the last one
  while (trailer.size() < 600 * 1024) trailer += std::string(120, '-') + crlf;
  struct Case {
    const char* name;
    std::string bytes;
    Survey want;
  } cases[] = {
      {"three header lines, crlf",
       "NT 4.1\r\nheader\r\n\r\n" + event(1005) + crlf + event(1908) + crlf,
       {LineMode::Normal, 4, 1005, "1005", 1908, "1908"}},
      {"cr only", event(1100) + "\r" + event(1200) + "\r", {LineMode::Normal, 1, 1100, "1100", 1200, "1200"}},
      {"lf only, short file",
       "h\n" + std::string("          1200\n") + "          1300\n",
       {LineMode::LfOnly, 2, 1200, "1200", 1300, "1300"}},
      {"lf only, full width", event(1005) + "\n" + event(2020) + "\n", {LineMode::LfOnly, 1, 1005, "1005", 2020, "2020"}},
      {"empty lines after the last event",
       event(1005) + crlf + event(1600) + "\r\n\r\n\r\n",
       {LineMode::Normal, 1, 1005, "1005", 1600, "1600"}},
      // The interval ends at the last event: lines after it that are no event leave it alone.
      {"a final line of blanks",
       event(1005) + crlf + event(1600) + crlf + std::string(20, ' ') + crlf,
       {LineMode::Normal, 1, 1005, "1005", 1600, "1600"}},
      {"a final short blank line", event(1005) + crlf + "   " + crlf, {LineMode::Normal, 1, 1005, "1005", 1005, "1005"}},
      {"a footer",
       event(1005) + crlf + event(2020) + crlf + "Fine del catalogo NT 4.1" + crlf,
       {LineMode::Normal, 1, 1005, "1005", 2020, "2020"}},
      {"a fragment of an event",
       event(1005) + crlf + event(2020) + crlf + event(1700).substr(40),
       {LineMode::Normal, 1, 1005, "1005", 2020, "2020"}},
      {"a negative year last",
       event(1005) + crlf + event(2020) + crlf + "          -500" + crlf,
       {LineMode::Normal, 1, 1005, "1005", 2020, "2020"}},
      {"a short event last", event(1005) + crlf + "          12" + crlf, {LineMode::Normal, 1, 1005, "1005", 12, "12"}},
      {"blocks of lines without events at the end",
       event(1005) + crlf + event(1999) + crlf + trailer,
       {LineMode::Normal, 1, 1005, "1005", 1999, "1999"}},
      {"lf events after crlf ones",
       event(1005) + crlf + event(1500) + "\n" + event(1600) + "\n",
       {LineMode::Normal, 1, 1005, "1005", 1600, "1600"}},
      {"ctrl-z in the middle",
       event(1005) + crlf + event(1500) + crlf + "\x1A" + event(1999) + crlf,
       {LineMode::Normal, 1, 1005, "1005", 1500, "1500"}},
      {"ctrl-z after a footer",
       event(1005) + crlf + event(1500) + crlf + "footer\x1A",
       {LineMode::Normal, 1, 1005, "1005", 1500, "1500"}},
      {"empty file", "", {LineMode::Normal, 1, 0, "0", 0, ""}},
      // Without any event, the first-event scan reads to the end: both years come from the last line.
      {"no data line", "title\r\n          abcd\r\nlast line here\r\n", {LineMode::Normal, 3, 0, "0", 0, "here"}},
      {"no data line, empty last", "title\r\n\r\n", {LineMode::Normal, 2, 0, "0", 0, ""}},
      {"300 header lines", threeHundred + manyEvents, {LineMode::Normal, 301, 1005, "1005", 2020, "2020"}},
      {"long first line with crlf",
       std::string(300, '=') + crlf + event(1005) + crlf,
       {LineMode::Normal, 2, 1005, "1005", 1005, "1005"}},
      {"year of three digits then a blank is no event",
       "          908 \r\n" + event(909) + crlf,
       {LineMode::Normal, 2, 909, "909", 909, " 909"}},
  };
  for (const Case& c : cases) {
    for (const auto& blocks : kBlockings) {
      SCOPED_TRACE(std::string(c.name) + ", first block " + (blocks.empty() ? "all" : std::to_string(blocks[0])));
      expectSurvey(survey(c.bytes, blocks), c.want);
    }
  }
}

TEST(Survey, ReadsEachLineInItsOwnEncoding) {
  const std::string crlf = "\r\n";
  // A UTF-8 character before column 11 moves the year: only the UTF-8 reading finds it.
  const std::string shifted =
      "\xC3\xA0"
      "         1905" +
      crlf;
  struct Case {
    const char* name;
    std::string bytes;
    int64_t header;
    int yearFrom;
    int yearTo;
  } cases[] = {
      {"year after a utf-8 character", "header" + crlf + shifted, 2, 1905, 1905},
      {"the same with a code page 437 line after it", "header" + crlf + shifted + "\x85" + crlf, 2, 1905, 1905},
      {"and with a bad byte in the same line",
       "header" + crlf +
           "\xC3\xA0"
           "         1905\xFF" +
           crlf,
       2, 190, 190},
      {"utf-8 last event", event(1005, "CITT\x85") + crlf + shifted, 1, 1005, 1905},
      {"bad byte after ctrl-z is not read", event(1005) + crlf + shifted + "\x1A\xFF", 1, 1005, 1905},
  };
  for (const Case& c : cases) {
    for (const auto& blocks : kBlockings) {
      SCOPED_TRACE(c.name);
      const Survey s = survey(c.bytes, blocks);
      EXPECT_EQ(s.headerLineCount, c.header);
      EXPECT_EQ(s.yearFrom, c.yearFrom);
      EXPECT_EQ(s.yearTo, c.yearTo);
    }
  }
}

TEST(Survey, SkipHeaderLeavesTheFirstDataLineNext) {
  const std::string bytes = "one\r\ntwo\r\nthree\r\n" + event(1005) + "\r\n" + event(1006) + "\r\n";
  const Survey s = survey(bytes);
  ASSERT_EQ(s.headerLineCount, 4);
  CatalogueFile file;
  file.openSource(std::make_unique<MemorySource>(bytes));
  file.skipHeader(s.headerLineCount);
  EXPECT_EQ(recordYear(file.readLine()), 1005);
}

TEST(Survey, PathRuleAndFilesThatCannotBeOpened) {
  const char* none[] = {"ntquery"};
  const char* one[] = {"ntquery", "x.cat"};
  const char* two[] = {"ntquery", "x.cat", "y.cat"};
  EXPECT_EQ(cataloguePathFromArguments(1, none), "NT4_1_1.CAT");
  EXPECT_EQ(cataloguePathFromArguments(2, one), "x.cat");
  EXPECT_EQ(cataloguePathFromArguments(3, two), "NT4_1_1.CAT");

  TempDir temp("ntquery-survey");
  const std::string base = temp.root();
  const std::string fifo = base + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {base + "/missing.cat", base, fifo, std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(surveyCatalogue(path).has_value());  // at once, even for a FIFO without a writer
  }
  const std::string real = base + "/real.cat";
  std::ofstream(real, std::ios::binary) << event(1005) << "\r\n" << event(2020) << "\r\n";
  const std::optional<CatalogueSurvey> survey = surveyCatalogue(real);
  ASSERT_TRUE(survey.has_value());
  EXPECT_EQ(survey->years.yearTo, 2020);
  CatalogueFile file;
  ASSERT_TRUE(file.open(real));
  EXPECT_EQ(recordYear(file.readLine()), 1005);
  EXPECT_TRUE(file.rewind());
  EXPECT_EQ(recordYear(file.readLine()), 1005);
  std::remove(real.c_str());
  EXPECT_FALSE(file.rewind());  // removed after start-up
}

// Both builds of the test of a whole line (the baseline's and the AVX2 one, which the reader
// uses where the processor has it) pass printable ASCII alone, whichever byte breaks it where.
TEST(LineEndFinder, APlainRunIsPrintableAsciiInBothBuilds) {
  const unsigned char kBytes[] = {0x00, 0x0A, 0x0D, 0x1A, 0x1F, 0x20, 0x41, 0x7E, 0x7F, 0x80, 0xC3, 0xFF};
  for (const size_t width : {32, 33, 47, 64, 134, 255}) {
    for (size_t at = 0; at < width; ++at) {
      for (const unsigned char b : kBytes) {
        std::string run(width, 'a');
        run[at] = static_cast<char>(b);
        const bool plain = b >= 0x20 && b <= 0x7F;
        SCOPED_TRACE("width " + std::to_string(width) + ", byte " + std::to_string(b) + " at " + std::to_string(at));
        ASSERT_EQ(LineEndFinder::plainRun(run.data(), width), plain);
#if defined(NTQ_WIDE_LINE_ENDS)
        if (LineEndFinder::wideAvailable()) {
          ASSERT_EQ(LineEndFinder::plainRunWide(run.data(), width), plain);
        }
#endif
      }
    }
  }
}

// The line-end finder built for AVX2 gives the stops and the bytes above 127 that the baseline
// one gives, window by window, on bytes thick with CR, LF, Ctrl-Z, bytes above 127 and bytes one
// away from them, whatever the end and however far each step moves past its stop.
TEST(LineEndFinder, TheWideMasksAreTheBaselineOnes) {
  if (!LineEndFinder::wideAvailable()) GTEST_SKIP() << "no AVX2 on this processor";
  testsupport::TestRandom next(8086);
  const char kBytes[] = {'\r', '\n', '\x1A', '\x0C', '\x0E', '\x0B', '\x1B', '\x1D',
                         'x',  ' ',  '\x7F', '\x80', '\xFF', '\xC3', '\0'};
  for (int i = 0; i < 2000; ++i) {
    std::string bytes(next() % 400, ' ');
    const size_t density = 1 + next() % 8;
    for (char& c : bytes)
      if (next() % density == 0) c = kBytes[next() % std::size(kBytes)];
    bytes.append(kFinderSlack, '\n');  // the room past the end: never a stop
    const char* const end = bytes.data() + bytes.size() - kFinderSlack;
    SCOPED_TRACE("case " + std::to_string(i));
    LineEndFinder narrow;
    LineEndFinder wide;
    narrow.restart(bytes.data());
    wide.restart(bytes.data());
    for (;;) {
      const char* const stop = narrow.next(end);
      ASSERT_EQ(wide.next<true>(end), stop);
      if (!stop) break;
      ASSERT_EQ(wide.highBefore(stop), narrow.highBefore(stop)) << "stop at " << (stop - bytes.data());
      const char* const after = stop + 1 + (stop + 1 < end && next() % 2);
      narrow.takeUntil(after);
      wide.takeUntil(after);
    }
  }
}
