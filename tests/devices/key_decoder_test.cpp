/*
 * Checks how bytes from a terminal become keys: code page 437 characters, control keys, the break,
 * and keys without a character, which have code 0. The decoder keeps an unfinished character or
 * sequence between reads, so cases cut their bytes at awkward places. An Esc may be a key or the
 * start of a sequence, and only later bytes or the passing of time can tell. The time is handed in
 * with each call, so no test has to wait.
 */
#include "devices/key_decoder.h"

#include "text/cp437.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keys as readable text: printable ASCII as itself, other codes as <n>, the break as <BRK>.
std::string show(const std::vector<Key>& keys) {
  std::string text;
  for (const Key& k : keys) {
    // A < typed as itself is shown by its number, so it can't be mistaken for the start of a code
    // in brackets.
    if (k.kind == Key::Kind::Break) text += "<BRK>";
    else if (k.code >= 33 && k.code < 127 && k.code != '<') text.push_back(static_cast<char>(k.code));
    else text += "<" + std::to_string(k.code) + ">";
  }
  return text;
}

struct Read {
  std::string bytes;
  int64_t at;  // milliseconds
};

struct Case {
  const char* name;
  std::vector<Read> reads;
  std::string keys;       // after the last read, before any wait
  std::string afterWait;  // added once the wait after the last read has passed
};

// Plays the reads into the caller's decoder, which keeps its state afterwards, so that a test can
// go on to let time pass. With waitUntil at 0 nothing expires here.
std::string decode(const std::vector<Read>& reads, int64_t waitUntil, KeyDecoder& decoder) {
  std::vector<Key> keys;
  for (const Read& r : reads) decoder.feed(r.bytes, r.at, keys);
  if (waitUntil > 0) decoder.expire(waitUntil, keys);
  return show(keys);
}

// A whole sequence gives one key, however many bytes it has. Of two Escs the first is given out
// when the second arrives, and the second is held until the wait is over. A read that comes
// exactly W after an Esc finds it already ended, so the a is a key of its own and not Alt with a
// letter.
TEST(KeyDecoder, ByteSequences) {
  const int64_t W = KeyDecoder::kEscapeWaitMs;
  const Case cases[] = {
      {"plain text", {{"abc 1", 0}}, "abc<32>1", ""},
      {"backspace both ways",
       {{"a\x7F"
         "b\x08",
         0}},
       "a<8>b<8>",
       ""},
      {"enter as 13, 10 and CR LF", {{"a\rb\nc\r\nd", 0}}, "a<13>b<13>c<13>d", ""},
      {"CR LF split across reads", {{"\r", 0}, {"\n", 5}}, "<13>", ""},
      {"LF long after CR is an Enter", {{"\r", 0}, {"\n", W + 1}}, "<13><13>", ""},
      {"control keys stay themselves", {{"\x01\x13\x1A\x09", 0}}, "<1><19><26><9>", ""},
      {"utf-8 to code page 437", {{"\xC3\xA0\xC2\xB0\xC3\x87", 0}}, "<133><248><128>", ""},
      {"utf-8 split byte by byte", {{"\xE2", 0}, {"\x96", 1}, {"\x91", 2}}, "<176>", ""},
      {"character code page 437 lacks",
       {{"a\xE2\x82\xAC"
         "b",
         0}},
       "ab",
       ""},  // euro sign
      {"glyph typed as text is not a control",
       {{"\xE2\x98\xBA"
         "x",
         0}},
       "x",
       ""},
      {"invalid bytes dropped",
       {{"a\xFF\x80"
         "b\xC3"
         "c",
         0}},
       "abc",
       ""},
      {"overlong form dropped",
       {{"\xC0\xAF\xE0\x80\xAF"
         "z",
         0}},
       "z",
       ""},
      {"lone esc after the wait", {{"\x1B", 0}}, "", "<27>"},
      {"esc then a key after the wait", {{"\x1B", 0}, {"a", W}}, "<27>a", ""},
      {"two escs", {{"\x1B\x1B", 0}}, "<27>", "<27>"},
      {"arrows, both forms",
       {{"\x1B[A\x1BOB"
         "x",
         0}},
       "<0><0>x",
       ""},
      {"csi with parameters",
       {{"\x1B[1;5C\x1B[3~\x1B[15;2~"
         "y",
         0}},
       "<0><0><0>y",
       ""},
      {"ss3 function keys", {{"\x1BOP\x1BO2Q", 0}}, "<0><0>", ""},
      {"sequence split across reads", {{"\x1B", 0}, {"[", 10}, {"1;2", 20}, {"D", 30}}, "<0>", ""},
      {"alt with a letter",
       {{"\x1Bx"
         "y",
         0}},
       "<0>y",
       ""},
      {"alt with a utf-8 letter",
       {{"\x1B\xC3\xA0"
         "y",
         0}},
       "<0>y",
       ""},
      {"unfinished csi after the wait", {{"\x1B[1", 0}}, "", "<0>"},
      {"csi cut short by a control", {{"\x1B[1\r", 0}}, "<0><13>", ""},
      {"ctrl-c is the break",
       {{"a\x03"
         "b",
         0}},
       "a<BRK>b",
       ""},
      {"ctrl-c inside a sequence",
       {{"\x1B[1\x03"
         "A",
         0}},
       "<BRK>A",
       ""},
      {"nul is a key without a character", {{std::string("\0", 1), 0}}, "<0>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    EXPECT_EQ(decode(c.reads, 0, decoder), c.keys);
    std::vector<Key> later;
    const int64_t last = c.reads.back().at;
    // One millisecond short of the wait. The sequences still open here began with their case's
    // last read, so their time counts from it.
    decoder.expire(last + KeyDecoder::kEscapeWaitMs - 1, later);
    EXPECT_EQ(show(later), "") << "nothing ends before the wait";
    decoder.expire(last + KeyDecoder::kEscapeWaitMs + 100, later);
    EXPECT_EQ(show(later), c.afterWait);
    EXPECT_EQ(decoder.deadline(), KeyDecoder::kNoDeadline);
  }
}

// The wait runs from the Esc at 1000 and the byte at 1010 doesn't extend it, so bytes that trickle
// in can't hold a sequence open.
TEST(KeyDecoder, DeadlineFollowsTheStartOfTheSequence) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  EXPECT_EQ(decoder.deadline(), KeyDecoder::kNoDeadline);
  decoder.feed("\x1B", 1000, keys);
  EXPECT_EQ(decoder.deadline(), 1000 + KeyDecoder::kEscapeWaitMs);
  decoder.feed("[", 1010, keys);
  EXPECT_EQ(decoder.deadline(), 1000 + KeyDecoder::kEscapeWaitMs);
  decoder.reset();
  EXPECT_EQ(decoder.deadline(), KeyDecoder::kNoDeadline);
  decoder.feed("A", 1020, keys);
  EXPECT_EQ(show(keys), "A");  // the sequence begun was forgotten
}

// Each character goes out as UTF-8 and must come back as the same single code. The range starts at
// 128, as the glyphs of the control codes are dropped when typed. The counter is an int because a
// uint8_t could never reach 256.
TEST(KeyDecoder, EveryCodePage437CharacterTypedComesBack) {
  for (int code = 128; code < 256; ++code) {
    SCOPED_TRACE(code);
    std::string typed;
    appendUtf8(typed, cp437ToUnicode(static_cast<uint8_t>(code)));
    KeyDecoder decoder;
    std::vector<Key> keys;
    decoder.feed(typed, 0, keys);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].code, code);
  }
}

}  // namespace
