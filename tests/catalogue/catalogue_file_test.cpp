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
#include "catalogue/record.h"
#include "support/test_random.h"
#include "support/temp_dir.h"
#include "support/catalogue_lines.h"

namespace {

std::vector<std::string> readAll(const std::string& bytes, LineMode mode, std::vector<size_t> blocks,
                                 TextEncoding encoding = TextEncoding::Cp437, size_t bufferSize = 0) {
  CatalogueFile file;
  file.openSource(std::make_unique<MemorySource>(bytes, std::move(blocks)), bufferSize);
  file.setLineMode(mode);
  file.setEncoding(encoding);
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

TEST(CatalogueFile, SplitsLinesInEachModeWhateverTheBlockSizes) {
  struct Case {
    const char* name;
    std::string bytes;
    LineMode mode;
    std::vector<std::string> lines;
  } cases[] = {
      {"crlf", "a\r\nb\r\n", LineMode::Normal, {"a", "b"}},
      {"cr only", "a\rb\r", LineMode::Normal, {"a", "b"}},
      {"lone lf is a character", "a\nb\r\n", LineMode::Normal, {"a\nb"}},
      {"empty lines kept", "a\r\n\r\n\rb", LineMode::Normal, {"a", "", "", "b"}},
      {"no final line end", "a\r\nbc", LineMode::Normal, {"a", "bc"}},
      {"lf", "a\nb\n", LineMode::LfOnly, {"a", "b"}},
      {"cr before lf dropped", "a\r\nb\n", LineMode::LfOnly, {"a", "b"}},
      {"lone cr is a character", "a\rb\n", LineMode::LfOnly, {"a\rb"}},
      {"short lines never merge", "ab\n\ncd\nef", LineMode::LfOnly, {"ab", "", "cd", "ef"}},
      {"ctrl-z ends the file", "a\r\nb\x1A" "c\r\nd\r\n", LineMode::Normal, {"a", "b"}},
      {"ctrl-z after a line end", "a\r\n\x1A", LineMode::Normal, {"a"}},
      {"ctrl-z after cr, before lf", "a\r\x1A\n", LineMode::Normal, {"a"}},
      {"ctrl-z first", "\x1A" "abc\r\n", LineMode::Normal, {}},
      {"ctrl-z in lf mode", "a\nb\x1A\n", LineMode::LfOnly, {"a", "b"}},
      {"any other byte kept", std::string("\0\x1B[2J\xFF\x9B\x07\r\n", 10), LineMode::Normal,
       {std::string("\0\x1B[2J\xFF\x9B\x07", 8)}},
      {"empty file", "", LineMode::Normal, {}},
  };
  for (const Case& c : cases) {
    for (const auto& blocks : kBlockings) {
      SCOPED_TRACE(std::string(c.name) + ", first block " + (blocks.empty() ? "all" : std::to_string(blocks[0])));
      EXPECT_EQ(readAll(c.bytes, c.mode, blocks), c.lines);
    }
  }
}

// The reader finds line ends 64 bytes at a time and refills its buffer in the middle of lines:
// over long streams of lines of every length, mostly of full width, with stray CRs and LFs and
// a Ctrl-Z near the end, it must split exactly as the plain rule does.
std::vector<std::string> splitPlainly(const std::string& bytes, LineMode mode) {
  std::string_view rest(bytes);
  rest = rest.substr(0, rest.find('\x1A'));
  const char terminator = mode == LineMode::Normal ? '\r' : '\n';
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < rest.size()) {
    const size_t j = rest.find(terminator, i);
    if (j == std::string_view::npos) {
      lines.emplace_back(cutText(rest.substr(i), 255));
      break;
    }
    const size_t stop = mode == LineMode::LfOnly && j > i && rest[j - 1] == '\r' ? j - 1 : j;
    lines.emplace_back(cutText(rest.substr(i, stop - i), 255));
    i = j + 1;
    if (mode == LineMode::Normal && i < rest.size() && rest[i] == '\n') ++i;
  }
  return lines;
}

TEST(CatalogueFile, SplitsLongStreamsAsThePlainRuleDoes) {
  testsupport::TestRandom next(99);
  for (const LineMode mode : {LineMode::Normal, LineMode::LfOnly}) {
    std::string bytes;
    while (bytes.size() < 700 * 1024) {
      const uint64_t kind = next() % 10;
      const size_t length = kind < 7 ? 134 : kind < 9 ? next() % 140 : next() % 400;
      for (size_t k = 0; k < length; ++k) {
        const uint64_t r = next() % 200;
        bytes += r == 0 ? '\r' : r == 1 ? '\n' : static_cast<char>('a' + r % 26);
      }
      const uint64_t end = next() % 4;
      bytes += end == 0 ? "\r" : end == 1 ? "\n" : "\r\n";
    }
    bytes += "tail\x1A" "after\r\n";
    const std::vector<std::string> expected = splitPlainly(bytes, mode);
    for (const auto& blocks : std::vector<std::vector<size_t>>{{}, {64}, {4093, 1, 70000}}) {
      SCOPED_TRACE(std::string(mode == LineMode::Normal ? "normal" : "lf only") + ", first block " +
                   (blocks.empty() ? "all" : std::to_string(blocks[0])));
      const std::vector<std::string> lines = readAll(bytes, mode, blocks);
      ASSERT_EQ(lines.size(), expected.size());
      for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], expected[i]) << "line " << i;

      // The batch reading: the same lines; stopped half way, readLine goes on from there.
      CatalogueFile file;
      file.openSource(std::make_unique<MemorySource>(bytes, blocks));
      file.setLineMode(mode);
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
}

// The survey asks only for the last line that holds a character, which the reader finds from
// the end of each block: it must be the one a loop of readLine gives, from wherever the reading
// stands, whatever the buffer and the blocks, with line ends split across blocks, lines longer
// than the buffer, CRs before LFs, empty lines and a Ctrl-Z at the end.
TEST(CatalogueFile, LastNonEmptyLineIsTheOneReadLineGives) {
  testsupport::TestRandom next(5150);
  static const char* const kPieces[] = {"\r", "\n", "\r\n", "ab", "c", " ", "\r\r", "\n\n"};
  for (int i = 0; i < 3000; ++i) {
    std::string bytes;
    const size_t pieces = next() % 40;
    for (size_t j = 0; j < pieces; ++j) {
      if (next() % 8 == 0) bytes += std::string(next() % 300, 'x');
      else bytes += kPieces[next() % 8];
    }
    if (next() % 6 == 0) bytes += std::string("\x1A") + "zz\r\n";
    const LineMode mode = next() % 2 ? LineMode::Normal : LineMode::LfOnly;
    const std::vector<size_t> blocks = next() % 2 ? std::vector<size_t>{} : std::vector<size_t>{1 + next() % 7};
    const size_t bufferSize = next() % 2 ? 0 : 1 + next() % 64;
    const size_t skip = next() % 4;
    SCOPED_TRACE("case " + std::to_string(i) + ", buffer " + std::to_string(bufferSize));

    CatalogueFile plain;
    plain.openSource(std::make_unique<MemorySource>(bytes, blocks), bufferSize);
    plain.setLineMode(mode);
    std::string expected;
    for (size_t j = 0; j < skip && !plain.atEnd(); ++j) plain.readLine();
    while (!plain.atEnd()) {
      const std::string_view line = plain.readLine();
      if (!line.empty()) expected = std::string(line.substr(0, 20));
    }

    CatalogueFile file;
    file.openSource(std::make_unique<MemorySource>(bytes, blocks), bufferSize);
    file.setLineMode(mode);
    for (size_t j = 0; j < skip && !file.atEnd(); ++j) file.readLine();
    ASSERT_EQ(file.lastNonEmptyLine(20), expected);
    ASSERT_TRUE(file.atEnd());
  }
}

TEST(CatalogueFile, CutsLinesAt255AndKeepsTheNextLineWhole) {
  const std::string longLine(300, 'x');
  const std::string huge(600 * 1024, 'y');  // longer than the reader's buffer
  for (const auto& blocks : kBlockings) {
    if (!blocks.empty() && blocks[0] == 1) continue;  // a byte at a time is covered above
    const auto lines = readAll(longLine + "\r\nnext\r\n" + huge + "\r\n" + "last", LineMode::Normal, blocks);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], std::string(255, 'x'));
    EXPECT_EQ(lines[1], "next");
    EXPECT_EQ(lines[2], std::string(255, 'y'));
    EXPECT_EQ(lines[3], "last");
  }
  const auto lf = readAll(std::string(255, 'z') + "\r\n" + huge + "\r\nq\n", LineMode::LfOnly, {});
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
    LineMode mode;
    TextEncoding encoding;
  } cases[] = {
      // The CR fills the buffer and the LF opens the next one (found by fuzzing).
      {"cr closes the buffer, lf opens the next", "0123456789abcde\r\nxyz\n", LineMode::LfOnly, TextEncoding::Cp437},
      {"crlf across edges", "0123456789abcde\r\nxyz\r\n\r\n" + std::string(300, 'w') + "\r\nq", LineMode::Normal,
       TextEncoding::Cp437},
      {"long lf lines", std::string(300, 'v') + "\r\n" + std::string(254, 'u') + "\r\n\n", LineMode::LfOnly,
       TextEncoding::Cp437},
      {"ctrl-z inside a long line", std::string(100, 't') + "\x1A" + "s\r\n", LineMode::Normal, TextEncoding::Cp437},
      {"utf-8 past the raw bytes kept", utf8 + "\r\n\xC3\xA0\r\n", LineMode::Normal, TextEncoding::Utf8},
      {"utf-8 lf lines", "\xC3\xA0\xC3\xA0\r\n" + utf8 + "\r\n", LineMode::LfOnly, TextEncoding::Utf8},
  };
  for (const auto& c : cases) {
    const auto expected = readAll(c.bytes, c.mode, {}, c.encoding);
    for (const size_t bufferSize : {1, 2, 15, 16, 17, 255, 256, 1020, 1021}) {
      for (const auto& blocks : kBlockings) {
        SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(bufferSize) + ", first block " +
                     (blocks.empty() ? "all" : std::to_string(blocks[0])));
        EXPECT_EQ(readAll(c.bytes, c.mode, blocks, c.encoding, bufferSize), expected);
      }
    }
  }
}

TEST(CatalogueFile, Utf8LinesAreTurnedBackIntoCodePage437BeforeTheCut) {

  std::string twoByte;
  for (int i = 0; i < 300; ++i) twoByte += "\xC3\xA8";  // e-grave, 300 times
  for (const auto& blocks : kBlockings) {
    const auto lines = readAll("CITT\xC3\xA0 Lo\xC5\xA1inj\r\n" + twoByte + "\r\n", LineMode::Normal, blocks,
                               TextEncoding::Utf8);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "CITT\x85 Lo?inj");
    EXPECT_EQ(lines[1], std::string(255, '\x8A'));
  }

}

TEST(LineMode, DetectedFromTheFirstLineEnd) {
  struct Case {
    std::string bytes;
    LineMode mode;
  } cases[] = {
      {"a\r\nb\r\n", LineMode::Normal},
      {"a\rb\r", LineMode::Normal},
      {"a\nb\n", LineMode::LfOnly},
      {"short\n", LineMode::LfOnly},                       // shorter than 256 characters too
      {std::string(400, 'x') + "\r\nb\r\n", LineMode::Normal},  // a long first line with CR LF
      {"no line end at all", LineMode::Normal},
      {"", LineMode::Normal},
      {"a\x1A\nb\n", LineMode::Normal},                     // the file ends before the LF
  };
  for (const Case& c : cases) {
    for (const auto& blocks : kBlockings) {
      SCOPED_TRACE(c.bytes.substr(0, 20));
      MemorySource source(c.bytes, blocks);
      EXPECT_EQ(detectLineMode(source), c.mode);
    }
  }
}

namespace {

struct Survey {
  LineMode mode;
  TextEncoding encoding;
  int64_t headerLineCount;
  int yearFrom;
  std::string yearFromText;
  int yearTo;
  std::string yearToText;
};

Survey survey(const std::string& bytes, std::vector<size_t> blocks = {}) {
  const std::optional<CatalogueSurvey> s = surveyCatalogue([&] { return std::make_unique<MemorySource>(bytes, blocks); });
  EXPECT_TRUE(s.has_value());
  if (!s) return {};
  return {s->lineMode, s->encoding, s->headerLineCount, s->yearFrom, s->yearFromText, s->yearTo, s->yearToText};
}

void expectSurvey(const Survey& got, const Survey& want) {
  EXPECT_EQ(got.mode, want.mode);
  EXPECT_EQ(got.encoding, want.encoding);
  EXPECT_EQ(got.headerLineCount, want.headerLineCount);
  EXPECT_EQ(got.yearFrom, want.yearFrom);
  EXPECT_EQ(got.yearFromText, want.yearFromText);
  EXPECT_EQ(got.yearTo, want.yearTo);
  EXPECT_EQ(got.yearToText, want.yearToText);
}

}  // namespace

TEST(Survey, FindsModeHeaderAndSpanOfYears) {
  const std::string crlf = "\r\n";
  std::string threeHundred;
  for (int i = 0; i < 300; ++i) threeHundred += "header line " + std::to_string(i) + crlf;
  std::string manyEvents;
  for (int y = 1005; y <= 2020; y += 5) manyEvents += event(y) + crlf;
  struct Case {
    const char* name;
    std::string bytes;
    Survey want;
  } cases[] = {
      {"three header lines, crlf", "NT 4.1\r\nheader\r\n\r\n" + event(1005) + crlf + event(1908) + crlf,
       {LineMode::Normal, TextEncoding::Cp437, 4, 1005, "1005", 1908, "1908"}},
      {"cr only", event(1100) + "\r" + event(1200) + "\r",
       {LineMode::Normal, TextEncoding::Cp437, 1, 1100, "1100", 1200, "1200"}},
      {"lf only, short file", "h\n" + std::string("          1200\n") + "          1300\n",
       {LineMode::LfOnly, TextEncoding::Cp437, 2, 1200, "1200", 1300, "1300"}},
      {"lf only, full width", event(1005) + "\n" + event(2020) + "\n",
       {LineMode::LfOnly, TextEncoding::Cp437, 1, 1005, "1005", 2020, "2020"}},
      {"empty lines after the last event", event(1005) + crlf + event(1600) + "\r\n\r\n\r\n",
       {LineMode::Normal, TextEncoding::Cp437, 1, 1005, "1005", 1600, "1600"}},
      {"a final line of blanks", event(1005) + crlf + event(1600) + crlf + std::string(20, ' ') + crlf,
       {LineMode::Normal, TextEncoding::Cp437, 1, 1005, "1005", 0, "    "}},
      {"a final short blank line", event(1005) + crlf + "   " + crlf,
       {LineMode::Normal, TextEncoding::Cp437, 1, 1005, "1005", 0, ""}},
      {"ctrl-z in the middle", event(1005) + crlf + event(1500) + crlf + "\x1A" + event(1999) + crlf,
       {LineMode::Normal, TextEncoding::Cp437, 1, 1005, "1005", 1500, "1500"}},
      {"empty file", "", {LineMode::Normal, TextEncoding::Cp437, 1, 0, "0", 0, ""}},
      {"no data line", "title\r\n          abcd\r\nlast line here\r\n",
       {LineMode::Normal, TextEncoding::Cp437, 3, 0, "0", 0, "here"}},
      {"no data line, empty last", "title\r\n\r\n", {LineMode::Normal, TextEncoding::Cp437, 2, 0, "0", 0, ""}},
      {"300 header lines", threeHundred + manyEvents,
       {LineMode::Normal, TextEncoding::Cp437, 301, 1005, "1005", 2020, "2020"}},
      {"long first line with crlf", std::string(300, '=') + crlf + event(1005) + crlf,
       {LineMode::Normal, TextEncoding::Cp437, 2, 1005, "1005", 1005, "1005"}},
      {"year of three digits then a blank is no event", "          908 \r\n" + event(909) + crlf,
       {LineMode::Normal, TextEncoding::Cp437, 2, 909, "909", 909, " 909"}},
  };
  for (const Case& c : cases) {
    for (const auto& blocks : kBlockings) {
      SCOPED_TRACE(std::string(c.name) + ", first block " + (blocks.empty() ? "all" : std::to_string(blocks[0])));
      expectSurvey(survey(c.bytes, blocks), c.want);
    }
  }
}

TEST(Survey, DecidesTheEncodingFromEveryByte) {
  const std::string crlf = "\r\n";
  // A UTF-8 character before column 11 moves the year: only the UTF-8 reading finds it.
  const std::string shifted = "\xC3\xA0" "         1905" + crlf;
  struct Case {
    const char* name;
    std::string bytes;
    TextEncoding encoding;
    int64_t header;
    int yearFrom;
  } cases[] = {
      {"ascii only", event(1005) + crlf, TextEncoding::Cp437, 1, 1005},
      {"utf-8 names", event(1005, "CITT\xC3\xA0") + crlf + event(1006, "FORL\xC3\x8C") + crlf, TextEncoding::Utf8, 1, 1005},
      {"code page 437 names", event(1005, "CITT\x85") + crlf, TextEncoding::Cp437, 1, 1005},
      {"one bad byte at the end", event(1005, "CITT\xC3\xA0") + crlf + "\xFF", TextEncoding::Cp437, 1, 1005},
      {"sequence cut at the end", event(1005, "CITT\xC3\xA0") + crlf + "\xC3", TextEncoding::Cp437, 1, 1005},
      {"bad byte after ctrl-z is not read", event(1005, "CITT\xC3\xA0") + crlf + "\x1A\xFF", TextEncoding::Utf8, 1, 1005},
      {"year after a utf-8 character", "header" + crlf + shifted, TextEncoding::Utf8, 2, 1905},
      {"the same bytes read as code page 437", "header" + crlf + shifted + "\x85" + crlf, TextEncoding::Cp437, 2, 190},
  };
  for (const Case& c : cases) {
    for (const auto& blocks : kBlockings) {
      SCOPED_TRACE(c.name);
      const Survey s = survey(c.bytes, blocks);
      EXPECT_EQ(s.encoding, c.encoding);
      EXPECT_EQ(s.headerLineCount, c.header);
      EXPECT_EQ(s.yearFrom, c.yearFrom);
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
  EXPECT_EQ(survey->yearTo, 2020);
  CatalogueFile file;
  ASSERT_TRUE(file.open(real));
  EXPECT_EQ(recordYear(file.readLine()), 1005);
  EXPECT_TRUE(file.rewind());
  EXPECT_EQ(recordYear(file.readLine()), 1005);
  std::remove(real.c_str());
  EXPECT_FALSE(file.rewind());  // removed after start-up
}
