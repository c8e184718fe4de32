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
inline constexpr int kWidestField = 22;     // field 9, the epicentral area
inline constexpr int kLastFieldColumn = 134;

extern const std::array<Parameter, kParameterCount> ParameterTable;

// The descriptor of parameter k. The caller guarantees 1 <= k <= 27.
inline const Parameter& parameter(int k) {
  assert(k >= 1 && k <= kParameterCount);
  return ParameterTable[static_cast<size_t>(k - 1)];
}

// True when k names a parameter (1..27).
constexpr bool isParameterNumber(int k) { return k >= 1 && k <= kParameterCount; }
