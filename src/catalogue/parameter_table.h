// The 27 fields of a catalogue line: where each one stands, how it is searched and shown.
// Fields are cut at fixed columns, contiguous from column 1 to column 134.
#pragma once

#include <array>
#include <cassert>
#include <string_view>

enum class ParameterKind {
  Text,    // searched by substring
  Number,  // searched by a range of values
};

struct Parameter {
  int number;             // 1..27, as shown to the user
  std::string_view name;  // code page 437, at most 23 characters
  int startColumn;        // first column of the field, counted from 1
  int width;              // number of columns
  ParameterKind kind;
  bool tenths;            // the field holds tenths: 75 stands for 7.5
  bool inStandardLayout;  // already shown in the standard report line
};

inline constexpr int kParameterCount = 27;
inline constexpr int kWidestField = 22;  // field 9, the epicentral area
inline constexpr int kLastFieldColumn = 134;

// The table is constant data known to the compiler, so that code cutting fields at fixed
// places can take their columns from here and still copy them with sizes known in advance.
// Names are code page 437 bytes: 0xF8 is the degree sign, 0x85 is a-grave.
inline constexpr std::array<Parameter, kParameterCount> ParameterTable = [] {
  using enum ParameterKind;
  return std::array<Parameter, kParameterCount>{{
      {1, "N\xF8 Record", 1, 6, Number, false, false},
      {2, "Tipo Record (Tr)", 7, 4, Text, false, false},
      {3, "Anno (Ye)", 11, 5, Number, false, true},
      {4, "Mese (Mo)", 16, 3, Number, false, true},
      {5, "Giorno (Da)", 19, 3, Number, false, true},
      {6, "Ora (Ho)", 22, 3, Number, false, true},
      {7, "Minuto", 25, 3, Number, false, true},
      {8, "Secondo", 28, 4, Number, false, false},
      {9, "Area Epicentrale (Ax)", 32, 22, Text, false, true},
      {10, "Dataset (Rt)", 54, 7, Text, false, false},
      {11, "Status Dataset (Os)", 61, 4, Text, false, false},
      {12, "N\xF8 Oss.Macrosis.(Nmo)", 65, 6, Number, false, false},
      {13, "N\xF8Punti d'intens.(Nip)", 71, 4, Number, false, false},
      {14, "Intens.Max.Oss.(Ix)", 75, 4, Number, true, true},
      {15, "Intensit\x85 Epic.(Io)", 79, 5, Number, true, false},
      {16, "Latitudine", 84, 7, Number, false, true},
      {17, "Longitudine", 91, 7, Number, false, true},
      {18, "Modalit\x85 Param (Pa)", 98, 4, Text, false, false},
      {19, "Zona Sismogenetica(Sz)", 102, 3, Number, false, true},
      {20, "Modalit\x85 assegn.(Ta)", 105, 4, Text, false, false},
      {21, "Ente Fornitore (Agm)", 109, 6, Text, false, false},
      {22, "Magnit. onde sup.(Ms)", 115, 3, Number, true, false},
      {23, "Modalit\x85 Ms (Td)", 118, 4, Text, false, false},
      {24, "N\xF8 osserv. per Ms (Nio)", 122, 3, Number, false, false},
      {25, "Dev.Std. di Ms (Sd)", 125, 3, Number, false, false},
      {26, "Magnit. Macrosism.(Mm)", 128, 5, Number, true, true},
      {27, "Profondit\x85 (H)", 133, 2, Number, false, true},
  }};
}();

// The fields by name, for code that means one field: their numbers are the parameter numbers
// the user sees (1..27).
namespace field {
inline constexpr int Record = 1;
inline constexpr int Type = 2;
inline constexpr int Year = 3;
inline constexpr int Month = 4;
inline constexpr int Day = 5;
inline constexpr int Hour = 6;
inline constexpr int Minute = 7;
inline constexpr int Second = 8;
inline constexpr int Area = 9;
inline constexpr int Dataset = 10;
inline constexpr int DatasetStatus = 11;
inline constexpr int Observations = 12;  // macroseismic observations
inline constexpr int IntensityPoints = 13;
inline constexpr int MaxIntensity = 14;         // maximum observed intensity, tenths
inline constexpr int EpicentralIntensity = 15;  // tenths
inline constexpr int Latitude = 16;
inline constexpr int Longitude = 17;
inline constexpr int ParameterMode = 18;
inline constexpr int Zone = 19;  // seismogenic zone
inline constexpr int AssignmentMode = 20;
inline constexpr int Agency = 21;
inline constexpr int InstrumentalMagnitude = 22;  // tenths
inline constexpr int InstrumentalMagnitudeMode = 23;
inline constexpr int InstrumentalMagnitudeObservations = 24;
inline constexpr int InstrumentalMagnitudeDeviation = 25;
inline constexpr int MacroseismicMagnitude = 26;  // tenths
inline constexpr int Depth = 27;                  // kilometres
}  // namespace field

// The descriptor of parameter k. The caller guarantees 1 <= k <= 27.
constexpr const Parameter& parameter(int k) {
  assert(k >= 1 && k <= kParameterCount);
  return ParameterTable[static_cast<size_t>(k - 1)];
}

// True when k names a parameter (1..27).
constexpr bool isParameterNumber(int k) { return k >= 1 && k <= kParameterCount; }
