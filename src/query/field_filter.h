// The test of one menu-style criterion on a catalogue line, with what it needs per line taken
// out of the criteria once. Pure; nothing here allocates.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "catalogue/parameter_table.h"
#include "catalogue/record.h"
#include "query/criteria.h"

namespace field_filter_detail {

// True when `text` (not empty) occurs in `field` at `place`.
inline bool occursAt(std::string_view field, std::string_view text, size_t place) {
  return std::memcmp(field.data() + place, text.data(), text.size()) == 0;
}

// True when `text` (not empty) occurs in `field`. The places where the first character of the
// text stands are found sixteen at a time: a field is at most 22 characters, so two overlapping
// loads cover it, and most fields hold no candidate at all. The library's search calls out to
// a byte search for every field and costs several times more.
inline bool contains(std::string_view field, std::string_view text) {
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

inline constexpr uint64_t kBlanks8 = 0x2020202020202020ull;

// The bytes of the 8 that end where a field of `width` columns (1 to 8) ends that are the field's.
constexpr uint64_t fieldBytes8(size_t width) { return width >= 8 ? ~uint64_t{0} : ~((uint64_t{1} << (8 * (8 - width))) - 1); }

// digitsField8 of the usual form alone, digits after blanks or blanks alone, from `y`: the 8
// bytes that end where the field ends, the first in the lowest byte, with those before the
// field made blanks. Without a shift by a count that varies: the blanks become zeros, each
// byte must then be a digit, every byte turned so must have been a blank, and those must come
// first. False for any other form, which digitsField8 reads.
inline bool blanksThenDigits(uint64_t y, uint64_t& digits) {
  constexpr uint64_t kBit4 = 0x1010101010101010ull;
  digits = y | kBit4;
  const uint64_t turned = ((y ^ digits) >> 4) * 0xFF;  // the bytes that were 0x20-0x29
  return digitBytes(digits, ~uint64_t{0}) && (y & turned & 0x0F0F0F0F0F0F0F0Full) == 0 && (turned & (turned + 1)) == 0;
}

// The largest whole number that eight digits hold.
constexpr double kEightDigits = 99999999;

// Eight digit characters of `value` (0 to 99999999), zero-padded, the first in the highest byte:
// such keys are in the order of their values, as are the digits of digitsField8 with their
// bytes reversed.
inline uint64_t digitKey(uint64_t value) {
  uint64_t key = 0;
  for (int i = 0; i < 8; ++i, value /= 10) key |= (uint64_t{'0'} + value % 10) << (8 * i);
  return key;
}

}  // namespace field_filter_detail

// The test of one search, with what it needs per line taken out of the criteria once.
class FieldFilter {
 public:
  explicit FieldFilter(const SearchCriteria& c)
      : start_(static_cast<size_t>(parameter(c.searchParameter).startColumn - 1)),
        width_(static_cast<size_t>(parameter(c.searchParameter).width)),
        text_(c.kind == ParameterKind::Text),
        sought_(c.text),
        low_(c.low),
        high_(c.high),
        quick_(!text_ && std::endian::native == std::endian::little && width_ <= 8 && start_ + width_ >= 8),
        fieldBytes_(field_filter_detail::fieldBytes8(width_)) {
    // A whole number v of eight digits at most lies in [low, high] exactly when it lies in
    // [ceil(low), floor(high)] cut to 0..99999999: the digits are compared, not the value.
    const double lowest = std::ceil(low_) < 0 ? 0 : std::ceil(low_);
    const double highest =
        std::floor(high_) > field_filter_detail::kEightDigits ? field_filter_detail::kEightDigits : std::floor(high_);
    if (lowest <= highest) {
      lowKey_ = field_filter_detail::digitKey(static_cast<uint64_t>(lowest));
      highKey_ = field_filter_detail::digitKey(static_cast<uint64_t>(highest));
    }
  }

  // Inline always: it is the body of the scan's loop.
  [[gnu::always_inline]] bool operator()(std::string_view line) const {
    const size_t fieldEnd = start_ + width_;
    if (quick_ && line.size() >= fieldEnd) {
      uint64_t x;
      std::memcpy(&x, line.data() + fieldEnd - 8, 8);
      uint64_t digits;
      if (field_filter_detail::blanksThenDigits((x & fieldBytes_) | (field_filter_detail::kBlanks8 & ~fieldBytes_), digits) ||
          digitsField8(line.data() + fieldEnd, width_, digits)) {
        const uint64_t key = __builtin_bswap64(digits);
        return lowKey_ <= key && key <= highKey_;
      }
    }
    const std::string_view f = line.size() <= start_ ? std::string_view() : line.substr(start_, width_);
    if (text_) return !sought_.empty() && field_filter_detail::contains(f, sought_);
    const double v = fieldDecimal(f);
    return low_ <= v && v <= high_;
  }

 private:
  size_t start_;
  size_t width_;
  bool text_;
  std::string_view sought_;
  double low_;
  double high_;
  bool quick_;           // digitsField8 can read the field: 8 bytes end where it ends
  uint64_t fieldBytes_;  // of those 8, the field's
  uint64_t lowKey_ = 1;  // the range of whole numbers as digit keys; empty unless set
  uint64_t highKey_ = 0;
};
