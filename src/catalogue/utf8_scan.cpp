#include "catalogue/utf8_scan.h"

#include <cstring>

void Utf8Scan::feed(const char* bytes, size_t size) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes);
  const uint8_t* const end = p + size;
  while (valid_ && p < end) {
    if (pending_ == 0) {
      // Skip plain ASCII 32 bytes at a time, then eight.
      while (end - p >= 32) {
        uint64_t w[4];
        std::memcpy(w, p, 32);
        if ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ull) break;
        p += 32;
      }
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
      low_ = 0x80;
      high_ = 0xBF;
      --pending_;
    }
  }
}
