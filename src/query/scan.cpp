#include "query/scan.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "catalogue/record.h"

namespace {

// True when `text` (not empty) occurs in `field` at `place`.
bool occursAt(std::string_view field, std::string_view text, size_t place) {
  return std::memcmp(field.data() + place, text.data(), text.size()) == 0;
}

// True when `text` (not empty) occurs in `field`. The places where the first character of the
// text stands are found sixteen at a time: a field is at most 22 characters, so two overlapping
// loads cover it, and most fields hold no candidate at all. The library's search calls out to
// a byte search for every field and costs several times more.
bool contains(std::string_view field, std::string_view text) {
  if (text.size() > field.size()) return false;
  const size_t places = field.size() - text.size() + 1;
#if defined(__SSE2__)
  if (field.size() >= 16 && field.size() <= 32) {
    const __m128i first = _mm_set1_epi8(text[0]);
    const auto* f = reinterpret_cast<const __m128i*>(field.data());
    const auto* g = reinterpret_cast<const __m128i*>(field.data() + field.size() - 16);
    uint32_t candidates = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(f), first))) |
                          static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(g), first)))
                              << (field.size() - 16);
    candidates &= places >= 32 ? ~0u : (1u << places) - 1;
    for (; candidates != 0; candidates &= candidates - 1)
      if (occursAt(field, text, static_cast<size_t>(__builtin_ctz(candidates)))) return true;
    return false;
  }
#endif
  for (size_t i = 0; i < places; ++i)
    if (field[i] == text[0] && occursAt(field, text, i)) return true;
  return false;
}

// Reads a field of at most 8 columns that holds blanks and then digits up to its last column
// (the form of nearly every numeric field), from the 8 bytes at `p`: the field's `width` bytes
// and the ones after it. All at once, without a branch on the bytes, so that fields with more
// or fewer digits than the one before cost nothing extra. False for any other form (a sign, a
// point, a blank after a digit): the caller then reads the field the general way.
bool wholeNumber8(const char* p, size_t width, uint64_t& value) {
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  constexpr uint64_t kZeros = 0x3030303030303030ull;
  constexpr uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0ull;
  uint64_t x;
  std::memcpy(&x, p, 8);
  // The field's characters to the high bytes, its last one in the highest (the first character
  // of the text is in the lowest byte), blanks in front: an 8-column field of the same value.
  const unsigned shift = static_cast<unsigned>(8 * (8 - width));
  const uint64_t front = (uint64_t{1} << shift) - 1;
  const uint64_t y = (x << shift) | (kBlanks & front);
  const uint64_t notBlank = y ^ kBlanks;
  if (notBlank == 0) {
    value = 0;
    return true;
  }
  // The leading blanks become zeros; then every byte must be a digit.
  const uint64_t blanks = (uint64_t{1} << (__builtin_ctzll(notBlank) & ~7)) - 1;
  const uint64_t z = (y & ~blanks) | (kZeros & blanks);
  if ((z & kHighNibbles) != kZeros || ((z + 0x0606060606060606ull) & kHighNibbles) != kZeros) return false;
  // Eight digits to a number: pairs, then fours, then all eight.
  uint64_t d = z - kZeros;
  d = d * 10 + (d >> 8);
  d = (((d & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
       (((d >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
  value = d;
  return true;
}

// The test of one search, with what it needs per line taken out of the criteria once.
class FieldTest {
 public:
  explicit FieldTest(const SearchCriteria& c)
      : start_(static_cast<size_t>(parameter(c.searchParameter).startColumn - 1)),
        width_(static_cast<size_t>(parameter(c.searchParameter).width)),
        text_(c.kind == ParameterKind::Text),
        sought_(c.text),
        low_(c.low),
        high_(c.high),
        quick_(std::endian::native == std::endian::little && width_ <= 8) {}

  bool operator()(std::string_view line) const {
    const std::string_view f = line.size() <= start_ ? std::string_view() : line.substr(start_, width_);
    if (text_) return !sought_.empty() && contains(f, sought_);
    uint64_t whole;
    const double v = quick_ && line.size() >= start_ + 8 && wholeNumber8(line.data() + start_, width_, whole)
                         ? static_cast<double>(whole)
                         : fieldDecimal(f);
    return low_ <= v && v <= high_;
  }

 private:
  size_t start_;
  size_t width_;
  bool text_;
  std::string_view sought_;
  double low_;
  double high_;
  bool quick_;  // wholeNumber8 can read the field
};

}  // namespace

bool fieldMatches(const SearchCriteria& criteria, std::string_view line) { return FieldTest(criteria)(line); }

int64_t scanCatalogue(CatalogueFile& file, const SearchCriteria& criteria, int yearFrom, int yearTo, MatchSink& sink) {
  constexpr uint32_t kCheckEvery = 1 << 16;
  const FieldTest matches(criteria);
  int64_t matched = 0;
  uint32_t sinceCheck = 0;
  file.forEachLine([&](std::string_view line) {
    if (++sinceCheck == kCheckEvery) {
      sinceCheck = 0;
      if (!sink.keepGoing()) return false;
    }
    const int year = recordYear(line);
    if (year <= 0 || year < yearFrom || year > yearTo || !matches(line)) return true;
    ++matched;
    return sink.match(line);
  });
  return matched;
}
