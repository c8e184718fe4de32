// Finding line ends in the reader's buffer: the hot loop of every search.
//
// Lines are looked for one after another, each from the end of the last. Searching each line
// on its own (memchr) costs a call and a few steps that vary with its alignment, every line.
// Here the buffer is examined 64 bytes at a time instead, into a mask of the places where the
// line-end character stands; a line end is then the lowest bit of the mask, and a typical line
// of 134 characters takes two masks, computed without a branch.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The first `c` in [p, end), or null.
inline const char* findByte(const char* p, const char* end, char c) {
  return p == end ? nullptr : static_cast<const char*>(std::memchr(p, c, static_cast<size_t>(end - p)));
}

class LineEndFinder {
 public:
  // Line ends are looked for from `p` on; what was known before is forgotten.
  void restart(const char* p) {
    scanFrom_ = p;
    found_ = 0;
  }

  // The first `c` at or after the last restart or taken end, before `end`; null when there is
  // none. Each end returned must be taken, or the finder restarted, before the next call. The
  // caller guarantees that `c` and `end` stay the same until the next restart, and that the
  // bytes before `end` do not change.
  const char* next(const char* end, char c) {
#if defined(__SSE2__)
    while (found_ == 0) {
      if (end - scanFrom_ < 64) return rest(end, c);
      found_ = mask64(scanFrom_, c);
      scanFrom_ += 64;
    }
    return scanFrom_ - 64 + __builtin_ctzll(found_);
#else
    return rest(end, c);
#endif
  }

  // The end that next() returned is taken: the following call looks beyond it.
  void take() { found_ &= found_ - 1; }

 private:
  // Fewer than 64 bytes are left to examine: the library's byte search finds the rest.
  const char* rest(const char* end, char c) {
    const char* p = findByte(scanFrom_, end, c);
    if (p) {
      // Taken or not, nothing before it is a line end: next time the search goes on after it.
      scanFrom_ = p + 1;
      found_ = 0;
    }
    return p;
  }

#if defined(__SSE2__)
  static uint64_t mask64(const char* p, char c) {
    const __m128i wanted = _mm_set1_epi8(c);
    const auto* v = reinterpret_cast<const __m128i*>(p);
    const auto m = [&](int i) {
      return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v + i), wanted))));
    };
    return m(0) | m(1) << 16 | m(2) << 32 | m(3) << 48;
  }
#endif

  const char* scanFrom_ = nullptr;  // the bytes before it have been examined
  uint64_t found_ = 0;              // line ends among the 64 bytes before scanFrom_, not yet taken
};
