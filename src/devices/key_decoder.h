// The key decoder: the bytes a terminal sends for the keys typed, turned into the console's
// keys. Pure: bytes and the time they were read go in, keys come out; tests and the fuzzer feed
// it sequences and times directly.
//
// - Text typed in UTF-8 becomes code page 437; a character code page 437 lacks is ignored, and
//   so is a byte that is not part of a valid sequence.
// - Backspace (127 or 8) is 8; Enter (13, or 10) is 13, and a 10 just after a 13 is dropped.
// - A key that produces no character (arrows, function and editing keys, Alt with a key: the
//   escape sequences ESC [ ... final, ESC O ... final, ESC with one character) is code 0.
// - Esc alone is 27, known only once kEscapeWaitMs have passed with nothing after it, or when
//   bytes arrive after that wait.
// - Byte 3 (Ctrl-C) is the break, whatever came before it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "devices/console.h"

class KeyDecoder {
 public:
  static constexpr int64_t kEscapeWaitMs = 50;
  static constexpr int64_t kNoDeadline = INT64_MAX;

  // Decodes `bytes`, read at `nowMs` (any steady clock, in milliseconds); the keys they complete
  // are appended to `out`. A key may be split across calls.
  void feed(std::string_view bytes, int64_t nowMs, std::vector<Key>& out);
  // Nothing more arrived by `nowMs`: a sequence waiting since kEscapeWaitMs ago ends (a lone
  // Esc is then 27, an unfinished sequence a key without a character).
  void expire(int64_t nowMs, std::vector<Key>& out);
  // When expire() must be called if no byte comes, or kNoDeadline when nothing is waiting.
  int64_t deadline() const;
  // Forgets a sequence begun.
  void reset();

 private:
  enum class State { Ground, Escape, Csi, Ss3, Utf8 };
  void byte(uint8_t b, std::vector<Key>& out);
  void ground(uint8_t b, std::vector<Key>& out);
  void endPending(std::vector<Key>& out);

  State state_ = State::Ground;
  int64_t since_ = 0;         // when the sequence being decoded began
  bool alt_ = false;          // the UTF-8 character being gathered follows an ESC
  bool afterReturn_ = false;  // the previous byte was 13 and came less than the wait ago
  int64_t returnAt_ = 0;
  char pending_[4] = {};  // the UTF-8 bytes gathered so far
  size_t pendingLength_ = 0;
  size_t needed_ = 0;  // the length of the UTF-8 sequence being gathered
};
