#include "text/capitals.h"

#include <array>

#include "text/cp437.h"
#include "text/text.h"

namespace {

// The plain capitals of the Latin letters beyond ASCII, in ranges of code points.
struct PlainRange {
  char32_t first;
  char32_t last;
  std::string_view plain;
};

constexpr std::array<PlainRange, 60> kPlainLetters = {{
    // Latin-1: capitals, then small letters (0xD7 and 0xF7 are the signs for times and divide).
    {0xC0, 0xC5, "A"},
    {0xC6, 0xC6, "AE"},
    {0xC7, 0xC7, "C"},
    {0xC8, 0xCB, "E"},
    {0xCC, 0xCF, "I"},
    {0xD0, 0xD0, "D"},
    {0xD1, 0xD1, "N"},
    {0xD2, 0xD6, "O"},
    {0xD8, 0xD8, "O"},
    {0xD9, 0xDC, "U"},
    {0xDD, 0xDD, "Y"},
    {0xDE, 0xDE, "TH"},
    {0xDF, 0xDF, "SS"},
    {0xE0, 0xE5, "A"},
    {0xE6, 0xE6, "AE"},
    {0xE7, 0xE7, "C"},
    {0xE8, 0xEB, "E"},
    {0xEC, 0xEF, "I"},
    {0xF0, 0xF0, "D"},
    {0xF1, 0xF1, "N"},
    {0xF2, 0xF6, "O"},
    {0xF8, 0xF8, "O"},
    {0xF9, 0xFC, "U"},
    {0xFD, 0xFD, "Y"},
    {0xFE, 0xFE, "TH"},
    {0xFF, 0xFF, "Y"},
    // Latin Extended-A, capital and small letters interleaved.
    {0x100, 0x105, "A"},
    {0x106, 0x10D, "C"},
    {0x10E, 0x111, "D"},
    {0x112, 0x11B, "E"},
    {0x11C, 0x123, "G"},
    {0x124, 0x127, "H"},
    {0x128, 0x131, "I"},
    {0x132, 0x133, "IJ"},
    {0x134, 0x135, "J"},
    {0x136, 0x138, "K"},
    {0x139, 0x142, "L"},
    {0x143, 0x14B, "N"},
    {0x14C, 0x151, "O"},
    {0x152, 0x153, "OE"},
    {0x154, 0x159, "R"},
    {0x15A, 0x161, "S"},
    {0x162, 0x167, "T"},
    {0x168, 0x173, "U"},
    {0x174, 0x175, "W"},
    {0x176, 0x178, "Y"},
    {0x179, 0x17E, "Z"},
    {0x17F, 0x17F, "S"},
    // Latin Extended-B and Additional: the comma-below letters of Romanian, capital sharp s.
    {0x218, 0x219, "S"},
    {0x21A, 0x21B, "T"},
    {0x1E9E, 0x1E9E, "SS"},
    // Typographic punctuation outside code page 437.
    {0x2010, 0x2015, "-"},
    {0x2018, 0x201B, "'"},
    {0x201C, 0x201F, "\""},
    {0x2032, 0x2032, "'"},
    {0x2033, 0x2033, "\""},
    {0x2026, 0x2026, "..."},
    {0x2212, 0x2212, "-"},
    {0x00A0, 0x00A0, " "},
    {0x2007, 0x200A, " "},
}};

// The plain form of `c`, or an empty view when the table does not know it.
std::string_view plainForm(char32_t c) {
  for (const PlainRange& r : kPlainLetters)
    if (c >= r.first && c <= r.last) return r.plain;
  return {};
}

bool isAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isLetter(char32_t c) {
  if (isAsciiLetter(c)) return true;
  const std::string_view plain = plainForm(c);
  return !plain.empty() && isAsciiLetter(static_cast<unsigned char>(plain[0]));
}

// The capital of a Latin-1 letter, or 0 when it has none there (sharp s, y-diaeresis).
char32_t latin1Capital(char32_t c) {
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  return 0;
}

bool isVowel(char p) { return p == 'A' || p == 'E' || p == 'I' || p == 'O' || p == 'U'; }

}  // namespace

std::string toCp437Capitals(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const Utf8Char u = decodeUtf8(utf8.substr(i));
    if (u.length == 0) {
      out.push_back('?');
      ++i;
      continue;
    }
    i += u.length;
    const char32_t c = u.c;
    if (c < 0x20) {
      // A line end or tab in a quoted field is white space; left as it is, a CR or LF would
      // split the event's line and a Ctrl-Z would end the catalogue there.
      out.push_back(' ');
      continue;
    }
    if (c < 0x80) {
      out.push_back(upperCase(static_cast<char>(c)));
      continue;
    }
    if (isLetter(c)) {
      const char32_t capital = latin1Capital(c);
      const int code = capital != 0 ? unicodeToCp437(capital) : -1;
      if (code >= 0) {
        out.push_back(static_cast<char>(code));
        continue;
      }
      const std::string_view plain = plainForm(c);
      out.append(plain);
      // The Italian way of writing a stressed final vowel in capitals: "FORLI'".
      if (plain.size() == 1 && isVowel(plain[0])) {
        const Utf8Char following = decodeUtf8(utf8.substr(i));
        if (following.length == 0 || !isLetter(following.c)) out.push_back('\'');
      }
      continue;
    }
    const std::string_view plain = plainForm(c);
    if (!plain.empty()) {
      out.append(plain);
      continue;
    }
    const int code = unicodeToCp437(c);
    out.push_back(code > 0 ? static_cast<char>(code) : '?');
  }
  return out;
}
