// The catalogue reader and the start-up survey on any bytes, handed out in blocks of sizes the
// input chooses (as MemorySource does in the unit tests), so that line ends, Ctrl-Z and UTF-8
// sequences fall across block edges. The lines read are compared with a plain split of the
// whole text held in memory, and the survey's findings with the same rules applied to those
// lines.
//
// Input: a flags byte (bit 2 the reader's buffer is small, bits 3-7 the header line count
// skipped in a second reading; bits 0 and 1 unused), a count (0-8) of block-size bytes and the
// sizes (0 stands for 65536); with bit 2, a byte choosing the buffer size (1-1145 bytes, so that
// lines longer than the whole buffer are met); then the text.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue_file.h"
#include "catalogue/survey.h"
#include "text/cp437.h"
#include "catalogue/record.h"
#include "fuzz_check.h"

namespace {

constexpr char kCtrlZ = 26;

struct Input {
  int skip = 0;
  std::vector<size_t> blocks;
  size_t bufferSize = 0;  // 0: the reader's own
  std::string text;
};

bool parse(const uint8_t* data, size_t size, Input& in) {
  size_t at = 0;
  auto next = [&](uint8_t& b) {
    if (at >= size) return false;
    b = data[at++];
    return true;
  };
  uint8_t flags = 0;
  uint8_t count = 0;
  if (!next(flags) || !next(count)) return false;
  in.skip = flags >> 3;
  for (int i = 0; i < count % 9; ++i) {
    uint8_t b = 0;
    if (!next(b)) return false;
    in.blocks.push_back(b == 0 ? 65536 : b);
  }
  uint8_t buffer = 0;
  if (flags & 4) {
    if (!next(buffer)) return false;
    in.bufferSize = buffer < 128 ? size_t{buffer} + 1 : size_t{buffer - 128u} * 8 + 129;
  }
  in.text.assign(reinterpret_cast<const char*>(data + at), size - at);
  return true;
}

// The raw lines of `text`: it ends at its first Ctrl-Z; a line ends at a CR, an LF, or a CR
// followed by an LF.
NO_COVERAGE std::vector<std::string_view> rawLines(std::string_view text) {
  text = text.substr(0, text.find(kCtrlZ));
  std::vector<std::string_view> lines;
  size_t i = 0;
  while (i < text.size()) {
    const size_t end = text.find_first_of("\r\n", i);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(i));
      break;
    }
    lines.push_back(text.substr(i, end - i));
    i = end + 1;
    if (text[end] == '\r' && i < text.size() && text[i] == '\n') ++i;
  }
  return lines;
}

// True when every byte above 127 of `text` forms valid UTF-8, and there is one.
NO_COVERAGE bool isUtf8(std::string_view text) {
  bool sequence = false;
  for (size_t i = 0; i < text.size();) {
    if (static_cast<uint8_t>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Char u = decodeUtf8(text.substr(i));
    if (u.length == 0) return false;
    sequence = true;
    i += u.length;
  }
  return sequence;
}

// A line as read: a UTF-8 line turned into code page 437, then cut at 255 characters. Every
// character takes at most four bytes, so 4 * 255 bytes hold the characters kept.
NO_COVERAGE std::string asRead(std::string_view raw) {
  if (!isUtf8(raw)) return std::string(cutText(raw, kMaxLine));
  return std::string(cutText(utf8ToCp437(cutText(raw, 4 * kMaxLine)), kMaxLine));
}

// MemorySource's block rule over the input's text in place, without a copy for each reading.
class TextSource final : public ByteSource {
 public:
  explicit TextSource(const Input& in) : text_(in.text), sizes_(in.blocks) {}
  ReadResult read(char* buffer, size_t size) override {
    size_t n = std::min(size, text_.size() - at_);
    if (!sizes_.empty()) n = std::min(n, std::max<size_t>(1, sizes_[turn_++ % sizes_.size()]));
    std::memcpy(buffer, text_.data() + at_, n);
    at_ += n;
    return {n, 0};
  }

 private:
  std::string_view text_;
  const std::vector<size_t>& sizes_;
  size_t at_ = 0;
  size_t turn_ = 0;
};

std::unique_ptr<ByteSource> source(const Input& in) { return std::make_unique<TextSource>(in); }

void checkReading(const Input& in, const std::vector<std::string_view>& raw) {
  CatalogueFile file;
  file.openSource(source(in), in.bufferSize);
  size_t n = 0;
  while (!file.atEnd()) {
    FUZZ_CHECK(n < raw.size());  // reading ends, and with no line the text does not hold
    const std::string_view line = file.readLine();
    FUZZ_CHECK(line.size() <= kMaxLine);
    FUZZ_CHECK(line.find_first_of(std::string_view("\r\n\x1a", 3)) == std::string_view::npos);
    FUZZ_CHECK(line == asRead(raw[n]));
    ++n;
  }
  FUZZ_CHECK(n == raw.size());
  FUZZ_CHECK(file.readLine().empty());  // reading on at the end stays at the end

  // The batch reading gives the same lines; stopped after `skip` of them, readLine goes on.
  CatalogueFile batch;
  batch.openSource(source(in), in.bufferSize);
  size_t m = 0;
  batch.forEachLine([&](std::string_view line) {
    FUZZ_CHECK(m < raw.size());
    FUZZ_CHECK(line == asRead(raw[m]));
    ++m;
    return m < static_cast<size_t>(in.skip);
  });
  while (!batch.atEnd()) {
    FUZZ_CHECK(m < raw.size());
    FUZZ_CHECK(batch.readLine() == asRead(raw[m]));
    ++m;
  }
  FUZZ_CHECK(m == raw.size());

  // Skipping the header lines leaves the reader on the line after them.
  CatalogueFile skipped;
  skipped.openSource(source(in), in.bufferSize);
  skipped.skipHeader(in.skip);
  const size_t first = in.skip > 1 ? static_cast<size_t>(in.skip - 1) : 0;
  if (first >= raw.size()) {
    FUZZ_CHECK(skipped.atEnd());
  } else {
    FUZZ_CHECK(!skipped.atEnd());
    FUZZ_CHECK(skipped.readLine() == asRead(raw[first]));
  }
}

void checkSurvey(const Input& in) {
  const std::optional<CatalogueSurvey> survey = surveyCatalogue(source(in));
  FUZZ_CHECK(survey.has_value());
  const CatalogueSurvey& surveyed = *survey;

  const std::string_view text(in.text);
  const size_t lineEnd = std::min({text.find('\r'), text.find('\n'), text.find(kCtrlZ)});
  const LineMode mode = lineEnd != std::string_view::npos && text[lineEnd] == '\n' ? LineMode::LfOnly : LineMode::Normal;
  FUZZ_CHECK(surveyed.lineMode == mode);

  std::vector<std::string_view> raw = rawLines(text);
  if (raw.empty()) raw.push_back({});  // an empty catalogue reads as one empty line
  int64_t header = 0;
  int16_t yearFrom = 0;
  for (const std::string_view line : raw) {
    ++header;
    yearFrom = recordYear(asRead(line));
    if (yearFrom > 0) break;
  }
  // The interval ends at the last event; without one, at the last line.
  std::string last = asRead(raw.back());
  if (yearFrom > 0) {
    for (size_t i = raw.size(); i-- > 0;) {
      const std::string line = asRead(raw[i]);
      if (recordYear(line) > 0) {
        last = line;
        break;
      }
    }
  }
  const std::string yearToText = last.size() > 10 ? last.substr(10, 4) : std::string();
  FUZZ_CHECK(surveyed.headerLineCount == header);
  FUZZ_CHECK(surveyed.years.yearFrom == yearFrom);
  FUZZ_CHECK(surveyed.years.yearFromText == std::to_string(yearFrom).substr(0, 4));
  FUZZ_CHECK(surveyed.years.yearToText == yearToText);
  FUZZ_CHECK(surveyed.years.yearTo == parseInteger(yearToText));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in;
  if (!parse(data, size, in)) return 0;
  checkReading(in, rawLines(in.text));
  checkSurvey(in);
  return 0;
}
