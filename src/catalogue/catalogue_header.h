// What a catalogue's header lines (the lines before its first event) say about its data: the
// type of each magnitude field, and who made the data.
//
// A header line "* Magnitudes:" (the label in 14 columns, as every header line has it) names the
// magnitude fields: "field 26 Mw preferred (MwDef); field 22 Mw instrumental (...)", each part
// "field N TYPE DESCRIPTION", the description ending at "(" or the part's end. A catalogue
// without that line keeps the format's own names: Mm (macroseismic) for field 26, Ms
// (surface-wave) for field 22. The line "* Source:" names who made the data, as "Full name
// (ACRONYM), file NAME": the contributor is the acronym, or the whole name without one.
#pragma once

#include <array>
#include <string>
#include <string_view>

inline constexpr std::string_view kMagnitudesLabel = "* Magnitudes:";

// The type of one magnitude field: "Mw", "Ms", "Mm"; and what kind of magnitude it holds in the
// catalogue's words ("preferred", "instrumental", "macroseismic", "surface-wave"), ASCII.
struct MagnitudeField {
  int field = 0;
  std::string type;
  std::string description;
};

struct CatalogueHeader {
  // Field 26 first: the preferred magnitude is field 26 where it is known, else field 22.
  std::array<MagnitudeField, 2> magnitudes{{{26, "Mm", "macroseismic"}, {22, "Ms", "surface-wave"}}};
  bool magnitudesStated = false;  // from a "* Magnitudes:" line, else the format's names
  std::string contributor;        // from "* Source:"; empty when the header names none

  const MagnitudeField& magnitude(int field) const { return field == 26 ? magnitudes[0] : magnitudes[1]; }
  // Takes what one header line (code page 437, without its line end) says; other lines are left.
  void read(std::string_view line);
};
