// The backend's pure decisions: colours, the notice, plain text. No curses here.
#include "terminal/terminal.h"

#include "text/cp437.h"
#include "text/control_codes.h"

namespace {

// PC colour numbers 0-7 (black, blue, green, cyan, red, magenta, brown, light grey) as the
// terminal's numbers (black, red, green, yellow, blue, magenta, cyan, white).
constexpr short kTerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

// Attribute 0x1E has foreground 14 and background 1: with 16 colours it gives 11 on 4, with 8
// colours 3 on 4 in bold, and with none bold and reverse. Until an attribute is set, both colours
// stay -1.
TerminalLook terminalLook(uint8_t attribute, bool attributeSet, int colours) {
  TerminalLook look;
  if (!attributeSet) return look;
  const int foreground = attribute & 0x0F;
  // The mask leaves out the top bit, which keeps the table index within 0-7.
  const int background = (attribute >> 4) & 0x07;
  const bool bright = foreground >= 8;
  look.blink = (attribute & kBlinkBit) != 0;
  if (colours <= 0) {
    look.bold = bright;
    look.reverse = background != 0;
    return look;
  }
  look.background = kTerminalColour[background];
  look.foreground = kTerminalColour[foreground & 7];
  if (bright && colours >= 16) look.foreground = static_cast<short>(look.foreground + 8);
  else look.bold = bright;
  return look;
}

// Words are packed greedily: 20 columns give "Finestra troppo", "piccola: servono" and "80x25
// caratteri". With 2 rows the last of these is dropped.
std::vector<std::string> tooSmallNotice(int columns, int rows) {
  const std::string words[] = {"Finestra", "troppo", "piccola:", "servono", "80x25", "caratteri"};
  std::vector<std::string> lines;
  if (columns <= 0 || rows <= 0) return lines;
  const auto width = static_cast<size_t>(columns);
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    // Only a word wider than the terminal gets here: at 5 columns "Finestra" leaves "Fines" as a
    // line and "tra" to begin the next.
    while (line.size() > width) {
      lines.push_back(line.substr(0, width));
      line.erase(0, width);
    }
  }
  if (!line.empty()) lines.push_back(line);
  if (lines.size() > static_cast<size_t>(rows)) lines.resize(static_cast<size_t>(rows));
  return lines;
}

std::string plainTerminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, codes from 128 up would be negative without this cast and match no
    // glyph.
    const auto code = static_cast<uint8_t>(c);
    if (code == control::Backspace || code == control::LineFeed || code == control::Return) out.push_back(c);
    else if (code != control::Bell) appendUtf8(out, cp437ToUnicode(code));
  }
  return out;
}
