#include "text/capitals.h"

#include <gtest/gtest.h>

#include <string>

TEST(Cp437Capitals, FoldsNamesTheWayTheAreaSearchExpects) {
  struct Case {
    std::string utf8;
    std::string cp437;
  } cases[] = {
      {"Forl\xC3\xAC", "FORLI'"},              // i-grave: no capital in code page 437
      {"Cir\xC3\xB2 Marina", "CIRO' MARINA"},  // end of a word before a blank
      {"Perch\xC3\xA8,x", "PERCHE',X"},        // ... and before punctuation
      {"Gen\xC3\xA8ve", "GENEVE"},             // inside a word: no apostrophe
      {"Vaud, Ch\xC3\xA2teau-d'Oex", "VAUD, CHATEAU-D'OEX"},
      {"C\xC3\xB4te d'Azur", "COTE D'AZUR"},
      {"\xC3\x80", "A'"},  // A-grave, already a capital
      {"Pr\xC3\xA9"
       "alpes",
       "PR\x90"
       "ALPES"},                           // e-acute has its capital, 0x90
      {"caf\xC3\xA9", "CAF\x90"},          // ... and then needs no apostrophe
      {"Ni\xC3\xA7oises", "NI\x80OISES"},  // c-cedilla -> 0x80
      {"H\xC3\xB6"
       "fen",
       "H\x99"
       "FEN"},                         // o-diaeresis -> 0x99
      {"Z\xC3\xBCrich", "Z\x9ARICH"},  // u-diaeresis -> 0x9A
      {"\xC3\xA4\xC3\xA5\xC3\xA6\xC3\xB1", "\x8E\x8F\x92\xA5"},
      {"Lo\xC5\xA1inj", "LOSINJ"},  // s-caron is outside code page 437
      {"\xC5\x81\xC3\xB3"
       "d\xC5\xBA",
       "LODZ"},  // L-stroke, o-acute inside, z-acute
      {"Stra\xC3\x9F"
       "e",
       "STRASSE"},
      {"\xC5\x93uvre", "OEUVRE"},
      {"Monte \xE2\x80\x98X\xE2\x80\x99 \xE2\x80\x93 1", "MONTE 'X' - 1"},
      {"10\xC2\xB0 N", "10\xF8 N"},  // the degree sign is in code page 437
      {"\xE5\x8C\x97", "?"},         // no plain form
      {"a\xFF"
       "b",
       "A?B"},  // not UTF-8
      {"Monti Peloritani ?", "MONTI PELORITANI ?"},
      {"Monte\r\nProva\tx\x1A"
       "y\x1B",
       "MONTE  PROVA X Y "},  // control codes: blanks (found by fuzzing)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("name \"" + c.utf8 + "\"");
    EXPECT_EQ(toCp437Capitals(c.utf8), c.cp437);
  }
}
