/*
 * Keeps the text screen in memory and reads keys against it. Text goes through control or put,
 * which change the cells and the cursor; until the first clearScreen, control also hands its
 * characters to the display as plain text. The public writes end by checking for a break, and
 * readKey draws before it waits, so the user sees what was written. readLine builds on readKey and
 * a LineEditor, and readNumber on readLine.
 */
#include "devices/console.h"

#include "text/text.h"
#include "devices/line_editor.h"
#include "text/control_codes.h"

#include <algorithm>

std::string Screen::rowText(int r) const {
  std::string text;
  if (r < 1 || r > kScreenRows) return text;
  text.reserve(kScreenColumns);
  for (const Cell& cell : cells[static_cast<size_t>(r - 1)]) text.push_back(static_cast<char>(cell.code));
  return text;
}

Console::Console(KeySource& keys, Display* display) : keys_(keys), display_(display) {}

void Console::clearScreen() {
  for (auto& line : screen_.cells) line.fill(Cell{' ', screen_.attribute});
  screen_.column = 1;
  screen_.row = 1;
  screen_.takenOver = true;
}

void Console::gotoXY(int column, int row) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
  screen_.column = column;
  screen_.row = row;
}

void Console::setTextColor(int foreground) {
  // The mask keeps bits 4 to 6 and drops bit 7: attribute 0x97 with foreground 14 becomes 0x1E.
  const auto background = static_cast<uint8_t>(screen_.attribute & 0x70);
  setAttribute(static_cast<uint8_t>(background | (foreground & 0x0F)));
}

void Console::setAttribute(uint8_t attribute) {
  screen_.attribute = attribute;
  screen_.attributeSet = true;
}

void Console::nextRow() {
  if (screen_.row < kScreenRows) {
    ++screen_.row;
    return;
  }
  // On the last row the cursor stays there: rows 2 to 25 move up one, and the new last row is
  // blank in the current attribute.
  std::move(screen_.cells.begin() + 1, screen_.cells.end(), screen_.cells.begin());
  screen_.cells.back().fill(Cell{' ', screen_.attribute});
}

void Console::put(uint8_t code) {
  screen_.cells[static_cast<size_t>(screen_.row - 1)][static_cast<size_t>(screen_.column - 1)] = Cell{code, screen_.attribute};
  // The wrap happens at once, so a character put in column 80 of row 25 already scrolls the
  // screen.
  if (++screen_.column > kScreenColumns) {
    screen_.column = 1;
    nextRow();
  }
}

void Console::control(uint8_t code) {
  switch (code) {
    case control::Bell:
      ++bells_;
      if (display_) display_->bell();
      return;
    case control::Backspace:
      if (screen_.column > 1) --screen_.column;
      break;
    case control::LineFeed:
      nextRow();
      break;
    case control::Return:
      screen_.column = 1;
      break;
    default:
      put(code);
      break;
  }
  if (!screen_.takenOver && display_ && code != control::Bell) {
    const char c = static_cast<char>(code);
    display_->writePlain(std::string_view(&c, 1));
  }
}

void Console::write(std::string_view text) {
  for (char c : text) control(static_cast<uint8_t>(c));
  checkBreak();
}

void Console::writeLiteral(std::string_view text) {
  for (char c : text) put(static_cast<uint8_t>(c));
  checkBreak();
}

void Console::writeChar(uint8_t code) {
  control(code);
  checkBreak();
}

void Console::endLine() {
  screen_.column = 1;
  nextRow();
  if (!screen_.takenOver && display_) display_->writePlain("\r\n");
  checkBreak();
}

void Console::draw() {
  if (display_) display_->draw(screen_);
}

void Console::flush() { draw(); }

void Console::checkBreak() {
  if (keys_.breakPending()) breakNow();
}

void Console::breakNow() {
  keys_.discardTypeAhead();
  // Written with control, since writeChar would check for a break again and one still waiting
  // would lead back here.
  control('^');
  control('C');
  screen_.column = 1;
  nextRow();
  if (!screen_.takenOver && display_) display_->writePlain("\r\n");
  draw();
  throw BreakRequested{};
}

uint8_t Console::readKey() {
  draw();
  const Key key = keys_.nextKey();
  if (key.kind == Key::Kind::Break) breakNow();
  return key.code;
}

std::string Console::readLine(size_t limit) {
  LineEditor editor;
  while (!editor.ended()) {
    const uint8_t key = readKey();
    const LineEdit edit = editor.step(key);
    switch (edit.kind) {
      case LineEdit::Kind::Ignore:
        break;
      case LineEdit::Kind::Echo:
        writeChar(key);
        break;
      case LineEdit::Kind::Erase:
        for (size_t i = 0; i < edit.erased; ++i) {
          control(8);
          control(' ');
          control(8);
        }
        // control makes no break check, so one check follows the whole erasure.
        checkBreak();
        break;
      case LineEdit::Kind::End:
        endLine();
        break;
    }
  }
  // The limit cuts only the result: the line typed and echoed may be longer, up to
  // kTypedLineCapacity.
  return std::string(cutText(editor.text(), limit));
}

int32_t Console::readNumber() {
  constexpr size_t kMaxWord = 32;
  for (;;) {
    const std::string line = readLine(kTypedLineCapacity);
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    const size_t end = line.find(' ', start);
    // Without a blank after the word, `end` is npos and serves as the length, so substr runs to
    // the end of the line. With two blanks, then "12 34", start is 2, end is 4 and the word is
    // "12".
    const std::string_view word =
        cutText(std::string_view(line).substr(start, end == std::string::npos ? end : end - start), kMaxWord);
    // A word that does not parse gives 0, which the caller cannot tell from a typed 0.
    return parseInteger32(word).value_or(0);
  }
}
