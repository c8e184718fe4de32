// A keyboard for tests: the keys of a script, in order.
#pragma once

#include <string_view>
#include <vector>

#include "devices/console.h"
#include "text/control_codes.h"

// Reading past its end throws ScriptExhausted, so that a test that waits for a key it was not
// given fails at once.
struct ScriptExhausted {};
class ScriptedKeys : public KeySource {
 public:
  ScriptedKeys() = default;
  explicit ScriptedKeys(std::string_view bytes) { type(bytes); }
  void type(std::string_view bytes);  // each byte is one character key
  void pressBreak();                  // a Ctrl-C after the keys typed so far: breakPending()
                                      // once those have been read
  Key nextKey() override;
  bool breakPending() override;
  void discardTypeAhead() override;
  size_t remaining() const { return keys_.size() - next_; }

 private:
  std::vector<Key> keys_;
  size_t next_ = 0;
};

inline void ScriptedKeys::type(std::string_view bytes) {
  for (char c : bytes) keys_.push_back(Key{Key::Kind::Char, static_cast<uint8_t>(c)});
}

inline void ScriptedKeys::pressBreak() { keys_.push_back(Key{Key::Kind::Break, control::Break}); }

inline Key ScriptedKeys::nextKey() {
  if (next_ >= keys_.size()) throw ScriptExhausted{};
  return keys_[next_++];
}

inline bool ScriptedKeys::breakPending() {
  // The Ctrl-C comes after the keys typed before it: it is waiting once they have been read.
  return next_ < keys_.size() && keys_[next_].kind == Key::Kind::Break;
}

inline void ScriptedKeys::discardTypeAhead() { next_ = keys_.size(); }
