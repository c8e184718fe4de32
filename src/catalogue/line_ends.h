// Finding line ends in the reader's buffer: the hot loop of every search.
//
// A line ends at a CR, an LF, or a CR followed by an LF (one line end), and the file ends at a
// Ctrl-Z. Lines are looked for one after another, each from the end of the last. The buffer is
// examined 64 bytes at a time, into a mask of the places where a CR, an LF or a Ctrl-Z stands
// and a mask of the bytes above 127 (a line holding one must have its encoding decided); a line
// end is then the lowest bit of the mask, and a typical line of 134 characters takes two masks,
// computed without a branch.
//
// On processors with AVX2 (asked at run time; the program is built for every x86-64) the masks
// of a window come from two 32-byte comparisons instead of four 16-byte ones: next<true>, inside
// a function built for AVX2 (see kWideLineEnds), which gives the same masks.
//
// The finder may read up to 63 bytes past the end it is given: the buffer it searches must be
// readable that far (the reader's buffer has that much room after its end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// Marks a function built for AVX2 besides the baseline; called only where the processor has it.
#define NTQ_WIDE_LINE_ENDS __attribute__((target("avx2")))
#endif

#include "text/control_codes.h"

inline constexpr char kCtrlZ = static_cast<char>(control::CtrlZ);
// The room the finder may read past the end it is given.
inline constexpr size_t kFinderSlack = 64;
// The shortest run LineEndFinder::plainRun tests.
inline constexpr size_t kPlainRunMin = 32;

// True for the bytes the finder stops at: CR, LF and Ctrl-Z.
constexpr bool isLineStop(char c) { return c == '\r' || c == '\n' || c == kCtrlZ; }

class LineEndFinder {
 public:
  // True when next<true> may run: the processor has AVX2.
  static bool wideAvailable() {
#if defined(NTQ_WIDE_LINE_ENDS)
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
#else
    return false;
#endif
  }

  // True when every one of the `width` bytes at `p` (at least kPlainRunMin) is printable ASCII,
  // 32 to 127: none is a line end, a Ctrl-Z or a byte above 127.
  static bool plainRun(const char* p, size_t width) {
#if defined(__SSE2__)
    // Below 32 as a signed byte: a control character or a byte above 127.
    const __m128i space = _mm_set1_epi8(' ');
    __m128i below = _mm_cmplt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + width - 16)), space);
    for (size_t i = 0; i + 16 < width; i += 16)
      below = _mm_or_si128(below, _mm_cmplt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), space));
    return _mm_movemask_epi8(below) == 0;
#else
    for (size_t i = 0; i < width; ++i)
      if (static_cast<unsigned char>(p[i]) < 32 || static_cast<unsigned char>(p[i]) > 127) return false;
    return true;
#endif
  }

#if defined(NTQ_WIDE_LINE_ENDS)
  // plainRun 32 bytes at a time: the smallest byte, as signed, must be 32 at least. Fast only
  // inlined into a function built for AVX2.
  NTQ_WIDE_LINE_ENDS static bool plainRunWide(const char* p, size_t width) {
    const auto* v = reinterpret_cast<const __m256i*>(p);
    __m256i least = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + width - 32));
    for (size_t i = 0; i + 32 < width; i += 32) least = _mm256_min_epi8(least, _mm256_loadu_si256(v + i / 32));
    return _mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_set1_epi8(' '), least)) == 0;
  }
#endif

  // Line ends are looked for from `p` on; what was known before is forgotten.
  void restart(const char* p) {
    scanFrom_ = p;
    base_ = p;
    stops_ = 0;
    high_ = 0;
    highBefore_ = false;
  }

  // The first CR, LF or Ctrl-Z at or after the reading position, before `end`; null when there
  // is none. The caller guarantees that `end` stays the same until the next restart and that
  // the bytes before it do not change. `Wide`: the masks from AVX2 comparisons, only where
  // wideAvailable() (and fast only inlined into a function built for AVX2).
  template <bool Wide = false>
  const char* next(const char* end) {
    while (stops_ == 0) {
      if (scanFrom_ >= end) return nullptr;
      highBefore_ |= high_ != 0;
      base_ = scanFrom_;
#if defined(NTQ_WIDE_LINE_ENDS)
      if constexpr (Wide) loadWide(base_, static_cast<size_t>(end - base_));
      else
#endif
        load(base_, static_cast<size_t>(end - base_));
      scanFrom_ = base_ + 64;
    }
    return base_ + __builtin_ctzll(stops_);
  }

  // True when a byte above 127 lies between the reading position and `stop` (a stop next()
  // returned).
  bool highBefore(const char* stop) const {
    const auto at = static_cast<unsigned>(stop - base_);
    return highBefore_ || (high_ & ((uint64_t{1} << at) - 1)) != 0;
  }

  // Everything before `p` is read; `p` lies after the stop next() returned, at most two bytes
  // after it (a CR and its LF).
  void takeUntil(const char* p) {
    const auto at = static_cast<size_t>(p - base_);
    highBefore_ = false;
    if (at >= 64) {
      stops_ = 0;
      high_ = 0;
      scanFrom_ = p;  // the next window starts after the LF of a CR that closed this one
      return;
    }
    const uint64_t keep = ~((uint64_t{1} << at) - 1);
    stops_ &= keep;
    high_ &= keep;
  }

 private:
  void load(const char* p, size_t valid) {
    uint64_t stops;
    uint64_t high;
#if defined(__SSE2__)
    // A Ctrl-Z (26) is an LF (10) with bit 4 set: one comparison finds both.
    const __m128i bit4 = _mm_set1_epi8(0x10);
    const __m128i lfOrZ = _mm_set1_epi8(kCtrlZ);
    const __m128i cr = _mm_set1_epi8('\r');
    const auto* v = reinterpret_cast<const __m128i*>(p);
    uint64_t s[4];
    uint64_t h[4];
    for (int i = 0; i < 4; ++i) {
      const __m128i x = _mm_loadu_si128(v + i);
      const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(x, bit4), lfOrZ), _mm_cmpeq_epi8(x, cr));
      s[i] = static_cast<uint32_t>(_mm_movemask_epi8(hit));
      h[i] = static_cast<uint32_t>(_mm_movemask_epi8(x));
    }
    stops = s[0] | s[1] << 16 | s[2] << 32 | s[3] << 48;
    high = h[0] | h[1] << 16 | h[2] << 32 | h[3] << 48;
#else
    stops = 0;
    high = 0;
    for (unsigned i = 0; i < 64; ++i) {
      stops |= uint64_t{isLineStop(p[i])} << i;
      high |= uint64_t{static_cast<unsigned char>(p[i]) >= 0x80} << i;
    }
#endif
    keep(stops, high, valid);
  }

#if defined(NTQ_WIDE_LINE_ENDS)
  NTQ_WIDE_LINE_ENDS void loadWide(const char* p, size_t valid) {
    const __m256i bit4 = _mm256_set1_epi8(0x10);
    const __m256i lfOrZ = _mm256_set1_epi8(kCtrlZ);
    const __m256i cr = _mm256_set1_epi8('\r');
    const auto* v = reinterpret_cast<const __m256i*>(p);
    const __m256i x0 = _mm256_loadu_si256(v);
    const __m256i x1 = _mm256_loadu_si256(v + 1);
    const __m256i hit0 = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_or_si256(x0, bit4), lfOrZ), _mm256_cmpeq_epi8(x0, cr));
    const __m256i hit1 = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_or_si256(x1, bit4), lfOrZ), _mm256_cmpeq_epi8(x1, cr));
    const uint64_t stops0 = static_cast<uint32_t>(_mm256_movemask_epi8(hit0));
    const uint64_t stops1 = static_cast<uint32_t>(_mm256_movemask_epi8(hit1));
    const uint64_t high0 = static_cast<uint32_t>(_mm256_movemask_epi8(x0));
    const uint64_t high1 = static_cast<uint32_t>(_mm256_movemask_epi8(x1));
    keep(stops0 | stops1 << 32, high0 | high1 << 32, valid);
  }
#endif

  // The masks of a window of which the first `valid` bytes are the buffer's.
  void keep(uint64_t stops, uint64_t high, size_t valid) {
    if (valid < 64) {
      const uint64_t mask = (uint64_t{1} << valid) - 1;
      stops &= mask;
      high &= mask;
    }
    stops_ = stops;
    high_ = high;
  }

  const char* scanFrom_ = nullptr;  // the bytes before it have been examined
  const char* base_ = nullptr;      // the first byte of the window the masks describe
  uint64_t stops_ = 0;              // CR, LF and Ctrl-Z in the window, not yet passed
  uint64_t high_ = 0;               // bytes above 127 in the window, not yet passed
  bool highBefore_ = false;         // a byte above 127 in an earlier window, not yet passed
};
