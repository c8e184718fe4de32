/*
 * Pins down, byte for byte, the fixed-column text written for a catalogue line, from single cells
 * up to the whole line and its heading. The small helpers run one appending function on a fresh
 * buffer, so each cell is seen alone. The line tests instead pass the same ReportLine through
 * repeated calls, so a call must replace the text and value position left by the one before.
 * Numbers reach the cells in tenths, and the quick ways of writing them are held to printf or to
 * the general path.
 */
#include "query/report_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "catalogue/parameter_table.h"
#include "catalogue/record.h"
#include "support/catalogue_lines.h"
#include "support/test_random.h"

namespace {

std::string decimalCell(double tenths) {
  LineBuffer out;
  appendDecimalCell(out, tenths);
  return std::string(out.view());
}

std::string measureCell(double tenths) {
  LineBuffer out;
  appendMeasureCell(out, tenths);
  return std::string(out.view());
}

std::string dateText(std::string_view line) {
  LineBuffer out;
  appendDateText(out, line);
  return std::string(out.view());
}

}  // namespace

// The cell is right-aligned in four columns and grows when the value needs more. Rounding happens
// once, on the tenths: 2.5 gives 3 and so 0.3, while 2.45 gives 2, not 2.5 and then 3. A minus
// sign survives rounding to zero, so -0.4 is written -0.0.
TEST(DecimalCell, ValuesInTenths) {
  struct Case {
    double tenths;
    std::string expected;
  } cases[] = {
      {0, " 0.0"},
      {75, " 7.5"},
      {100, "10.0"},
      {5, " 0.5"},
      {2.5, " 0.3"},
      {1.5, " 0.2"},
      {0.5, " 0.1"},
      {4.5, " 0.5"},
      {14.5, " 1.5"},
      {2.4, " 0.2"},
      {2.45, " 0.2"},
      {0.4, " 0.0"},
      {-75, "-7.5"},
      {-2.5, "-0.3"},
      {-1.5, "-0.2"},
      {-0.4, "-0.0"},
      {-0.0, "-0.0"},
      {-100, "-10.0"},
      {999, "99.9"},
      {9999, "999.9"},
      {99995, "9999.5"},
      {123456789, "12345678.9"},
      {1e20, "10000000000000000000.0"},
      {-1e20, "-10000000000000000000.0"},
      // The exact value of the double nearest 9e63, whole: its digits with the point moved.
      {9e63, "900000000000000033803393481817986367107980411303998648656225894.4"},
      {4503599627370495.5, "450359962737049.6"},  // halves still exist below 2^52
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tenths);
    EXPECT_EQ(decimalCell(c.tenths), c.expected);
  }
}

// The values come from field texts: a half of a tenth written in a field rounds away from zero
// whatever its binary form as a quotient (0.15 is below 0.15 in binary, yet gives 0.2).
TEST(DecimalCell, FieldTextsRoundTheirHalvesAwayFromZero) {
  // Fields are in tenths too: "72.5" is 7.25, written 7.3. A blank between digits is dropped, so
  // "7 5" reads as 75, but a comma makes the field count as 0 rather than 7.
  struct Case {
    std::string field;
    std::string expected;
  } cases[] = {
      {"2.5", " 0.3"}, {"1.5", " 0.2"},  {"3.5", " 0.4"}, {"-3.5", "-0.4"},    {".5", " 0.1"}, {"0.49", " 0.0"},
      {"-.4", "-0.0"}, {"72.5", " 7.3"}, {"7 5", " 7.5"}, {"  75", " 7.5"},    {"", " 0.0"},   {"7,5", " 0.0"},
      {"1E2", "10.0"}, {"9E3", "900.0"}, {"-0", "-0.0"},  {"99999", "9999.9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("field \"" + c.field + "\"");
    EXPECT_EQ(decimalCell(fieldDecimal(c.field)), c.expected);
  }
}

// Whole numbers of tenths, the usual values, are written by quick paths of their own: they must
// read as the value with one decimal, and a measure cell as the decimal cell and a blank.
TEST(DecimalCell, WholeTenthsAsPrintedWithOneDecimal) {
  // Every tenth up to 200.0 is tried, then steps of 997 reach almost 20000.0 while still varying
  // the last digits.
  for (int t = 0; t <= 200000; t += t < 2000 ? 1 : 997) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "%4.1f", t / 10.0);
    ASSERT_EQ(decimalCell(t), expected) << t;
    // Zero is left out because a measure cell shows dashes for it.
    if (t > 0) {
      ASSERT_EQ(measureCell(t), std::string(expected) + " ") << t;
    }
    // The added half leaves the whole tenths and is above zero even at t = 0. The reference is
    // decimalCell, since printf would round the binary quotient: 1.5 tenths prints as 0.1 there
    // but must give 0.2.
    ASSERT_EQ(measureCell(t + 0.5), decimalCell(t + 0.5) + " ") << t;
  }
}

// The dashes fill the same five columns as a value below 100.0 with its blank, so what follows
// stays aligned.
TEST(MeasureCell, MissingWhenNotAboveZero) {
  EXPECT_EQ(measureCell(0), " --- ");
  EXPECT_EQ(measureCell(-5), " --- ");
  EXPECT_EQ(measureCell(-0.0), " --- ");
  EXPECT_EQ(measureCell(55), " 5.5 ");
  EXPECT_EQ(measureCell(0.4), " 0.0 ");  // above 0 although it rounds to 0
  EXPECT_EQ(measureCell(110), "11.0 ");
}

// Separators go to fixed places of the joined text, 3, 6 and 14, not to field ends. On a line cut
// at column 20 the joined text is "1205 1900 ", and the slashes overwrite its 0 and 1, giving
// "12/5 /900 ". On full lines a separator is left out where the parts it belongs to are blank, yet
// the second slash appears when either day or month holds something.
TEST(DateText, SlashesAndColon) {
  struct Case {
    const char* what;
    std::string line;
    std::string expected;
  } cases[] = {
      {"full", catalogueLine({{3, "1900"}, {4, "05"}, {5, "12"}, {6, "14"}, {7, "30"}}), "12/05/1900 14:30 "},
      {"day, month, hour and minute blank", catalogueLine({{3, "1900"}}), "      1900       "},
      {"two-digit day, blank month", catalogueLine({{3, "1900"}, {5, "12"}}), "12/  /1900       "},
      {"month alone", catalogueLine({{3, "1900"}, {4, "05"}}), "   05/1900       "},
      {"minute alone", catalogueLine({{3, "1900"}, {7, "30"}}), "      1900   :30 "},
      {"hour alone", catalogueLine({{3, "1900"}, {6, "14"}}), "      1900 14    "},
      {"one-digit day", catalogueLine({{3, "1900"}, {5, " 7"}}), " 7/  /1900       "},
      {"day in its last column only", catalogueLine({{3, "1900"}, {5, "  7"}}), "  7  /1900       "},
      {"minute in its second column only", catalogueLine({{3, "1900"}, {7, " 5"}}), "      1900   : 5 "},
      // Field 7 empty: nothing at 15-16, which is never two blanks.
      {"line ending at column 24", catalogueLine({{3, "1900"}, {4, "05"}, {5, "12"}, {6, "14"}}, 24), "12/05/1900 14:"},
      {"line ending at column 24, all blank", catalogueLine({{3, "1900"}}, 24), "      1900   :"},
      {"line ending at column 25", catalogueLine({{3, "1900"}, {6, "14"}, {7, "3"}}, 25), "      1900 14:3"},
      // Field 5 holds two characters: the date text is 10 long and has no place 14.
      {"line ending at column 20", catalogueLine({{3, "1900"}, {4, "05"}, {5, "12"}}, 20), "12/5 /900 "},
      {"line ending at column 11", catalogueLine({{3, "1900"}}, 11), "1"},
      {"line ending at column 13", catalogueLine({{3, "1900"}}, 13), "19/"},
      {"empty line", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dateText(c.line), c.expected);
  }
}

TEST(ReportLine, StandardLayout) {
  ReportLine out;
  formatReportLine(eventLine(1), 0, out);
  const std::string expected = "12/05/1900 14:30 EVENTO 1               44.500 11.250N\xF8 35 7.5  5.8 10";
  EXPECT_EQ(out.text.view(), expected);
  // Sizes count bytes, and \xF8 is a single one.
  EXPECT_EQ(out.text.size(), 70u);
  EXPECT_EQ(out.valueCell(), "");

  // Blank intensity, magnitude 55.
  formatReportLine(catalogueLine({{3, "1900"}, {9, "AREA"}, {26, "55"}}), 0, out);
  EXPECT_EQ(out.text.view(), "      1900       AREA                                N\xF8    ---  5.5   ");
}

// The area starts at column 32, so a line of 40 columns leaves nine characters of it and the rest
// closes up to the left. An empty line still gets the fixed texts and dashes, plus the three
// blanks that precede an extra value.
TEST(ReportLine, ShortLinesKeepTheirFieldsAsCut) {
  ReportLine out;
  formatReportLine(catalogueLine({{3, "1900"}, {9, "ROMA"}}, 40), 0, out);
  EXPECT_EQ(out.text.view(), "      1900       ROMA     N\xF8 ---  --- ");
  formatReportLine("", 8, out);
  EXPECT_EQ(out.text.view(), "N\xF8 ---  ---    ");
  EXPECT_EQ(out.valueCell(), "");
}

TEST(ReportLine, ExtraColumn) {
  struct Case {
    int k;
    std::string line;
    std::string label;
    std::string value;
  } cases[] = {
      {8, eventLine(1), "Secondo", "12.5"},
      {12, eventLine(1), "N\xF8 Oss.Macrosis.(Nmo", "   123"},
      {13, eventLine(1), "N\xF8Punti d'intens.(Ni", "  45"},
      {15, eventLine(1), "Intensit\x85 Epic.(Io)", " 8.0"},
      {15, catalogueLine({{3, "1900"}}), "Intensit\x85 Epic.(Io)", " 0.0"},  // blank: 0
      {22, eventLine(1), "Magnit. onde sup.(Ms", " 5.5"},
      {22, catalogueLine({{22, "-3"}}), "Magnit. onde sup.(Ms", "-0.3"},
      {24, eventLine(1), "N\xF8 osserv. per Ms (N", " 12"},
      {9, catalogueLine({{9, "ABCDEFGHIJKLMNOPQRSTUV"}}), "Area Epicentrale (Ax", "ABCDEFGHIJKLMNOPQR"},
      {2, eventLine(1), "Tipo Record (Tr)", "CPTI"},
  };
  // With an extra column the coordinates are dropped, which brings the value to offset 59.
  const std::string prefix = "12/05/1900 14:30 EVENTO 1              N\xF8 35 7.5  5.8 10   ";
  // An extra value of 0 is written as 0.0, without the dashes of a measure cell, and an area is
  // cut to 18 characters.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.k);
    EXPECT_EQ(parameterLabel(c.k), c.label);
    ReportLine out;
    formatReportLine(c.line, c.k, out);
    EXPECT_EQ(out.valueStart, 59u);  // column 60, under the label
    EXPECT_EQ(out.valueCell(), c.value);
    // The other lines hold different fields, so only their value position can be compared.
    if (c.line == eventLine(1)) {
      EXPECT_EQ(out.beforeValue(), prefix);
    }
  }
  // The heading before the label must be as long as the text before the value, or the two would
  // not line up.
  EXPECT_EQ(kExtraColumnHeading.size(), 59u);
  EXPECT_EQ(kStandardColumnHeading.size(), 75u);
}

// Full-width lines of the standard layout take a quick path: whatever their fields hold, its
// bytes must be those of the general path.
TEST(ReportLine, QuickPathGivesTheSameBytes) {
  static const char kAlphabet[] = "0123456789    .-+E/:AZ\xF8\x85\r\n";
  // A fixed seed makes a failing line come back on the next run.
  testsupport::TestRandom next(2024);
  ReportLine quick;
  ReportLine general;
  for (int i = 0; i < 20000; ++i) {
    std::string line = eventLine(i);
    // A few fields mended at random: blanks, digits, signs, points and stray bytes.
    for (int j = 0; j < 8; ++j) {
      const size_t at = next() % line.size();
      // The subtraction keeps the literal's closing zero byte out of the choice.
      line[at] = next() % 3 == 0 ? ' ' : kAlphabet[next() % (sizeof kAlphabet - 1)];
    }
    if (next() % 8 == 0) line += std::string(next() % 100, 'x');  // wider than 134
    SCOPED_TRACE("line \"" + line + "\"");
    formatReportLine(line, 0, quick);
    formatReportLineSlowly(line, 0, general);
    ASSERT_EQ(quick.text.view(), general.text.view());
    // The position matters as well as the text, because it decides where the line is split into
    // prefix and value.
    ASSERT_EQ(quick.valueStart, general.valueStart);
  }
}

// The first call leaves a longer text and an extra value; the second line holds only "1900" at its
// end, whose third character becomes a slash.
TEST(ReportLine, BufferIsReusedWithoutLeftovers) {
  ReportLine out;
  formatReportLine(eventLine(1), 15, out);
  formatReportLine(catalogueLine({{3, "1900"}}, 14), 0, out);
  EXPECT_EQ(out.text.view(), "19/0N\xF8 ---  --- ");
}

// The limit applies to the finished heading: after a title of 250 characters only five of " negli
// anni " fit. The double blank in the first case comes from the title's own trailing one.
TEST(Heading, TextIsCutAt255) {
  EXPECT_EQ(headingText("Tutti i terremoti ", "1000", "1980"), "Tutti i terremoti  negli anni 1000-1980");
  const std::string title255(255, 'T');
  EXPECT_EQ(headingText(title255, "1000", "1980"), title255);
  const std::string title250(250, 'T');
  EXPECT_EQ(headingText(title250, "1000", "1980"), title250 + " negl");
  EXPECT_EQ(headingText(std::string(300, 'T'), "1", "2"), title255);
}

// The column is 40 less half the length, rounded down, and at least 1: 39 gives 40 - 19 = 21,
// while 255 would give -87 and is held at 1.
TEST(Heading, ColumnCentresOn40) {
  struct Case {
    size_t length;
    int column;
  } cases[] = {{0, 40}, {1, 40}, {20, 30}, {21, 30}, {39, 21}, {78, 1}, {79, 1}, {80, 1}, {81, 1}, {82, 1}, {255, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(headingColumn(c.length), c.column);
  }
}
