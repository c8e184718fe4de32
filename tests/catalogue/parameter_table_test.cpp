/*
 * Checks the table that lays out a catalogue line, field by field, against positions, names and
 * kinds written out here. The layout test walks the fields by number and carries the next free
 * column along, so a gap, an overlap or a wrong width shows at the field where it starts. The
 * other tests compare names byte for byte and the flags with sets of field numbers.
 */
#include "catalogue/parameter_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string_view>

TEST(ParameterTable, ColumnsAreContiguousFromOneTo134) {
  int next = 1;  // each field starts where the one before it ends
  int widest = 0;
  for (int k = 1; k <= kParameterCount; ++k) {
    SCOPED_TRACE(k);
    const Parameter& p = parameter(k);
    EXPECT_EQ(p.number, k);
    EXPECT_EQ(p.startColumn, next);
    EXPECT_GE(p.width, 1);
    EXPECT_LE(p.name.size(), 23u);
    next = p.startColumn + p.width;
    widest = std::max(widest, p.width);
  }
  // next is one past the last field, hence the minus one: a field at column 11 of width 4 would
  // leave next at 15.
  EXPECT_EQ(next - 1, kLastFieldColumn);
  EXPECT_EQ(widest, kWidestField);
  EXPECT_EQ(parameter(field::Area).width, kWidestField);
}

TEST(ParameterTable, FieldNamesNameTheirFields) {
  const struct {
    int k;
    std::string_view name;
  } cases[] = {
      {field::Year, "Anno (Ye)"},
      {field::Area, "Area Epicentrale (Ax)"},
      {field::MaxIntensity, "Intens.Max.Oss.(Ix)"},
      {field::EpicentralIntensity, "Intensit\x85 Epic.(Io)"},
      {field::Latitude, "Latitudine"},
      {field::Longitude, "Longitudine"},
      {field::Zone, "Zona Sismogenetica(Sz)"},
      {field::InstrumentalMagnitude, "Magnit. onde sup.(Ms)"},
      {field::InstrumentalMagnitudeMode, "Modalit\x85 Ms (Td)"},
      {field::MacroseismicMagnitude, "Magnit. Macrosism.(Mm)"},
      {field::Depth, "Profondit\x85 (H)"},
  };
  for (const auto& c : cases) EXPECT_EQ(parameter(c.k).name, c.name) << c.k;
}

// The comparisons work both ways: a field in a set must have the property, and a field left out of
// it must not.
TEST(ParameterTable, KindsTenthsAndStandardLayout) {
  const std::set<int> text = {2, 9, 10, 11, 18, 20, 21, 23};
  const std::set<int> tenths = {14, 15, 22, 26};
  const std::set<int> standard = {3, 4, 5, 6, 7, 9, 14, 16, 17, 19, 26, 27};
  for (int k = 1; k <= kParameterCount; ++k) {
    SCOPED_TRACE(k);
    const Parameter& p = parameter(k);
    EXPECT_EQ(p.kind == ParameterKind::Text, text.count(k) == 1);
    EXPECT_EQ(p.tenths, tenths.count(k) == 1);
    EXPECT_EQ(p.inStandardLayout, standard.count(k) == 1);
  }
}

TEST(ParameterTable, NamesAreCodePage437Bytes) {
  // 0xF8 is the degree sign and 0x85 a-grave in code page 437.
  EXPECT_EQ(parameter(1).name, "N\xF8 Record");
  // A hex escape takes in each hex digit that follows it. P ends it here; a letter from A to F
  // would need the literal split in two.
  EXPECT_EQ(parameter(13).name, "N\xF8Punti d'intens.(Nip)");
  EXPECT_EQ(parameter(12).name, "N\xF8 Oss.Macrosis.(Nmo)");
  EXPECT_EQ(parameter(15).name, "Intensit\x85 Epic.(Io)");
  EXPECT_EQ(parameter(27).name, "Profondit\x85 (H)");
  // The longest length that the layout test allows for a name is reached here.
  EXPECT_EQ(parameter(24).name.size(), 23u);
  EXPECT_EQ(parameter(9).name, "Area Epicentrale (Ax)");
  EXPECT_EQ(parameter(19).name, "Zona Sismogenetica(Sz)");
}
