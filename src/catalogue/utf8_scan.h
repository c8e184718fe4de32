// Decides whether a catalogue is UTF-8: every byte above 127 forms a valid UTF-8 sequence, and
// there is at least one such sequence. Bytes are fed in blocks of any size; a sequence may be
// split across two blocks.
#pragma once

#include <cstddef>
#include <cstdint>

class Utf8Scan {
 public:
  void feed(const char* bytes, size_t size);
  // True when every byte so far is valid UTF-8, no sequence is left open, and at least one
  // sequence above 127 was seen.
  bool isUtf8() const { return valid_ && pending_ == 0 && sawSequence_; }
  // True once a byte made the text invalid: nothing after it can change the answer.
  bool decided() const { return !valid_; }

 private:
  bool valid_ = true;
  bool sawSequence_ = false;
  int pending_ = 0;     // continuation bytes still expected
  uint8_t low_ = 0x80;  // range of the next continuation byte
  uint8_t high_ = 0xBF;
};
