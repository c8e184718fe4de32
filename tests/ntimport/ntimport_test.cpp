// The import from end to end: the fixture CSV against its golden catalogue, malformed input,
// write failures, reordered columns, and the sample catalogue the build generates.
#include "ntimport/ntimport_tool.h"

#include "catalogue/catalogue_file.h"
#include "catalogue/record.h"
#include "ntimport/catalogue_import.h"
#include "ntsearch/ntsearch_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/program_state.h"
#include "support/csv_import.h"
#include "support/memory_source.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The fixture CSV and its golden catalogue come from the source tree, while the sample catalogue
// comes from the build tree, so tests that use kSampleCat need the build to have generated it
// first.
const std::string kFixtureCsv = std::string(NTQUERY_SOURCE_DIR) + "/tests/ntimport/cpti15_v4.0_fixture.csv";
const std::string kFixtureCat = std::string(NTQUERY_SOURCE_DIR) + "/tests/ntimport/cpti15_v4.0_fixture.cat";
const std::string kSampleCat = std::string(NTQUERY_BINARY_DIR) + "/cpti15.cat";

// Binary mode keeps CR LF as two bytes for exact comparisons. A file that cannot be opened gives
// an empty string, not an error.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Replaces whatever the file held and leaves an existing file's permission bits alone. The stream
// closes on return, so the bytes are there for the import that follows.
void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A fresh folder, removed with everything in it at the end of the test.
struct TempFolder {
  // Must stay declared before path: members are initialized in the order of declaration, and path
  // is read from temp.
  TempDir temp{"ntimport-test"};
  std::string path = temp.root();
  // Lists the folder's direct entries, names starting with a dot included, so a leftover temporary
  // shows up. They are sorted because a directory is read in no fixed order, and the tests compare
  // whole lists.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(path)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// What one run leaves to check: the exit status and the complete text of standard error.
struct Outcome {
  int status;
  std::string err;
};

// Runs the tool inside the test process with the command line "ntimport CSV OUT". The argv
// pointers borrow from csv and out, which outlive the call. Standard output is collected but not
// returned.
Outcome ntimport(const std::string& csv, const std::string& out) {
  const char* argv[] = {"ntimport", csv.c_str(), out.c_str()};
  std::ostringstream standardOutput, err;
  const int status = runNtimport(3, argv, standardOutput, err);
  return {status, err.str()};
}

// The lines of a catalogue, which must all end with CR LF.
std::vector<std::string> crlfLines(const std::string& bytes) {
  // Splits at CR LF pairs alone, so a lone LF stays inside its line and spoils the comparisons
  // made on it. A last line without CR LF is recorded as a failure, and the lines found before it
  // are still returned.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "the last line has no CR LF";
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Quotes a field only when it holds a comma, a quote or a line end, and doubles the quotes inside:
// a, "b" becomes "a, ""b""". Other fields pass unchanged.
std::string quoteCsv(const std::string& field) {
  if (field.find_first_of(",\"\n\r") == std::string::npos) return field;
  std::string out = "\"";
  for (char c : field) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

}  // namespace

// Blanked fields, cut texts and a row left out do not make the import fail: the status is 0 and
// the details go to standard error.
TEST(Ntimport, FixtureGivesTheGoldenCatalogueAndCountsWhatItLeftOut) {
  TempFolder folder;
  const std::string out = folder.path + "/fixture.cat";
  const Outcome run = ntimport(kFixtureCsv, out);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFile(out), readFile(kFixtureCat)) << "compare with tests/ntimport/cpti15_v4.0_fixture.cat";
  EXPECT_EQ(folder.names(), std::vector<std::string>{"fixture.cat"});  // no temporary left
  // The whole report is compared, so its order and wording count too. The 18 blanks are the sum of
  // the lines below them, and a field has one line for each reason: field 27 has 1 that is not a
  // number and 3 too wide. The identical texts are counted as members of their group, so the five
  // texts that become "PRY_" count as 5 in 1 group.
  EXPECT_EQ(run.err, "ntimport: wrote 25 events to " + out +
                         "\n"
                         "ntimport: left out 1 row without a year from 1 to 9999 (the first on line 26)\n"
                         "ntimport: left 18 fields blank:\n"
                         "ntimport:   field 4 \"Mese (Mo)\": 1 out of range (first: \"13\")\n"
                         "ntimport:   field 6 \"Ora (Ho)\": 2 out of range (first: \"24\")\n"
                         "ntimport:   field 7 \"Minuto\": 1 out of range (first: \"60\")\n"
                         "ntimport:   field 8 \"Secondo\": 1 out of range (first: \"61.5\")\n"
                         "ntimport:   field 12 \"N\xC2\xB0 Oss.Macrosis.(Nmo)\": 1 not a number (first: \"12a\")\n"
                         "ntimport:   field 14 \"Intens.Max.Oss.(Ix)\": 2 letter code, not a degree (first: \"HD\")\n"
                         "ntimport:   field 15 \"Intensit\xC3\xA0 Epic.(Io)\": 1 not a number (first: \"6-8\")\n"
                         "ntimport:   field 16 \"Latitudine\": 1 out of range (first: \"91.000\")\n"
                         "ntimport:   field 22 \"Magnit. onde sup.(Ms)\": 1 not a number (first: \"6.7x\")\n"
                         "ntimport:   field 22 \"Magnit. onde sup.(Ms)\": 1 too wide for its columns (first: \"99.96\")\n"
                         "ntimport:   field 25 \"Dev.Std. di Ms (Sd)\": 1 out of range (first: \"-0.1\")\n"
                         "ntimport:   field 26 \"Magnit. Macrosism.(Mm)\": 1 not a number (first: \"abc\")\n"
                         "ntimport:   field 27 \"Profondit\xC3\xA0 (H)\": 1 not a number (first: \"1e2\")\n"
                         "ntimport:   field 27 \"Profondit\xC3\xA0 (H)\": 3 too wide for its columns (first: \"244.0\")\n"
                         "ntimport: cut 4 texts of field 9 \"Area Epicentrale (Ax)\" to 22 characters\n"
                         "ntimport: cut 13 texts of field 10 \"Dataset (Rt)\" to 7 characters\n"
                         "ntimport: cut 4 texts of field 21 \"Ente Fornitore (Agm)\" to 6 characters\n"
                         "ntimport: cut 7 texts of field 23 \"Modalit\xC3\xA0 Ms (Td)\" to 4 characters\n"
                         "ntimport: 23 distinct area names; the cut to 22 characters makes 2 of them identical to "
                         "another, in 1 group:\n"
                         "ntimport:   \"ETNA - VERSANTE NORD-O\": \"Etna - Versante nord-occidentale\", "
                         "\"Etna - Versante nord-orientale\"\n"
                         "ntimport: field 23 \"Modalit\xC3\xA0 Ms (Td)\": 8 distinct texts; the cut to 4 characters makes 5 "
                         "of them identical to another, in 1 group:\n"
                         "ntimport:   \"PRY_\": \"Pry_mdml\", \"Pry_ml\", \"Pry_mlmsmb\", \"Pry_msmb\", \"Pry_msmbWA\"\n");
}

TEST(Ntimport, EveryLineReadsBackThroughTheFieldTable) {
  // Reads the golden file, not a fresh import; the test above ties the two together byte for byte.
  const std::vector<std::string> lines = crlfLines(readFile(kFixtureCat));
  // Nine header lines and 25 events. The count must hold before the loop, which tells headers from
  // events by position.
  ASSERT_EQ(lines.size(), 9u + 25u);
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + lines[i]);
    if (i < 9) {
      EXPECT_LE(recordYear(lines[i]), 0);  // a header line is never an event
    } else {
      EXPECT_GT(recordYear(lines[i]), 0);
      // Fixed width matters because fields are found by column: one missing or extra byte would
      // shift the fields after it.
      EXPECT_EQ(lines[i].size(), 134u);
      // Index 14 is column 15, the fifth column of the year's field, and it stays blank.
      EXPECT_EQ(lines[i][14], ' ');  // the year stands in columns 11-14 of its five
    }
  }

  // Finds an event by its number in field 1, without the padding, so the checks do not depend on
  // the order of the lines. It returns a copy. An unknown number is recorded as a failure and
  // gives an empty string.
  auto eventNumbered = [&lines](std::string_view number) {
    for (const std::string& line : lines)
      if (stripSpaces(fieldText(line, 1)) == number) return line;
    ADD_FAILURE() << "no event " << number;
    return std::string();
  };
  // Reads field k, counted from 1, as an integer once its padding is removed.
  auto number = [](const std::string& line, int k) { return parseInteger(stripSpaces(fieldText(line, k))); };

  // The Messina event: its date fields join into "28 12 1908 04 20 " for the report's date.
  const std::string messina = eventNumbered("1972");
  // The fields are joined in the order day, month, year, hour, minute with nothing put between
  // them. The spaces in the result are therefore the blank that each field carries in its own last
  // column.
  EXPECT_EQ(std::string(fieldText(messina, 5)) + std::string(fieldText(messina, 4)) + std::string(fieldText(messina, 3)) +
                std::string(fieldText(messina, 6)) + std::string(fieldText(messina, 7)),
            "28 12 1908 04 20 ");
  EXPECT_EQ(fieldText(messina, 9), "STRETTO DI MESSINA    ");
  EXPECT_EQ(number(messina, 12), 772);
  // Intensities are held in tenths of a degree, so degree 11 reads as 110.
  EXPECT_EQ(number(messina, 14), 110);
  EXPECT_EQ(number(messina, 15), 110);
  EXPECT_EQ(fieldText(messina, 16), " 38.146");
  EXPECT_EQ(fieldText(messina, 17), " 15.687");
  EXPECT_EQ(number(messina, 26), 71);  // the preferred 7.10 (MwDef), not the macroseismic 7.12
  // Its instrumental magnitude beside it: 7.10, of mode "SM", deviation 0.18.
  EXPECT_EQ(std::string(fieldText(messina, 22)) + std::string(fieldText(messina, 23)) + std::string(fieldText(messina, 24)) +
                std::string(fieldText(messina, 25)),
            " 71SM     .18");

  // Each expected text includes its padding, so alignment and width are tested along with the
  // value. An intensity range becomes its midpoint in tenths: "7-8" is 75. Seconds lose their
  // fraction, 47.90 giving 47, while depths round to the nearest kilometre: -1.6 gives -2, and
  // -0.2 gives 0 without a minus sign.
  struct Case {
    std::string_view event;
    int field;
    std::string_view text;
  } cases[] = {
      {"1", 14, "  75"},       // "7-8"
      {"1", 15, "   65"},      // "6-7"
      {"1", 26, " 48.6"},      // 4.86: hundredths kept, in tenths
      {"27", 26, " 67.5"},     // 6.75
      {"3252", 26, " 36.2"},   // the preferred 3.62, not the macroseismic 3.19
      {"817", 26, "   52"},    // 5.20 from an earlier catalogue, no MwM
      {"9003", 26, " -0.5"},   // -0.05
      {"5", 14, "    "},       // "HD"
      {"77", 14, "    "},      // "F"
      {"957", 16, "       "},  // no location
      {"115", 9, "FORLI'                "},
      {"2421", 9, "LOSINJ                "},
      {"3252", 9, "ETNA - C.DA INCHIUSO ("},  // 43 characters cut to 22
      {"817", 9, "VAUD, CHATEAU-D'OEX   "},
      {"3086", 9,
       "PR\x90"
       "ALPES DE DIGNE     "},
      {"3252", 27, "-2"},   // -1.6 km
      {"4346", 27, "-3"},   // -2.6 km
      {"4150", 27, " 0"},   // -0.2 km
      {"4275", 27, "  "},   // 517.3 km does not fit
      {"2994", 8, "  47"},  // 47.90 s
      {"287", 6, "   "},    // hour 24
      {"4836", 11, "NEW "},
      {"4841", 11, "UPD "},
      {"3252", 20, "DM  "},
      {"3086", 21, "SIHEX0"},
      {"1", 10, "CASAL99"},
      {"9003", 3, " 800 "},  // a three-digit year still ends at column 14
      {"4275", 22, " 45"},   // MwIns 4.51
      {"4275", 23, "MWMT"},
      {"4275", 25, ".07"},   // ErMwIns 0.07, exact in its own units
      {"2994", 23, "PRY_"},  // "Pry_msmb" cut to four
      {"9003", 25, "1.2"},   // 1.249: tenths from 1 on
      {"9003", 23, "SWA "},
      {"9001", 22, "   "},  // "6.7x"
      {"9001", 25, "   "},  // "-0.1"
      {"1", 22, "   "},     // no instrumental magnitude
      {"1", 24, "   "},     // the source has no count of stations
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("event " + std::string(c.event) + ", field " + std::to_string(c.field));
    EXPECT_EQ(fieldText(eventNumbered(c.event), c.field), c.text);
  }
}

// A day past its month's length is out of range as a month of 13 is: blanked and reported. The
// historical dates are Julian before 1582 (every fourth year a leap year), Gregorian from then.
TEST(Ntimport, ADayPastItsMonthIsBlankedAndReported) {
  // The fixture's own header row, line end included, so the rows built below keep the column order
  // of the real source.
  const std::string header = readFile(kFixtureCsv).substr(0, readFile(kFixtureCsv).find('\n') + 1);
  // February 29 stands in 1500, a Julian leap year, but not in 1700 or 1900, which the Gregorian
  // rule leaves out, while 2000 keeps it. With an empty month there is no length to check against,
  // so day 31 stands.
  struct Case {
    std::string_view year, month, day;
    std::string_view field;  // the day as written, two columns and a blank
  } cases[] = {
      {"2023", "02", "31", "   "}, {"2023", "02", "29", "   "}, {"2024", "02", "29", "29 "}, {"1900", "02", "29", "   "},
      {"2000", "02", "29", "29 "}, {"1500", "02", "29", "29 "}, {"1501", "02", "29", "   "}, {"1700", "2", "29", "   "},
      {"2023", "04", "31", "   "}, {"2023", "04", "30", "30 "}, {"2023", "12", "31", "31 "}, {"2023", "", "31", "31 "},
      {"2023", "13", "31", "31 "},  // the month is blank: any day to 31 stands
  };
  std::string csv = header;
  int number = 0;
  for (const Case& c : cases)
    csv += std::to_string(++number) + ",MA," + std::string(c.year) + "," + std::string(c.month) + "," + std::string(c.day) +
           ",,,,Arezzo,CASAL996,MM,43.464,11.882,,6-7,bx,4.86,0.46,Mdm,CASAL996,4,7-8,"
           "43.464,11.882,,,bx0,6-7,4.86,0.46,bxi,,,,,,,,,10050000_0000_000,1,\n";
  TempFolder folder;
  writeFile(folder.path + "/days.csv", csv);
  const Outcome run = ntimport(folder.path + "/days.csv", folder.path + "/days.cat");
  ASSERT_EQ(run.status, 0) << run.err;
  // The six are the rows below whose expected day is blank: two in February 2023, one each in
  // 1900, 1501 and 1700, and April 31. The first of them in file order has day 31, which is the
  // example quoted.
  EXPECT_NE(run.err.find("ntimport:   field 5 \"Giorno (Da)\": 6 out of range (first: \"31\")\n"), std::string::npos) << run.err;
  const std::vector<std::string> lines = crlfLines(readFile(folder.path + "/days.cat"));
  // Must come before the subtraction below, which is unsigned and would wrap to a huge index if
  // lines were missing.
  ASSERT_GE(lines.size(), std::size(cases));
  // The events are the last lines of the catalogue and keep the order of the CSV rows, so case i
  // stands at first + i whatever the number of header lines.
  const size_t first = lines.size() - std::size(cases);  // after the header lines
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::string(cases[i].year) + "-" + std::string(cases[i].month) + "-" + std::string(cases[i].day));
    EXPECT_EQ(fieldText(lines[first + i], 5), cases[i].field);
  }
}

TEST(Ntimport, HeaderLinesNeverReadAsEvents) {
  // File names and releases full of digits try to put something like a year where recordYear looks
  // for one. The last name also brings a line break, a control byte and 300 nines, to test that a
  // header stays on one line of limited length.
  const CatalogueSource sources[] = {
      {"CPTI15_v4.0.csv", "4.0"},
      {"2020.csv", "2020"},
      {"12345678901234567890.csv", ""},
      {"a\r\nb\x1A" + std::string(300, '9') + ".csv", "9999"},
  };
  for (const CatalogueSource& source : sources) {
    SCOPED_TRACE(source.fileName);
    const std::vector<std::string> lines = headerLines(source);
    // Without this an empty list would pass, since the loop below would check nothing.
    ASSERT_GE(lines.size(), 4u);
    for (const std::string& line : lines) {
      SCOPED_TRACE(line);
      EXPECT_LE(recordYear(line), 0);
      EXPECT_LE(line.size(), kMaxLine);
      // The cast is needed where char is signed: a byte from 128 up would be negative and count as
      // a control character.
      EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 32; }));
    }
  }
}

// The release is the number after a "v" of either case that does not continue a word: "nov2020"
// gives none because its v follows a letter. The dot before "csv" is not taken into the number, so
// "v2.1.csv" gives 2.1.
TEST(Ntimport, ReleaseComesFromTheFileName) {
  EXPECT_EQ(releaseFromFileName("CPTI15_v4.0.csv"), "4.0");
  EXPECT_EQ(releaseFromFileName("cpti15_v4.0_fixture.csv"), "4.0");
  EXPECT_EQ(releaseFromFileName("CPTI15-V3.csv"), "3");
  EXPECT_EQ(releaseFromFileName("v2.1.csv"), "2.1");
  EXPECT_EQ(releaseFromFileName("catalogue.csv"), "");
  EXPECT_EQ(releaseFromFileName("nov2020.csv"), "");
}

TEST(Ntimport, ReorderedAndAddedColumnsImportTheSame) {
  const std::string csv = readFile(kFixtureCsv);
  MemorySource text(csv);
  CsvReader reader(text);
  std::vector<std::vector<std::string>> rows;
  while (reader.next()) rows.push_back(reader.record().strings());
  // An empty list would leave nothing to shuffle, and the insertion below needs rows of at least
  // three fields.
  ASSERT_FALSE(rows.empty());

  std::string shuffled;
  for (size_t r = 0; r < rows.size(); ++r) {
    // The columns are reversed and an unknown one, "Note", is inserted as the fourth. The import
    // must therefore find columns by name and pass over those it does not know.
    std::vector<std::string> row(rows[r].rbegin(), rows[r].rend());
    row.insert(row.begin() + 3, r == 0 ? "Note" : "a, \"quoted\"\nnote");
    // After the reversal, element 0 is the fixture's last column. Only its header is rewritten, in
    // lower case with blanks around it; the data rows keep their value.
    row[0] = r == 0 ? " updates " : row[0];  // names match without regard to case or blanks
    // The note holds a comma, quotes and a line break, so each data row is quoted and spans two
    // lines of the file. The catalogue must not change for that.
    for (size_t i = 0; i < row.size(); ++i) shuffled += (i ? "," : "") + quoteCsv(row[i]);
    shuffled += "\r\n";
  }
  // Both imports get the same source, so the header lines made from it cannot differ and the whole
  // catalogues can be compared.
  const CatalogueSource source{"cpti15_v4.0_fixture.csv", "4.0"};
  const ImportResult original = importText(csv, source);
  const ImportResult reordered = importText(shuffled, source);
  ASSERT_FALSE(original.error);
  ASSERT_FALSE(reordered.error) << reordered.error->message;
  // Comparing with the first import shows that the column order has no effect; the next check ties
  // both to the golden file.
  EXPECT_EQ(reordered.catalogue, original.catalogue);
  EXPECT_EQ(reordered.catalogue, readFile(kFixtureCat));
}

TEST(Ntimport, MalformedCsvIsAnErrorNamingTheLineAndWritesNothing) {
  const std::string header = readFile(kFixtureCsv).substr(0, readFile(kFixtureCsv).find('\n') + 1);
  // A good row of 42 fields, the last one empty. The cases below spoil copies of it.
  const std::string row =
      "1,MA,1005,,,,,,Arezzo,CASAL996,MM,43.464,11.882,,6-7,bx,4.86,0.46,Mdm,CASAL996,4,7-8,"
      "43.464,11.882,,,bx0,6-7,4.86,0.46,bxi,,,,,,,,,10050000_0000_000,1,\n";
  std::string noLatitude = header;
  // The commas on both sides make the search match the whole column name. If the fixture no longer
  // had such a column, replace would throw instead of leaving the header intact.
  noLatitude.replace(noLatitude.find(",LatDef,"), 8, ",Lat,");
  struct Case {
    std::string name;
    std::string csv;
    std::string message;
  } cases[] = {
      {"field count", header + row + row.substr(0, row.size() - 2) + "\n" + row,
       "bad.csv:3: row has 41 fields, the header has 42; nothing written"},
      {"missing column", noLatitude + row, "bad.csv:1: missing required column \"LatDef\" in the header"},
      {"repeated column", header.substr(0, header.size() - 1) + ",Year\n" + row.substr(0, row.size() - 1) + ",1\n",
       "bad.csv:1: column \"Year\" appears twice in the header"},
      {"unterminated quote", header + row + "2,MA,1005,,,,,,\"Cassino" + row.substr(row.find(",CASAL996")) + row,
       "bad.csv:3: unterminated quote"},
      {"quote inside a field", header + row + "2,MA,1005,,,,,,Cas\"sino" + row.substr(row.find(",CASAL996")),
       "bad.csv:3: quote inside an unquoted field (field 9)"},
      {"row too long",
       header + row + "2,MA,1005,,,,,,\"" + std::string(kMaxRecordBytes, 'a') + "\"" + row.substr(row.find(",CASAL996")),
       "bad.csv:3: row 2 is longer than 1048576 bytes, more than a row may hold"},
      {"header too long", std::string(kMaxRecordBytes + 1, 'N') + "\n" + row,
       "bad.csv:1: the header row is longer than 1048576 bytes"},
      {"empty", "", "bad.csv:1: no header row"},
      {"no events", header + "1,MA,,,,,,,Arezzo" + row.substr(row.find(",CASAL996")), "bad.csv:2: no events"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so the listing below shows what this run alone left.
    TempFolder folder;
    const std::string csv = folder.path + "/bad.csv";
    writeFile(csv, c.csv);
    const std::string out = folder.path + "/new.cat";
    const Outcome run = ntimport(csv, out);
    EXPECT_EQ(run.status, 1);
    // Cutting 7 characters, the length of "bad.csv", leaves the folder with its slash, so each
    // expected message can begin at the file name. The message is searched for, not compared
    // whole, since some cases give just its beginning.
    EXPECT_NE(run.err.find("ntimport: " + csv.substr(0, csv.size() - 7) + c.message), std::string::npos) << run.err;
    EXPECT_EQ(folder.names(), std::vector<std::string>{"bad.csv"});  // neither the output nor a temporary

    writeFile(out, "old catalogue\r\n");  // an existing catalogue is left as it was
    // The second run meets an existing output: failing must leave the old catalogue's bytes as
    // they were, not just avoid making a new file.
    EXPECT_EQ(ntimport(csv, out).status, 1);
    EXPECT_EQ(readFile(out), "old catalogue\r\n");
  }
}

TEST(Ntimport, WriteFailuresAreReportedAndLeaveNothingBehind) {
  // On Linux /dev/full can be opened, but each write to it fails with "No space left on device".
  // This tests a failure that comes while writing, not while opening.
  const Outcome full = ntimport(kFixtureCsv, "/dev/full");
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "ntimport: write error: /dev/full: No space left on device\n");

  TempFolder folder;
  const Outcome noFolder = ntimport(kFixtureCsv, folder.path + "/missing/out.cat");
  EXPECT_EQ(noFolder.status, 1);
  EXPECT_EQ(noFolder.err, "ntimport: write error: " + folder.path + "/missing/out.cat: No such file or directory\n");
  const Outcome toFolder = ntimport(kFixtureCsv, folder.path);
  EXPECT_EQ(toFolder.status, 1);
  EXPECT_NE(toFolder.err.find("write error: " + folder.path + ": Is a directory"), std::string::npos);
  // Neither failure may leave a file in the folder, whether the target's folder is missing or the
  // target is itself a folder.
  EXPECT_TRUE(folder.names().empty());

  const Outcome noInput = ntimport(folder.path + "/none.csv", folder.path + "/out.cat");
  EXPECT_EQ(noInput.status, 1);
  EXPECT_EQ(noInput.err, "ntimport: cannot read " + folder.path + "/none.csv: No such file or directory\n");
  EXPECT_TRUE(folder.names().empty());
  fs::create_directory(folder.path + "/in");
  // A folder as input: the message names the system's reason, and OUT is not created.
  const Outcome folderInput = ntimport(folder.path + "/in", folder.path + "/out.cat");
  EXPECT_EQ(folderInput.status, 1);
  EXPECT_EQ(folderInput.err, "ntimport: cannot read " + folder.path + "/in: Is a directory; nothing written\n");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"in"});
}

// OUT that is the CSV, by whatever name, would destroy the input: refused, the CSV untouched.
TEST(Ntimport, OutThatIsTheCsvItselfIsRefused) {
  // The names reach the CSV in different ways: by dot segments in the path, by a symbolic link
  // whose text is relative to its own folder, by a chain of two links, and by a hard link.
  // Comparing path texts would miss these, and following symbolic links would still miss the hard
  // link, which is a second name for the same file.
  TempFolder folder;
  const std::string csv = folder.path + "/in.csv";
  fs::copy_file(kFixtureCsv, csv);
  fs::create_directory(folder.path + "/sub");
  fs::create_symlink("../in.csv", folder.path + "/sub/link.cat");
  fs::create_symlink("sub/link.cat", folder.path + "/chain.cat");
  fs::create_hard_link(csv, folder.path + "/hard.cat");
  // Taken after the links are made, so the comparison in the loop shows entries added or removed
  // by the import.
  const std::vector<std::string> before = folder.names();
  for (const std::string& out : {csv, folder.path + "/./in.csv", folder.path + "/sub/../in.csv", folder.path + "/sub/link.cat",
                                 folder.path + "/chain.cat", folder.path + "/hard.cat"}) {
    SCOPED_TRACE(out);
    const Outcome run = ntimport(csv, out);
    // Status 2, as for a wrong command line, not the 1 of a failed import.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "ntimport: " + out + " is the CSV file itself (" + csv + "): OUT must be another file; nothing written\n");
    EXPECT_EQ(readFile(csv), readFile(kFixtureCsv));
    EXPECT_EQ(folder.names(), before);  // no temporary either
    EXPECT_TRUE(fs::is_symlink(folder.path + "/sub/link.cat"));
  }
  // Another file of the same contents is not the CSV.
  fs::copy_file(kFixtureCsv, folder.path + "/copy.csv");
  // Same bytes but a different file: the refusal rests on which file it is, so this import must go
  // through and replace the copy.
  EXPECT_EQ(ntimport(csv, folder.path + "/copy.csv").status, 0);
}

// A pipe (or a device, or a terminal) is written directly whatever name leads to it: the names
// under /proc/self/fd and /dev/stdout are links that end in a descriptor, not in a file's path.
TEST(Ntimport, APipeByAnyNameIsWrittenDirectly) {
  TempFolder folder;
  for (const bool throughLink : {false, true}) {
    SCOPED_TRACE(throughLink ? "a link to the descriptor's name" : "the descriptor's name");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The link names a descriptor of the process that resolves it, which works here because the
    // import runs inside the test process.
    std::string out = "/proc/self/fd/" + std::to_string(fds[1]);
    if (throughLink) {
      fs::create_symlink(out, folder.path + "/out.cat");
      out = folder.path + "/out.cat";
    }
    std::string received;
    // A thread empties the pipe while the import writes. A pipe holds a limited amount, so a
    // larger catalogue would otherwise block the writer for good with nobody reading.
    std::thread reader([&received, in = fds[0]] {
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(in, buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<size_t>(n));
    });
    const Outcome run = ntimport(kFixtureCsv, out);
    ::close(fds[1]);  // the reader ends once every write end is closed
    // The thread appends to received until it ends, so the text may be read only after this join.
    reader.join();
    ::close(fds[0]);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(received, readFile(kFixtureCat));
  }
  EXPECT_EQ(folder.names(), std::vector<std::string>{"out.cat"});  // the link, and no temporary beside it
}

// "--help" is obeyed anywhere among the arguments, even between two file names, but after "--" it
// is an ordinary file name: that case fails with status 1 because no such CSV exists.
TEST(Ntimport, HelpAndVersionOnStandardOutputAndUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // what standard output starts with
    std::string err;  // what standard error starts with
  } cases[] = {
      {{"--help"}, 0, "Usage: ntimport CSV OUT\n       ntimport --help | --version\n\nReads", ""},
      {{"a.csv", "--help", "b.cat"}, 0, "Usage: ntimport CSV OUT\n", ""},
      {{"--version"}, 0, "ntimport " NTQUERY_VERSION "\n", ""},
      {{}, 2, "", "Usage: ntimport CSV OUT\n       ntimport --help | --version\nTry \"ntimport --help\""},
      {{"only-one"}, 2, "", "Usage: ntimport CSV OUT\n"},
      {{"a", "b", "c"}, 2, "", "Usage: ntimport CSV OUT\n"},
      {{"-v", "a.csv", "b.cat"}, 2, "", "ntimport: unknown option \"-v\"\nUsage: ntimport CSV OUT\n"},
      {{"--", "--help", "b.cat"}, 1, "", "ntimport: cannot read --help: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    // The pointers borrow from the strings of the case, which outlive the call. The array has no
    // null at its end, so its length is passed as argc.
    std::vector<const char*> argv = {"ntimport"};
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0]);
    std::ostringstream out, err;
    EXPECT_EQ(runNtimport(static_cast<int>(argv.size()), argv.data(), out, err), c.status);
    // The expected texts are beginnings, compared over their own length. An empty one would match
    // anything, which is why the two checks below ask for an empty stream.
    EXPECT_EQ(out.str().substr(0, c.out.size()), c.out);
    EXPECT_EQ(err.str().substr(0, c.err.size()), c.err);
    if (c.out.empty()) {
      EXPECT_EQ(out.str(), "");
    }
    if (c.err.empty()) {
      EXPECT_EQ(err.str(), "");
    }
  }
  // Help that cannot be written is a failure.
  std::ostringstream broken, err;
  // A stream already marked bad refuses what is written to it, as a closed or full standard output
  // would.
  broken.setstate(std::ios::badbit);
  const char* argv[] = {"ntimport", "--help"};
  EXPECT_EQ(runNtimport(2, argv, broken, err), 1);
  EXPECT_EQ(err.str(), "ntimport: write error: standard output\n");
}

TEST(Ntimport, AnExistingOutputKeepsItsPermissionBits) {
  TempFolder folder;
  const std::string out = folder.path + "/out.cat";
  // 0444 is the hard case: the old file denies writing even to its owner, and the import must
  // still replace it and give the new contents the same bits.
  for (const fs::perms mode : {fs::perms(0600), fs::perms(0640), fs::perms(0755), fs::perms(0444), fs::perms(0604)}) {
    SCOPED_TRACE(static_cast<int>(mode));
    writeFile(out, "old\r\n");
    fs::permissions(out, mode);
    ASSERT_EQ(ntimport(kFixtureCsv, out).status, 0);
    EXPECT_EQ(fs::status(out).permissions(), mode);
    EXPECT_EQ(readFile(out), readFile(kFixtureCat));
    // Makes the file writable again, or writeFile could not put the old text back after the 0444
    // case.
    fs::permissions(out, fs::perms(0600));
  }
  // A new file has the permissions the mask leaves of 0666, as any new file would.
  fs::remove(out);
  // The mask belongs to the whole process, so it is put back straight after the import, before a
  // failed assertion can leave the test. 0666 without the bits of 027 is 0640.
  const mode_t mask = ::umask(027);
  const Outcome fresh = ntimport(kFixtureCsv, out);
  ::umask(mask);
  ASSERT_EQ(fresh.status, 0);
  EXPECT_EQ(fs::status(out).permissions(), fs::perms(0640));
  EXPECT_EQ(folder.names(), std::vector<std::string>{"out.cat"});
}

TEST(Ntimport, ASymbolicLinkStaysAndTheFileItLeadsToIsReplaced) {
  TempFolder folder;
  fs::create_directories(folder.path + "/data/deeper");
  fs::create_directories(folder.path + "/links");
  const std::string target = folder.path + "/data/real.cat";
  writeFile(target, "old\r\n");
  fs::permissions(target, fs::perms(0640));
  // A relative link is followed from the folder that holds it, not from the current one. The chain
  // goes from links/a.cat to links/b.cat, then to data/deeper/c.cat, whose "../real.cat" is
  // data/real.cat. The dangling link leads to a file that does not exist yet, and the import
  // creates it there.
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> links;  // link, what it holds
    std::string out;                                         // the name given to ntimport
    std::string replaced;                                    // the file that gets the catalogue
  } cases[] = {
      {"relative", {{"links/out.cat", "../data/real.cat"}}, "links/out.cat", "data/real.cat"},
      {"absolute", {{"links/out.cat", target}}, "links/out.cat", "data/real.cat"},
      {"chain",
       {{"links/a.cat", "b.cat"}, {"links/b.cat", "../data/deeper/c.cat"}, {"data/deeper/c.cat", "../real.cat"}},
       "links/a.cat",
       "data/real.cat"},
      {"dangling", {{"links/new.cat", "../data/deeper/new.cat"}}, "links/new.cat", "data/deeper/new.cat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [link, to] : c.links) fs::create_symlink(to, folder.path + "/" + link);
    const Outcome run = ntimport(kFixtureCsv, folder.path + "/" + c.out);
    ASSERT_EQ(run.status, 0) << run.err;
    // rfind with position 0 tests that the text starts so. The message gives the name as typed on
    // the command line, not the file the links lead to.
    EXPECT_EQ(run.err.rfind("ntimport: wrote 25 events to " + folder.path + "/" + c.out + "\n", 0), 0u);
    for (const auto& [link, to] : c.links) {
      EXPECT_TRUE(fs::is_symlink(folder.path + "/" + link)) << link;
      EXPECT_EQ(fs::read_symlink(folder.path + "/" + link), to);
    }
    EXPECT_EQ(readFile(folder.path + "/" + c.replaced), readFile(kFixtureCat));
    // The dangling case creates a new file, so there are no earlier permission bits to keep.
    if (c.replaced == "data/real.cat") {
      EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
    }
    // Directory listings do not go into subfolders, so each folder a link passes through is listed
    // by itself. The sign of a temporary here is a name that starts with a dot.
    for (const std::string where : {"/data", "/data/deeper", "/links"})  // no temporary anywhere
      for (const auto& entry : fs::directory_iterator(folder.path + where))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    // Removes the link, not the file behind it, so the next case can make links under the same
    // names.
    for (const auto& [link, to] : c.links) fs::remove(folder.path + "/" + link);
    // Puts the old text back, so a later case cannot pass on the catalogue an earlier one wrote.
    // Rewriting in place keeps the 0640 that the permission check expects.
    writeFile(target, "old\r\n");
  }

  // A link to a folder, and a loop of links, are write errors that leave everything as it was.
  fs::create_directory_symlink("../data", folder.path + "/links/folder.cat");
  // Each link names the other, so following them never reaches a file, and the system gives up
  // with "Too many levels of symbolic links".
  fs::create_symlink("loop2.cat", folder.path + "/links/loop1.cat");
  fs::create_symlink("loop1.cat", folder.path + "/links/loop2.cat");
  const Outcome toFolder = ntimport(kFixtureCsv, folder.path + "/links/folder.cat");
  EXPECT_EQ(toFolder.status, 1);
  EXPECT_EQ(toFolder.err, "ntimport: write error: " + folder.path + "/links/folder.cat: Is a directory\n");
  const Outcome loop = ntimport(kFixtureCsv, folder.path + "/links/loop1.cat");
  EXPECT_EQ(loop.status, 1);
  EXPECT_EQ(loop.err, "ntimport: write error: " + folder.path + "/links/loop1.cat: Too many levels of symbolic links\n");
  EXPECT_TRUE(fs::is_symlink(folder.path + "/links/loop1.cat"));
  // The link to the folder and the loop come after the last reset of the target, so old text here
  // shows that neither run touched it.
  EXPECT_EQ(readFile(target), "old\r\n");
}

TEST(Ntimport, SampleCatalogueSurveysAsCpti15) {
  // The survey takes the path from the state and leaves its results there: the first and last
  // year, as numbers and as text.
  ProgramState state;
  state.cataloguePath = kSampleCat;
  ASSERT_TRUE(surveyInto(state)) << kSampleCat << " is generated by the build";
  EXPECT_EQ(state.yearFrom, 1005);
  EXPECT_EQ(state.yearTo, 2020);
  EXPECT_EQ(state.yearFromText, "1005");
  EXPECT_EQ(state.yearToText, "2020");

  CatalogueFile file;
  ASSERT_TRUE(file.open(kSampleCat));
  int64_t events = 0;
  int64_t lines = 0;
  while (!file.atEnd()) {
    const std::string_view line = file.readLine();
    ++lines;
    // The same rule as for the fixture: a year above 0 marks an event, and the other lines are
    // counted as headers below.
    if (recordYear(line) > 0) {
      ++events;
      EXPECT_EQ(line.size(), 134u) << line;
    }
  }
  // Exact counts of the generated sample. A change of the source CSV or of the rows left out shows
  // up here.
  EXPECT_EQ(events, 4894);
  EXPECT_EQ(lines - events, 9);  // the header lines
}

// 1,366 of the sample's events have only an instrumental magnitude: a search on field 22 finds
// the events that a reading of the source CSV finds.
TEST(Ntimport, SampleKeepsTheInstrumentalMagnitudes) {
  const batchtest::ToolRun found = batchtest::runTool({"--param", "22", "6.5", "7", "--format", "csv", kSampleCat});
  ASSERT_EQ(found.status, 0) << found.errors;
  // The line break in front ties 4673 to the start of a line, so a longer number that ends in 4673
  // cannot match.
  EXPECT_NE(found.out.find("\n4673,MA,2016,10,30,6,40,17,VALNERINA,"), std::string::npos) << found.out;

  // The same events counted from the source: MwIns rounded half up to tenths, 6.5 to 7.0.
  const batchtest::ToolRun expected =
      batchtest::shell("python3 -c \"import csv, decimal; print(sorted(r[\\\"N\\\"] for r in csv.DictReader(open(\\\"" +
                       std::string(NTQUERY_SOURCE_DIR) +
                       "/data/CPTI15_v4.0.csv\\\", encoding=\\\"utf-8\\\")) if r[\\\"MwIns\\\"] and "
                       "decimal.Decimal(\\\"6.5\\\") <= decimal.Decimal(r[\\\"MwIns\\\"]).quantize(decimal.Decimal(\\\"0.1\\\"), "
                       "decimal.ROUND_HALF_UP) <= 7))\"");
  // This needs python3 to be found by the shell. The rounding comes before the comparison: 6.45
  // becomes 6.5 and counts, 7.05 becomes 7.1 and does not.
  ASSERT_EQ(expected.status, 0);
  // Keeps the first column of the search's output, the event number, as text.
  std::vector<std::string> records;
  std::istringstream lines(found.out);
  std::string line;
  std::getline(lines, line);  // the column names
  while (std::getline(lines, line)) records.push_back(line.substr(0, line.find(',')));
  // Sorted as texts, so "10" comes before "9", because the Python side sorts strings too.
  std::sort(records.begin(), records.end());
  // Rebuilds the list as Python prints it, with quotes and a comma and blank between items: two
  // events give ['27', '4673']. The two outputs can then be compared as plain text.
  std::string listed = "[";
  for (size_t i = 0; i < records.size(); ++i) listed += (i ? ", '" : "'") + records[i] + "'";
  EXPECT_EQ(listed + "]\n", expected.out);
  // Two empty lists would also be equal, so a minimum number of events is asked for.
  EXPECT_GE(records.size(), 6u);
}

// The closing report's memory does not grow with the file: texts past the limit are no longer
// told apart (and the report says from where), examples are cut short and safe to print.
TEST(Ntimport, TheReportStaysSmallWhateverTheFile) {
  const std::string fixture = readFile(kFixtureCsv);
  std::string csv = fixture.substr(0, fixture.find('\n') + 1);
  const std::string row =
      "1,MA,1005,,,,,,AREA,CASAL996,MM,43.464,11.882,,6-7,bx,4.86,0.46,Mdm,CASAL996,4,7-8,"
      "43.464,11.882,,,bx0,6-7,4.86,0.46,bxi,,,,,,,,,10050000_0000_000,1,\n";
  // Ten more areas than the limit on texts told apart, so the limit is passed by the area names
  // alone.
  const int64_t names = ImportStats::kTextsTracked + 10;
  for (int64_t n = 0; n < names; ++n) {
    std::string line = row;
    // Gives each row an area name of its own, "Area 0", "Area 1" and so on, while its other texts
    // repeat and add nothing new after the first row.
    line.replace(line.find("AREA"), 4, "Area " + std::to_string(n));
    csv += line;
  }
  const ImportResult result = importText(csv, CatalogueSource{"x.csv", ""});
  ASSERT_FALSE(result.error);
  // The limit affects the report alone: each row is still imported as an event.
  EXPECT_EQ(result.stats.events, names);
  // The type MA, the data set CASAL996 and the modes MM and BX take 4 of the texts told apart.
  const int64_t areasTracked = ImportStats::kTextsTracked - 4;
  const std::string summary = importSummary(result.stats, "out.cat");
  EXPECT_NE(summary.find("ntimport: " + std::to_string(areasTracked) + " distinct area names; "), std::string::npos) << summary;
  EXPECT_NE(summary.find("ntimport: more than 20000 distinct texts: those first met from line " +
                         std::to_string(areasTracked + 2) + " on are left out of the counts of distinct texts\n"),
            std::string::npos)
      << summary;

  // The limit is 64 bytes, not characters. 63 letters and a two-byte letter make 65 bytes, and a
  // cut at 64 would split that letter, so it goes whole. Control characters and invalid bytes
  // become "?", and the two bytes C2 9B, a single control character, give one "?" and not two.
  struct Case {
    std::string text;
    std::string example;
  } cases[] = {
      {"short", "short"},
      {std::string(70, 'a'), std::string(64, 'a') + "..."},
      {std::string(63, 'a') + "\xC3\xA8", std::string(63, 'a') + "..."},  // never half a character
      {"bell\a esc\x1B[2J del\x7F c1\xC2\x9B", "bell? esc?[2J del? c1?"},
      {"bad \xFF byte", "bad ? byte"},
  };
  for (const Case& c : cases) EXPECT_EQ(shortExample(c.text, ImportStats::kExampleBytes), c.example) << c.text;
}
