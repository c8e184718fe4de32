/*
 * Runs a small state machine over the bytes. With no sequence open it skips ASCII in bulk and
 * reads one lead byte, which sets how many continuation bytes must follow and the range of the
 * first. This state outlives the call, so a sequence cut by the end of one block resumes in the
 * next.
 */
#include "catalogue/utf8_scan.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void Utf8Scan::feed(const char* bytes, size_t size) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes);
  const uint8_t* const end = p + size;
  while (valid_ && p < end) {
    if (pending_ == 0) {
      // Skip plain ASCII 64 bytes at a time, then eight.
#if defined(__SSE2__)
      while (end - p >= 64) {
        const auto* v = reinterpret_cast<const __m128i*>(p);
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                         _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
        // The mask gathers the top bit of every byte, so zero means 64 ASCII bytes; otherwise the
        // smaller steps below find the byte.
        if (_mm_movemask_epi8(any) != 0) break;
        p += 64;
      }
#endif
      while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ull) break;
        p += 8;
      }
      if (p == end) break;
      const uint8_t b = *p++;
      if (b < 0x80) continue;
      sawSequence_ = true;
      low_ = 0x80;
      high_ = 0xBF;
      if (b >= 0xC2 && b <= 0xDF) {
        pending_ = 1;
      } else if (b >= 0xE0 && b <= 0xEF) {
        pending_ = 2;
        if (b == 0xE0) low_ = 0xA0;   // no overlong forms
        if (b == 0xED) high_ = 0x9F;  // no surrogates
      } else if (b >= 0xF0 && b <= 0xF4) {
        pending_ = 3;
        if (b == 0xF0) low_ = 0x90;
        if (b == 0xF4) high_ = 0x8F;  // nothing above U+10FFFF
      } else {
        valid_ = false;
      }
    } else {
      const uint8_t b = *p++;
      if (b < low_ || b > high_) {
        valid_ = false;
        break;
      }
      // Only the byte after the lead has a narrowed range: after E0 it is A0 to BF, then 80 to BF
      // again.
      low_ = 0x80;
      high_ = 0xBF;
      --pending_;
    }
  }
}
