// Code page 437 and Unicode: the one table the program turns characters through.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The Unicode character shown for a code page 437 code. Codes 1-31 and 127 are their glyphs
// (smiley, card suits, arrows, house); code 0 is a blank.
char32_t cp437ToUnicode(uint8_t code);

// The code page 437 code of a Unicode character, or -1 when code page 437 lacks it.
// Codes 1-31 and 127 are returned for their glyphs as well as for the control characters.
int unicodeToCp437(char32_t c);

// Appends the UTF-8 form of `c` to `out`.
void appendUtf8(std::string& out, char32_t c);

// The UTF-8 text of a code page 437 text.
std::string cp437ToUtf8(std::string_view text);

// Decodes one UTF-8 sequence at the start of `bytes`: the character and the number of bytes it
// takes. A byte that does not start a valid, complete, shortest-form sequence gives length 0.
struct Utf8Char {
  char32_t c;
  size_t length;
};
Utf8Char decodeUtf8(std::string_view bytes);

// Turns UTF-8 text back into code page 437. A character that code page 437 lacks, and a byte
// that is not part of a valid sequence, become "?".
std::string utf8ToCp437(std::string_view text);

// Text from outside (a path, an argument) as it may stand in a message line: what is not a
// printable UTF-8 character (a line feed, an escape sequence, a C1 control, a stray byte) is
// written as \xNN byte by byte, and so is the backslash, so the message stays one line, never
// acts on a terminal, and reads back one way.
std::string printableText(std::string_view text);

// printableText between double quotes, as messages name a value.
inline std::string quoted(std::string_view text) { return "\"" + printableText(text) + "\""; }
