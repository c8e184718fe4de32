#include "text/cp437.h"

#include <gtest/gtest.h>

TEST(Cp437, EveryCodeRoundTripsThroughUnicode) {
  for (int code = 1; code < 256; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(unicodeToCp437(cp437ToUnicode(static_cast<uint8_t>(code))), code);
  }
  EXPECT_EQ(cp437ToUnicode(0), U' ');
  EXPECT_EQ(cp437ToUnicode(0x1B), U'\u2190');
  EXPECT_EQ(cp437ToUnicode(0x01), U'\u263A');
  EXPECT_EQ(cp437ToUnicode(0xF8), U'\u00B0');
  EXPECT_EQ(cp437ToUnicode(0x85), U'\u00E0');
}

TEST(Cp437, Utf8TurnsBackIntoCodePage437) {
  EXPECT_EQ(utf8ToCp437("CITT\xC3\xA0"), "CITT\x85");
  EXPECT_EQ(utf8ToCp437("Lo\xC5\xA1inj"), "Lo?inj");       // s-caron is not in code page 437
  EXPECT_EQ(utf8ToCp437("a\xC3"), "a?");                   // sequence cut at the end
  EXPECT_EQ(utf8ToCp437("\xC0\xAF"), "??");                // overlong form
  EXPECT_EQ(utf8ToCp437("\xED\xA0\x80"), "???");           // surrogate
  EXPECT_EQ(cp437ToUtf8("N\xF8 1"), "N\xC2\xB0 1");
}
