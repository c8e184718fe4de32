// The import from end to end: the fixture CSV against its golden catalogue, malformed input,
// write failures, reordered columns, and the sample catalogue the build generates.
#include "ntimport/ntimport_tool.h"

#include "catalogue/catalogue_file.h"
#include "catalogue/record.h"
#include "ntimport/catalogue_import.h"

#include <gtest/gtest.h>

#include "app/program_state.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kFixtureCsv = std::string(NTQUERY_SOURCE_DIR) + "/tests/ntimport/cpti15_v4.0_fixture.csv";
const std::string kFixtureCat = std::string(NTQUERY_SOURCE_DIR) + "/tests/ntimport/cpti15_v4.0_fixture.cat";
const std::string kSampleCat = std::string(NTQUERY_BINARY_DIR) + "/cpti15.cat";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A fresh folder, removed with everything in it at the end of the test.
struct TempFolder {
  TempDir temp{"ntimport-test"};
  std::string path = temp.root();
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(path)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

struct Outcome {
  int status;
  std::string err;
};

Outcome ntimport(const std::string& csv, const std::string& out) {
  const char* argv[] = {"ntimport", csv.c_str(), out.c_str()};
  std::ostringstream err;
  const int status = runNtimport(3, argv, err);
  return {status, err.str()};
}

// The lines of a catalogue, which must all end with CR LF.
std::vector<std::string> crlfLines(const std::string& bytes) {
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

std::string quoteCsv(const std::string& field) {
  if (field.find_first_of(",\"\n\r") == std::string::npos) return field;
  std::string out = "\"";
  for (char c : field) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

}  // namespace

TEST(Ntimport, FixtureGivesTheGoldenCatalogueAndCountsWhatItLeftOut) {
  TempFolder folder;
  const std::string out = folder.path + "/fixture.cat";
  const Outcome run = ntimport(kFixtureCsv, out);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFile(out), readFile(kFixtureCat)) << "compare with tests/ntimport/cpti15_v4.0_fixture.cat";
  EXPECT_EQ(folder.names(), std::vector<std::string>{"fixture.cat"});  // no temporary left
  EXPECT_EQ(run.err,
            "ntimport: wrote 25 events to " + out + "\n"
            "ntimport: left out 1 row without a year from 1 to 9999 (the first on line 26)\n"
            "ntimport: left 15 fields blank:\n"
            "ntimport:   field 4 \"Mese (Mo)\": 1 out of range (first: \"13\")\n"
            "ntimport:   field 6 \"Ora (Ho)\": 2 out of range (first: \"24\")\n"
            "ntimport:   field 7 \"Minuto\": 1 out of range (first: \"60\")\n"
            "ntimport:   field 8 \"Secondo\": 1 out of range (first: \"61.5\")\n"
            "ntimport:   field 12 \"N\xC2\xB0 Oss.Macrosis.(Nmo)\": 1 not a number (first: \"12a\")\n"
            "ntimport:   field 14 \"Intens.Max.Oss.(Ix)\": 2 letter code, not a degree (first: \"HD\")\n"
            "ntimport:   field 15 \"Intensit\xC3\xA0 Epic.(Io)\": 1 not a number (first: \"6-8\")\n"
            "ntimport:   field 16 \"Latitudine\": 1 out of range (first: \"91.000\")\n"
            "ntimport:   field 26 \"Magnit. Macrosism.(Mm)\": 1 not a number (first: \"abc\")\n"
            "ntimport:   field 27 \"Profondit\xC3\xA0 (H)\": 1 not a number (first: \"1e2\")\n"
            "ntimport:   field 27 \"Profondit\xC3\xA0 (H)\": 3 too wide for its columns (first: \"244.0\")\n"
            "ntimport: cut 4 texts of field 9 \"Area Epicentrale (Ax)\" to 22 characters\n"
            "ntimport: cut 13 texts of field 10 \"Dataset (Rt)\" to 7 characters\n"
            "ntimport: cut 4 texts of field 21 \"Ente Fornitore (Agm)\" to 6 characters\n"
            "ntimport: 23 distinct area names; the cut to 22 characters makes 2 of them identical to "
            "another, in 1 group\n");
}

TEST(Ntimport, EveryLineReadsBackThroughTheFieldTable) {
  const std::vector<std::string> lines = crlfLines(readFile(kFixtureCat));
  ASSERT_EQ(lines.size(), 8u + 25u);
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + lines[i]);
    if (i < 8) {
      EXPECT_LE(recordYear(lines[i]), 0);  // a header line is never an event
    } else {
      EXPECT_GT(recordYear(lines[i]), 0);
      EXPECT_EQ(lines[i].size(), 134u);
      EXPECT_EQ(lines[i][14], ' ');  // the year stands in columns 11-14 of its five
    }
  }

  auto eventNumbered = [&lines](std::string_view number) {
    for (const std::string& line : lines)
      if (stripSpaces(fieldText(line, 1)) == number) return line;
    ADD_FAILURE() << "no event " << number;
    return std::string();
  };
  auto number = [](const std::string& line, int k) { return parseInteger(stripSpaces(fieldText(line, k))); };

  // The Messina event: its date fields join into "28 12 1908 04 20 " for the report's date.
  const std::string messina = eventNumbered("1972");
  EXPECT_EQ(std::string(fieldText(messina, 5)) + std::string(fieldText(messina, 4)) +
                std::string(fieldText(messina, 3)) + std::string(fieldText(messina, 6)) +
                std::string(fieldText(messina, 7)),
            "28 12 1908 04 20 ");
  EXPECT_EQ(fieldText(messina, 9), "STRETTO DI MESSINA    ");
  EXPECT_EQ(number(messina, 12), 772);
  EXPECT_EQ(number(messina, 14), 110);
  EXPECT_EQ(number(messina, 15), 110);
  EXPECT_EQ(fieldText(messina, 16), " 38.146");
  EXPECT_EQ(fieldText(messina, 17), " 15.687");
  EXPECT_EQ(number(messina, 26), 71);  // 7.12 in tenths

  struct Case {
    std::string_view event;
    int field;
    std::string_view text;
  } cases[] = {
      {"1", 14, "  75"},                       // "7-8"
      {"1", 15, "   65"},                      // "6-7"
      {"1", 26, "   49"},                      // 4.86
      {"27", 26, "   68"},                     // 6.75, half away from zero
      {"5", 14, "    "},                       // "HD"
      {"77", 14, "    "},                      // "F"
      {"957", 16, "       "},                  // no location
      {"115", 9, "FORLI'                "},
      {"2421", 9, "LOSINJ                "},
      {"3252", 9, "ETNA - C.DA INCHIUSO ("},   // 43 characters cut to 22
      {"817", 9, "VAUD, CHATEAU-D'OEX   "},
      {"3086", 9, "PR\x90" "ALPES DE DIGNE     "},
      {"3252", 27, "-2"},                      // -1.6 km
      {"4346", 27, "-3"},                      // -2.6 km
      {"4150", 27, " 0"},                      // -0.2 km
      {"4275", 27, "  "},                      // 517.3 km does not fit
      {"2994", 8, "  47"},                     // 47.90 s
      {"287", 6, "   "},                       // hour 24
      {"4836", 11, "NEW "},
      {"4841", 11, "UPD "},
      {"3252", 20, "DM  "},
      {"3086", 21, "SIHEX0"},
      {"1", 10, "CASAL99"},
      {"9003", 3, " 800 "},                   // a three-digit year still ends at column 14
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("event " + std::string(c.event) + ", field " + std::to_string(c.field));
    EXPECT_EQ(fieldText(eventNumbered(c.event), c.field), c.text);
  }
}

TEST(Ntimport, HeaderLinesNeverReadAsEvents) {
  const CatalogueSource sources[] = {
      {"CPTI15_v4.0.csv", "4.0"},
      {"2020.csv", "2020"},
      {"12345678901234567890.csv", ""},
      {"a\r\nb\x1A" + std::string(300, '9') + ".csv", "9999"},
  };
  for (const CatalogueSource& source : sources) {
    SCOPED_TRACE(source.fileName);
    const std::vector<std::string> lines = headerLines(source);
    ASSERT_GE(lines.size(), 4u);
    for (const std::string& line : lines) {
      SCOPED_TRACE(line);
      EXPECT_LE(recordYear(line), 0);
      EXPECT_LE(line.size(), kMaxLine);
      EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 32; }));
    }
  }
}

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
  CsvReader reader(csv);
  std::vector<std::vector<std::string>> rows;
  for (std::vector<std::string> row; reader.next(row);) rows.push_back(row);
  ASSERT_FALSE(rows.empty());

  std::string shuffled;
  for (size_t r = 0; r < rows.size(); ++r) {
    std::vector<std::string> row(rows[r].rbegin(), rows[r].rend());
    row.insert(row.begin() + 3, r == 0 ? "Note" : "a, \"quoted\"\nnote");
    row[0] = r == 0 ? " updates " : row[0];  // names match without regard to case or blanks
    for (size_t i = 0; i < row.size(); ++i) shuffled += (i ? "," : "") + quoteCsv(row[i]);
    shuffled += "\r\n";
  }
  const CatalogueSource source{"cpti15_v4.0_fixture.csv", "4.0"};
  const ImportResult original = importCatalogue(csv, source);
  const ImportResult reordered = importCatalogue(shuffled, source);
  ASSERT_FALSE(original.error);
  ASSERT_FALSE(reordered.error) << reordered.error->message;
  EXPECT_EQ(reordered.catalogue, original.catalogue);
  EXPECT_EQ(reordered.catalogue, readFile(kFixtureCat));
}

TEST(Ntimport, MalformedCsvIsAnErrorNamingTheLineAndWritesNothing) {
  const std::string header = readFile(kFixtureCsv).substr(0, readFile(kFixtureCsv).find('\n') + 1);
  const std::string row = "1,MA,1005,,,,,,Arezzo,CASAL996,MM,43.464,11.882,,6-7,bx,4.86,0.46,Mdm,CASAL996,4,7-8,"
                          "43.464,11.882,,,bx0,6-7,4.86,0.46,bxi,,,,,,,,,10050000_0000_000,1,\n";
  std::string noLatitude = header;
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
      {"empty", "", "bad.csv:1: no header row"},
      {"no events", header + "1,MA,,,,,,,Arezzo" + row.substr(row.find(",CASAL996")), "bad.csv:2: no events"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string csv = folder.path + "/bad.csv";
    writeFile(csv, c.csv);
    const std::string out = folder.path + "/new.cat";
    const Outcome run = ntimport(csv, out);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("ntimport: " + csv.substr(0, csv.size() - 7) + c.message), std::string::npos) << run.err;
    EXPECT_EQ(folder.names(), std::vector<std::string>{"bad.csv"});  // neither the output nor a temporary

    writeFile(out, "old catalogue\r\n");  // an existing catalogue is left as it was
    EXPECT_EQ(ntimport(csv, out).status, 1);
    EXPECT_EQ(readFile(out), "old catalogue\r\n");
  }
}

TEST(Ntimport, WriteFailuresAreReportedAndLeaveNothingBehind) {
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
  EXPECT_TRUE(folder.names().empty());

  const Outcome noInput = ntimport(folder.path + "/none.csv", folder.path + "/out.cat");
  EXPECT_EQ(noInput.status, 1);
  EXPECT_EQ(noInput.err, "ntimport: cannot read " + folder.path + "/none.csv: No such file or directory\n");
  EXPECT_TRUE(folder.names().empty());

  const char* argv[] = {"ntimport", "only-one"};
  std::ostringstream usage;
  EXPECT_EQ(runNtimport(2, argv, usage), 2);
  EXPECT_EQ(usage.str().rfind("usage: ntimport CSV OUT", 0), 0u);
}

TEST(Ntimport, SampleCatalogueSurveysAsCpti15) {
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
    if (recordYear(line) > 0) {
      ++events;
      EXPECT_EQ(line.size(), 134u) << line;
    }
  }
  EXPECT_EQ(events, 4894);
  EXPECT_EQ(lines - events, 8);  // the header lines
}
