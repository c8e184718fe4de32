// What a console hands to its terminal, kept for tests to look at, and a screen as text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "devices/console.h"

// Keeps a copy of the screen at every wait for a key, the plain text written before the program
// takes the screen over, and the bells.
struct RecordingDisplay : Display {
  std::vector<Screen> drawn;
  std::string plain;
  int bells = 0;
  void draw(const Screen& screen) override { drawn.push_back(screen); }
  void writePlain(std::string_view text) override { plain.append(text); }
  void bell() override { ++bells; }
};

// The first `rows` rows of the screen as text, one line each, trailing blanks dropped.
inline std::string screenText(const Screen& screen, int rows = kScreenRows) {
  std::string text;
  for (int row = 1; row <= rows; ++row) {
    std::string line = screen.rowText(row);
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + "\n";
  }
  return text;
}
