#include "devices/key_decoder.h"

#include "text/cp437.h"
#include "text/control_codes.h"

namespace {

Key character(uint8_t code) { return Key{Key::Kind::Char, code}; }
Key noCharacter() { return Key{Key::Kind::Char, 0}; }

// The length of the UTF-8 sequence a byte starts, or 0 when it cannot start one.
size_t sequenceLength(uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, int64_t nowMs, std::vector<Key>& out) {
  if (bytes.empty()) return;
  // Bytes that come after the wait do not belong to what was waiting.
  expire(nowMs, out);
  if (afterReturn_ && nowMs - returnAt_ >= kEscapeWaitMs) afterReturn_ = false;
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    const bool lineFeedAfterReturn = afterReturn_ && b == control::LineFeed;
    afterReturn_ = false;
    if (lineFeedAfterReturn) continue;
    if (b == control::Break) {
      reset();
      out.push_back(Key{Key::Kind::Break, control::Break});
      continue;
    }
    if (state_ == State::Ground || (state_ == State::Escape && b == control::Escape)) since_ = nowMs;
    byte(b, out);
    if (b == control::Return && state_ == State::Ground) {
      afterReturn_ = true;
      returnAt_ = nowMs;
    }
  }
}

void KeyDecoder::byte(uint8_t b, std::vector<Key>& out) {
  switch (state_) {
    case State::Ground:
      ground(b, out);
      return;
    case State::Escape:
      if (b == '[') {
        state_ = State::Csi;
      } else if (b == 'O') {
        state_ = State::Ss3;
      } else if (b == control::Escape) {
        out.push_back(character(control::Escape));  // the first of two is an Esc of its own
      } else if (sequenceLength(b) != 0) {
        state_ = State::Utf8;
        alt_ = true;
        pending_[0] = static_cast<char>(b);
        pendingLength_ = 1;
        needed_ = sequenceLength(b);
      } else {
        state_ = State::Ground;  // Alt with a key
        out.push_back(noCharacter());
      }
      return;
    case State::Csi:
    case State::Ss3:
      if (b >= 0x20 && b <= 0x3F) return;  // parameters and intermediates
      state_ = State::Ground;
      out.push_back(noCharacter());
      if (b < 0x40 || b > 0x7E) ground(b, out);  // not a final byte: the sequence was cut short
      return;
    case State::Utf8:
      if ((b & 0xC0) != 0x80) {
        state_ = State::Ground;  // the sequence broke off: what was gathered is dropped
        if (alt_) out.push_back(noCharacter());
        ground(b, out);
        return;
      }
      pending_[pendingLength_++] = static_cast<char>(b);
      if (pendingLength_ < needed_) return;
      state_ = State::Ground;
      if (alt_) {
        out.push_back(noCharacter());
        return;
      }
      const Utf8Char decoded = decodeUtf8(std::string_view(pending_, pendingLength_));
      if (decoded.length == 0) return;  // overlong or out of range
      // A glyph typed as text (the smiley is code 1) must not act as a control key.
      if (const int code = unicodeToCp437(decoded.c); code >= 32) out.push_back(character(static_cast<uint8_t>(code)));
      return;
  }
}

void KeyDecoder::ground(uint8_t b, std::vector<Key>& out) {
  if (b == control::Escape) {
    state_ = State::Escape;
    return;
  }
  if (b >= 0x80) {
    needed_ = sequenceLength(b);
    if (needed_ == 0) return;  // a stray continuation or invalid byte
    state_ = State::Utf8;
    alt_ = false;
    pending_[0] = static_cast<char>(b);
    pendingLength_ = 1;
    return;
  }
  if (b == control::Delete) b = control::Backspace;
  if (b == control::LineFeed) b = control::Return;
  out.push_back(character(b));
}

void KeyDecoder::expire(int64_t nowMs, std::vector<Key>& out) {
  if (state_ == State::Ground || nowMs - since_ < kEscapeWaitMs) return;
  endPending(out);
}

void KeyDecoder::endPending(std::vector<Key>& out) {
  switch (state_) {
    case State::Ground:
      return;
    case State::Escape:
      out.push_back(character(control::Escape));
      break;
    case State::Csi:
    case State::Ss3:
      out.push_back(noCharacter());
      break;
    case State::Utf8:
      if (alt_) out.push_back(noCharacter());
      break;
  }
  state_ = State::Ground;
}

int64_t KeyDecoder::deadline() const { return state_ == State::Ground ? kNoDeadline : since_ + kEscapeWaitMs; }

void KeyDecoder::reset() {
  state_ = State::Ground;
  afterReturn_ = false;
  pendingLength_ = 0;
}
