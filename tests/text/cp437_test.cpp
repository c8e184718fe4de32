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
  EXPECT_EQ(utf8ToCp437("Lo\xC5\xA1inj"), "Lo?inj");  // s-caron is not in code page 437
  EXPECT_EQ(utf8ToCp437("a\xC3"), "a?");              // sequence cut at the end
  EXPECT_EQ(utf8ToCp437("\xC0\xAF"), "??");           // overlong form
  EXPECT_EQ(utf8ToCp437("\xED\xA0\x80"), "???");      // surrogate
  EXPECT_EQ(cp437ToUtf8("N\xF8 1"), "N\xC2\xB0 1");
}

TEST(Cp437, PrintableTextNeverActsOnATerminal) {
  const struct {
    std::string_view text;
    std::string_view shown;
  } cases[] = {
      {"plain.cat", "plain.cat"},
      {"citt\xC3\xA0 \xE2\x82\xAC", "citt\xC3\xA0 \xE2\x82\xAC"},  // printable UTF-8 stays
      {"a\nb\rc\td", "a\\x0ab\\x0dc\\x09d"},                       // one line, always
      {"\x1B[2J\a", "\\x1b[2J\\x07"},                              // escape sequences, the bell
      {"\xC2\x9B"
       "31m",
       "\\xc2\\x9b31m"},  // a C1 control in UTF-8
      {"\x9B"
       "31m \xFF",
       "\\x9b31m \\xff"},                 // bytes that are not UTF-8
      {"back\\slash", "back\\x5cslash"},  // reads back one way
      {"\x7F", "\\x7f"},
  };
  for (const auto& c : cases) EXPECT_EQ(printableText(c.text), c.shown) << c.text;
  EXPECT_EQ(quoted("a\nb"), "\"a\\x0ab\"");
}
