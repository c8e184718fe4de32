// Text turned into the catalogue's capitals in code page 437: the form the import gives names,
// and the form a search text typed in UTF-8 is folded to, so that what is typed finds what the
// import wrote ("forlì" finds "FORLI'", "léman" finds "LÉMAN").
#pragma once

#include <string>
#include <string_view>

// Turns UTF-8 text into code page 437 capitals:
//  - a letter whose capital code page 437 has becomes that capital ("e" -> "E", "é" -> "\x90",
//    "ç" -> "\x80", "ö" -> "\x99");
//  - an accented vowel whose capital it lacks becomes the plain capital, followed by an
//    apostrophe at the end of a word ("Forlì" -> "FORLI'", "Genève" -> "GENEVE");
//  - any other letter outside code page 437 becomes its closest plain capitals ("š" -> "S",
//    "œ" -> "OE");
//  - control characters (codes below 32: line ends and tabs inside a quoted field, Ctrl-Z) become
//    blanks, so that the field never breaks the catalogue's lines;
//  - typographic quotes, dashes and no-break spaces become their plain forms; other characters
//    that code page 437 has stay; anything else, and a byte that is not valid UTF-8, is "?".
// The result is not cut.
std::string toCp437Capitals(std::string_view utf8);
