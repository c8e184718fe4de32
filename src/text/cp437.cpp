/*
 * Converts characters between code page 437 bytes, Unicode values and UTF-8 text. One constant
 * table gives the Unicode value of a code, and a sorted list derived from it answers the opposite
 * question by binary search. The whole-text conversions go through these look-ups together with
 * the UTF-8 encoder and decoder, while the escaping of message text needs the decoder alone. The
 * decoder reports bad input as length 0, so a loop over a text must choose its own step there, or
 * it would never advance.
 */
#include "text/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Indexed by the code itself. Entries 0x20 to 0x7E equal their index, which lets the functions
// below pass ASCII through without a look-up.
constexpr std::array<char16_t, 256> kTable = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// (Unicode, code) pairs sorted by Unicode for the reverse look-up of codes 128-255 and the glyphs.
struct Reverse {
  std::array<std::pair<char16_t, uint8_t>, 256> pairs{};
  size_t size = 0;
  Reverse() {
    for (int code = 1; code < 256; ++code) {
      // Code 0 is left out as well, by the loop's start: its entry is the blank, which belongs to
      // code 0x20.
      if (code >= 0x20 && code < 0x7F) continue;  // ASCII maps to itself
      pairs[size++] = {kTable[static_cast<size_t>(code)], static_cast<uint8_t>(code)};
    }
    // Sorts the 160 filled pairs and no more; the zero pairs left at the end of the array would
    // otherwise move to the front and push real ones out of the searched range.
    std::sort(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(size));
  }
};

// Built on the first call and constant afterwards.
const Reverse& reverse() {
  static const Reverse r;
  return r;
}

}  // namespace

char32_t cp437ToUnicode(uint8_t code) { return kTable[code]; }

int unicodeToCp437(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  // Needed before the cast to char16_t below, which would drop the high bits: 0x100E9 would be
  // found as 0x00E9 and give code 0x82.
  if (c > 0xFFFF) return -1;
  const Reverse& r = reverse();
  const auto end = r.pairs.begin() + static_cast<std::ptrdiff_t>(r.size);
  // Stored codes start at 1, so a pair with code 0 sorts just before the entry for the same
  // character, and the search lands on that entry if there is one.
  const auto it = std::lower_bound(r.pairs.begin(), end, std::pair<char16_t, uint8_t>{static_cast<char16_t>(c), 0});
  if (it == end || it->first != c) return -1;
  return it->second;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: 0x2665 becomes E2 99 A5.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The result can outgrow the reserved size, as a code from 0x80 up takes two or three bytes.
std::string cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto code = static_cast<uint8_t>(ch);
    // Inside a text (not on the screen) the control codes stay themselves.
    if (code < 0x80) out.push_back(ch);
    else appendUtf8(out, kTable[code]);
  }
  return out;
}

Utf8Char decodeUtf8(std::string_view bytes) {
  if (bytes.empty()) return {0, 0};
  const auto b0 = static_cast<uint8_t>(bytes[0]);
  if (b0 < 0x80) return {b0, 1};
  size_t length;
  char32_t c;
  char32_t min;
  // C0 and C1 could only begin overlong forms, and F5 upwards only values past 0x10FFFF, so they
  // are refused here with the stray continuation bytes. `min` is the smallest value that needs
  // this length.
  if (b0 >= 0xC2 && b0 <= 0xDF) length = 2, c = b0 & 0x1Fu, min = 0x80;
  else if (b0 >= 0xE0 && b0 <= 0xEF) length = 3, c = b0 & 0x0Fu, min = 0x800;
  else if (b0 >= 0xF0 && b0 <= 0xF4) length = 4, c = b0 & 0x07u, min = 0x10000;
  else return {0, 0};
  if (bytes.size() < length) return {0, 0};
  for (size_t i = 1; i < length; ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if ((b & 0xC0) != 0x80) return {0, 0};
    c = (c << 6) | (b & 0x3Fu);
  }
  // Catches what the lead byte cannot show: E0 80 80 decodes to 0, below the 0x800 that three
  // bytes require. Surrogates are not characters either.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0, 0};
  return {c, length};
}

// Not an exact inverse of cp437ToUtf8: the heart U+2665 becomes code 3, which cp437ToUtf8 leaves
// as the control character 3.
std::string utf8ToCp437(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const Utf8Char u = decodeUtf8(text.substr(i));
    if (u.length == 0) {
      out.push_back('?');
      // Moves by a single byte, so a sequence cut short gives one "?" for each of its bytes, and a
      // valid character right after a bad byte is still read.
      ++i;
      continue;
    }
    const int code = u.c < 0x80 ? static_cast<int>(u.c) : unicodeToCp437(u.c);
    out.push_back(code < 0 ? '?' : static_cast<char>(code));
    i += u.length;
  }
  return out;
}

std::string printableText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  while (!text.empty()) {
    const Utf8Char u = decodeUtf8(text);
    // The verdict covers the whole character, so its bytes are either all copied or all escaped:
    // U+0085 comes out as \xc2\x85.
    const bool printable = u.length > 0 && u.c >= 32 && u.c != 127 && u.c != '\\' && (u.c < 0x80 || u.c >= 0xA0);
    // An undecodable byte counts as one, which keeps the loop moving.
    const size_t length = u.length > 0 ? u.length : 1;
    for (size_t i = 0; i < length; ++i) {
      const auto b = static_cast<unsigned char>(text[i]);
      if (printable) {
        shown.push_back(text[i]);
        continue;
      }
      shown += "\\x";
      shown.push_back(kHex[b >> 4]);
      shown.push_back(kHex[b & 15]);
    }
    text.remove_prefix(length);
  }
  return shown;
}
