// The 27 fields of a line as exported values (exported_fields.h), each cut at its fixed
// columns once: the columns, widths and kinds are constants here, so the common forms of a
// number (blanks, a sign, digits and a point) are read and written by code made for their
// width. Anything else in a number field (an exponent, blanks inside, letters) is read by
// ExportReader, so the values are always exactly the ones it gives.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#include "catalogue/parameter_table.h"
#include "query/exported_fields.h"

// A line padded with blanks to the last field's column, so that every field can be cut at its
// columns: a field past a short line's end is blank, as fieldText leaves it empty.
class FixedLine {
 public:
  const char* operator()(std::string_view line) {
    if (line.size() >= static_cast<size_t>(kLastFieldColumn)) return line.data();
    std::memcpy(padded_, line.data(), line.size());
    std::memset(padded_ + line.size(), ' ', sizeof padded_ - line.size());
    return padded_;
  }

 private:
  char padded_[kLastFieldColumn];
};

enum class FixedForm { Blank, Number, Other };

// Bytes of a field taken eight at a time as one word, the first byte lowest, where the machine
// stores words that way. Each test below sets the high bit of every byte that passes it, and
// only of those: no carry crosses from one byte into the next.
namespace bytewise {
inline constexpr bool kWords = std::endian::native == std::endian::little;
inline constexpr uint64_t kOnes = 0x0101010101010101ull;
inline constexpr uint64_t kHighs = 0x8080808080808080ull;
inline constexpr uint64_t kBlanks = 0x2020202020202020ull;

inline uint64_t zeroBytes(uint64_t x) { return ~(((x & ~kHighs) + ~kHighs) | x) & kHighs; }
inline uint64_t equalBytes(uint64_t x, char c) { return zeroBytes(x ^ (kOnes * static_cast<uint8_t>(c))); }
// Bytes below n (1 <= n <= 128).
inline uint64_t belowBytes(uint64_t x, unsigned n) { return ~(((x & ~kHighs) + kOnes * (0x80 - n)) | x) & kHighs; }
// The bytes that are not printable ASCII: the controls, DEL and the upper half.
inline uint64_t unprintableBytes(uint64_t x) { return belowBytes(x, 0x20) | equalBytes(x, '\x7F') | (x & kHighs); }
// The low n bytes (0 <= n <= 8) of a word.
inline uint64_t lowBytes(unsigned n) { return n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1; }
// The high bits of bytes from..to-1.
inline uint64_t byteSpan(unsigned from, unsigned to) { return lowBytes(to) & ~lowBytes(from) & kHighs; }
// The first and the last byte whose high bit `highs` (not 0) has.
inline unsigned firstByte(uint64_t highs) { return static_cast<unsigned>(__builtin_ctzll(highs)) >> 3; }
inline unsigned lastByte(uint64_t highs) { return static_cast<unsigned>(63 - __builtin_clzll(highs)) >> 3; }
inline void store(char* out, uint64_t x) { std::memcpy(out, &x, 8); }

// Word i of field K of a padded line: bytes 8i ... 8i+7 of the field, those past its end blank.
template <int K, size_t I = 0>
inline uint64_t fieldWord(const char* line) {
  constexpr Parameter p = ParameterTable[K - 1];
  constexpr size_t start = static_cast<size_t>(p.startColumn - 1) + 8 * I, width = static_cast<size_t>(p.width) - 8 * I;
  static_assert(width > 0);
  uint64_t x;
  if constexpr (start + 8 <= static_cast<size_t>(kLastFieldColumn)) {
    std::memcpy(&x, line + start, 8);
  } else {
    // At the line's last columns: the 8 bytes that end where the field ends.
    static_assert(width <= 8 && start + width >= 8);
    std::memcpy(&x, line + start + width - 8, 8);
    x >>= 8 * (8 - width);
  }
  if constexpr (width < 8) x = (x & lowBytes(width)) | (kBlanks & ~lowBytes(width));
  return x;
}
}  // namespace bytewise

// A number field's bytes `v` (fieldWord of a field narrower than 8 bytes, so that the last byte
// is a blank), not all blanks, as fixedNumber writes them at `out`
// (which must hold 8 bytes past the end), for the forms of nearly every field: blanks, a "-",
// digits with at most one point (a tenths field: without one), blanks. Returns the end of what
// is written, or null for any other form. Without a loop or a branch on the digits: each byte
// is tested at once, and where the number starts and ends is found from the lowest and highest
// bits of the tests (a "bit" below is the high bit of one byte).
template <bool Tenths>
[[gnu::always_inline]] inline char* wordNumber(uint64_t v, char* out) {
  using namespace bytewise;
  const uint64_t nonBlank = ~equalBytes(v, ' ') & kHighs;
  const uint64_t firstBit = nonBlank & (0 - nonBlank);
  const uint64_t lastBit = uint64_t{1} << (63 - __builtin_clzll(nonBlank));
  const uint64_t span = ((lastBit << 1) - firstBit) & kHighs;  // from the first to the last byte not blank
  const uint64_t digits = belowBytes(v ^ (kOnes * '0'), 10);
  if (digits == span) {
    // The commonest form, digits alone: the first that is not zero starts the number. Which form a
    // field has is much the same from line to line, so the branch is rarely mispredicted.
    const uint64_t nonZero = digits & ~equalBytes(v, '0');
    const uint64_t leading = Tenths ? nonZero & ~lastBit : nonZero;
    const uint64_t tenth = nonZero & lastBit;
    if (leading == 0 && (!Tenths || tenth == 0)) {
      *out = '0';
      return out + 1;
    }
    const unsigned lead = firstByte(leading | lastBit), last = firstByte(lastBit);
    if constexpr (!Tenths) {
      store(out, v >> (8 * lead));
      return out + last + 1 - lead;
    } else {
      *out = '0';
      out += leading == 0;
      store(out, v >> (8 * lead));
      out += last - lead;
      out[0] = '.';
      out[1] = static_cast<char>(v >> (8 * last));
      return out + 2 * (tenth != 0);
    }
  }
  const uint64_t point = equalBytes(v, '.');
  const unsigned first = firstByte(firstBit);
  const bool minus = static_cast<char>(v >> (8 * first)) == '-';
  const uint64_t sign = firstBit & (0 - uint64_t{minus});
  if (((digits | point | sign) & span) != span || digits == 0 || (point & (point - 1)) != 0 || (Tenths && point != 0))
    return nullptr;
  const uint64_t nonZero = digits & ~equalBytes(v, '0');
  // The whole part ends at the point, at a tenths field's last digit, or at the end (the bit of
  // the blank after the last byte); what follows it is kept up to its last digit that is not zero.
  const uint64_t wholeBit = point != 0 ? point : Tenths ? lastBit : lastBit << 1;
  const uint64_t fromBit = firstBit << (8 * minus);
  const uint64_t leading = nonZero & (wholeBit - fromBit);
  const uint64_t trailing = nonZero & (0 - wholeBit);
  if ((leading | trailing) == 0) {
    *out = '0';
    return out + 1;
  }
  const unsigned lead = firstByte(leading | wholeBit);
  *out = '-';
  out += minus;
  *out = '0';
  out += leading == 0;
  store(out, v >> (8 * lead));
  if constexpr (Tenths) {
    const unsigned whole = firstByte(wholeBit);
    out += whole - lead;
    out[0] = '.';
    out[1] = static_cast<char>(v >> (8 * whole));
    return out + 2 * (trailing != 0);
  } else {
    const unsigned end = trailing != 0 ? lastByte(trailing) + 1 : firstByte(wholeBit);
    return out + end - lead;
  }
}

// The W bytes at `f` of a number field: Blank, or Number with its plain decimal (moved `shift`
// places, as plainDecimal moves it) written at `out`, which must hold kPlainDecimalMax bytes;
// or Other, when the field is not [sign] digits [point digits] between blanks. Returns the end
// of what is written.
template <size_t W>
inline char* fixedNumber(const char* f, long shift, char* out, FixedForm& form) {
  size_t i = 0;
  while (i < W && f[i] == ' ') ++i;
  if (i == W) {
    form = FixedForm::Blank;
    return out;
  }
  form = FixedForm::Number;
  DecimalDigits d;
  size_t end = i + readDecimalDigits(f + i, W - i, d);
  while (end < W && f[end] == ' ') ++end;
  if (end != W || d.seen == 0) {
    form = FixedForm::Other;
    return out;
  }
  return writePlainDecimal(d, shift, out);
}

// The value of the W bytes at `f` of a number field when they are digits between blanks; -1
// when they are blank, -2 when they are anything else (the caller reads them the general way).
template <size_t W>
inline int fixedWhole(const char* f) {
  size_t i = 0;
  while (i < W && f[i] == ' ') ++i;
  if (i == W) return -1;
  int value = 0;
  size_t end = i;
  for (; end < W && f[end] >= '0' && f[end] <= '9'; ++end) value = value * 10 + (f[end] - '0');
  if (end == i) return -2;
  while (end < W && f[end] == ' ') ++end;
  return end == W ? value : -2;
}

// The W bytes at `f` without the blanks at both ends.
template <size_t W>
inline std::string_view fixedText(const char* f) {
  size_t from = 0, to = W;
  while (from < to && f[from] == ' ') ++from;
  while (to > from && f[to - 1] == ' ') --to;
  return {f + from, to - from};
}

// Text field K of a padded line without the blanks at its ends (as fixedText cuts it), and
// whether every byte of it is printable ASCII other than `A` and `B` (characters a format
// escapes), so that a format may copy it as it stands: kCopyBytes<K> bytes from its start, which
// are always there to read.
struct PlainText {
  std::string_view text;
  bool plain = false;
};
template <int K>
inline constexpr size_t kCopyBytes = (static_cast<size_t>(ParameterTable[K - 1].width) + 7) / 8 * 8;
template <int K, char A, char B>
inline PlainText plainText(const char* line) {
  constexpr Parameter p = ParameterTable[K - 1];
  constexpr size_t width = static_cast<size_t>(p.width), words = kCopyBytes<K> / 8;
  static_assert(p.kind == ParameterKind::Text);
  static_assert(static_cast<size_t>(p.startColumn - 1) + width - 1 + kCopyBytes<K> <= static_cast<size_t>(kLastFieldColumn));
  const char* f = line + p.startColumn - 1;
  if constexpr (!bytewise::kWords) {
    const std::string_view text = fixedText<width>(f);
    bool plain = true;
    for (const char c : text) plain = plain && c >= 0x20 && c < 0x7F && c != A && c != B;
    return {text, plain};
  } else {
    using namespace bytewise;
    uint64_t nonBlank[words];
    uint64_t special = 0;
    [&]<size_t... I>(std::index_sequence<I...>) {
      ((nonBlank[I] = fieldWord<K, I>(line),
        special |= unprintableBytes(nonBlank[I]) | equalBytes(nonBlank[I], A) | equalBytes(nonBlank[I], B),
        nonBlank[I] = ~equalBytes(nonBlank[I], ' ') & kHighs),
       ...);
    }
    (std::make_index_sequence<words>{});
    size_t from = 0;
    while (from < words && nonBlank[from] == 0) ++from;
    if (from == words) return {};
    size_t to = words - 1;
    while (nonBlank[to] == 0) --to;
    const size_t first = 8 * from + firstByte(nonBlank[from]), last = 8 * to + lastByte(nonBlank[to]);
    return {std::string_view(f + first, last + 1 - first), special == 0};
  }
}

// fixedField for the forms wordNumber does not take.
template <int K>
[[gnu::noinline]] ExportedValue fixedFieldSlowly(const char* line, char* scratch, ExportReader& reader) {
  constexpr Parameter p = ParameterTable[K - 1];
  constexpr size_t width = static_cast<size_t>(p.width);
  const char* f = line + p.startColumn - 1;
  FixedForm form;
  const char* end = fixedNumber<width>(f, p.tenths ? 1 : 0, scratch, form);
  if (form == FixedForm::Blank) return {};
  if (form == FixedForm::Number)
    return {ExportedValue::Kind::Number, std::string_view(scratch, static_cast<size_t>(end - scratch))};
  return reader.read(K, std::string_view(f, width));
}

// Field K of the padded line `line`, as ExportReader::read(K, fieldText(line, K)) gives it. A
// number's text is written at `scratch` (kPlainDecimalMax bytes: it may be where the caller
// wants it written), or is the reader's own: valid until the next call with either.
template <int K>
[[gnu::always_inline]] inline ExportedValue fixedField(const char* line, char* scratch, ExportReader& reader) {
  constexpr Parameter p = ParameterTable[K - 1];
  if constexpr (p.kind == ParameterKind::Number) {
    if constexpr (bytewise::kWords && p.width < 8) {
      const uint64_t v = bytewise::fieldWord<K>(line);
      if (v == bytewise::kBlanks) return {};
      if (const char* end = wordNumber<p.tenths>(v, scratch))
        return {ExportedValue::Kind::Number, std::string_view(scratch, static_cast<size_t>(end - scratch))};
    }
    return fixedFieldSlowly<K>(line, scratch, reader);
  } else {
    const std::string_view text = fixedText<static_cast<size_t>(p.width)>(line + p.startColumn - 1);
    if (text.empty()) return {};
    return {ExportedValue::Kind::Text, text};
  }
}

// Calls `each(k)` for the fields k = 1 ... 27 in order, k a std::integral_constant, so that
// `each` can take fixedField<k>.
template <typename F>
inline void forEachField(F&& each) {
  [&]<int... K>(std::integer_sequence<int, K...>) { (each(std::integral_constant<int, K + 1>{}), ...); }
  (std::make_integer_sequence<int, kParameterCount>{});
}

// The most bytes one exported field can take in any of the text forms (UTF-8 of up to 3 bytes a
// character, every one of them doubled or escaped, the quotes and an apostrophe), or as a number.
inline constexpr size_t kMostFieldBytes = kPlainDecimalMax > 3 * kWidestField + 3 ? kPlainDecimalMax : 3 * kWidestField + 3;
