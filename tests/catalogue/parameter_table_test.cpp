#include "catalogue/parameter_table.h"

#include <gtest/gtest.h>

#include <set>

TEST(ParameterTable, ColumnsAreContiguousFromOneTo134) {
  const int starts[] = {1, 7, 11, 16, 19, 22, 25, 28, 32, 54, 61, 65, 71, 75,
                        79, 84, 91, 98, 102, 105, 109, 115, 118, 122, 125, 128, 133, 135};
  for (int k = 1; k <= kParameterCount; ++k) {
    SCOPED_TRACE(k);
    const Parameter& p = parameter(k);
    EXPECT_EQ(p.number, k);
    EXPECT_EQ(p.startColumn, starts[k - 1]);
    EXPECT_EQ(p.startColumn + p.width, starts[k]);
    EXPECT_LE(p.name.size(), 23u);
    EXPECT_LE(p.width, kWidestField);
  }
  EXPECT_EQ(parameter(27).startColumn + parameter(27).width - 1, kLastFieldColumn);
}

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
  EXPECT_EQ(parameter(13).name, "N\xF8Punti d'intens.(Nip)");
  EXPECT_EQ(parameter(12).name, "N\xF8 Oss.Macrosis.(Nmo)");
  EXPECT_EQ(parameter(15).name, "Intensit\x85 Epic.(Io)");
  EXPECT_EQ(parameter(27).name, "Profondit\x85 (H)");
  EXPECT_EQ(parameter(24).name.size(), 23u);
  EXPECT_EQ(parameter(9).name, "Area Epicentrale (Ax)");
  EXPECT_EQ(parameter(19).name, "Zona Sismogenetica(Sz)");
}
