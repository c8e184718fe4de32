/*
 * Applies one key to the text held for the line and returns the matching change for the screen, so
 * text and screen stay in step.
 */
#include "devices/line_editor.h"
#include "text/control_codes.h"
#include "text/text.h"

LineEdit LineEditor::step(uint8_t key) {
  if (ended_) return {};
  switch (key) {
    case control::Return:
      ended_ = true;
      return {LineEdit::Kind::End, 0};
    case control::Backspace:
    case control::EraseLast:
      if (text_.empty()) return {};
      text_.pop_back();
      return {LineEdit::Kind::Erase, 1};
    case control::Escape:
    case control::ClearLine: {
      // Counted before the clear, because the caller rubs out that many characters.
      const size_t count = text_.size();
      text_.clear();
      if (count == 0) return {};
      return {LineEdit::Kind::Erase, count};
    }
    default:
      if (key < 32 || text_.size() >= kTypedLineCapacity) return {};
      text_.push_back(static_cast<char>(key));
      return {LineEdit::Kind::Echo, 0};
  }
}
