#include "devices/line_editor.h"

LineEdit LineEditor::step(uint8_t key) {
  if (ended_) return {};
  switch (key) {
    case 13:
      ended_ = true;
      return {LineEdit::Kind::End, 0};
    case 8:
    case 19:
      if (text_.empty()) return {};
      text_.pop_back();
      return {LineEdit::Kind::Erase, 1};
    case 27:
    case 1: {
      const size_t count = text_.size();
      text_.clear();
      if (count == 0) return {};
      return {LineEdit::Kind::Erase, count};
    }
    default:
      if (key < 32 || text_.size() >= kCapacity) return {};
      text_.push_back(static_cast<char>(key));
      return {LineEdit::Kind::Echo, 0};
  }
}
