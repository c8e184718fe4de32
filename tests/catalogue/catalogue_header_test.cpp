// What the reader takes from a catalogue's header lines: the magnitude types and the contributor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/catalogue_header.h"
#include "ntimport/catalogue_import.h"

namespace {

// Feeds every line, in order, to one header object, so a test sees the state left after the last
// line. An empty list gives back a header as it was constructed.
CatalogueHeader headerOf(const std::vector<std::string>& lines) {
  CatalogueHeader header;
  for (const std::string& line : lines) header.read(line);
  return header;
}

}  // namespace

// A round trip: the import writes the lines and the reader takes them apart, so a change of
// wording on one side alone fails here. INGV is not among the two values passed in.
TEST(CatalogueHeader, TheImportsLinesReadBackAsTheyWereMeant) {
  const CatalogueHeader h = headerOf(headerLines(CatalogueSource{"CPTI15_v4.0.csv", "4.0"}));
  EXPECT_TRUE(h.magnitudesStated);
  EXPECT_EQ(h.magnitude(26).type, "Mw");
  EXPECT_EQ(h.magnitude(26).description, "preferred");
  EXPECT_EQ(h.magnitude(22).type, "Mw");
  EXPECT_EQ(h.magnitude(22).description, "instrumental");
  EXPECT_EQ(h.contributor, "INGV");
}

// The magnitudes line counts as a whole or not at all: in the third header field 26 is well
// formed, yet it keeps "Mm" because field 22 is missing.
TEST(CatalogueHeader, WithoutAReadableLineTheFormatsOwnNamesStay) {
  const std::vector<std::string> headers[] = {
      {},
      {"Catalogo di prova", "  (due righe di intestazione)"},
      {"* Magnitudes: field 26 Mw preferred"},                              // field 22 not named
      {"* Magnitudes: field 26 Mw preferred; field 24 Mw other"},           // not a magnitude field
      {"* Magnitudes: field 26 Mw preferred; field 26 ML local"},           // named twice
      {"* Magnitudes: field 26 M<w> preferred; field 22 Mw instrumental"},  // not a type name
      {"*Magnitudes:  field 26 Mw preferred; field 22 Mw instrumental"},    // another label
  };
  for (const std::vector<std::string>& lines : headers) {
    // The first header has no lines, so lines[0] may be read only after the check for empty.
    SCOPED_TRACE(lines.empty() ? "no header" : lines[0]);
    const CatalogueHeader h = headerOf(lines);
    EXPECT_FALSE(h.magnitudesStated);
    EXPECT_EQ(h.magnitude(26).type, "Mm");
    EXPECT_EQ(h.magnitude(22).type, "Ms");
    EXPECT_EQ(h.contributor, "");
  }
}

// The fields may come in either order, the bracketed words stay out of the description, and the
// contributor ends before the comma.
TEST(CatalogueHeader, OtherTypesAndContributorsAreTakenAsWritten) {
  const CatalogueHeader h = headerOf({"* Magnitudes: field 22 mb body-wave ; field 26 ML local (from amplitudes)",
                                      "* Source:     Schweizerischer Erdbebendienst, file x.csv"});
  EXPECT_EQ(h.magnitude(26).type, "ML");
  EXPECT_EQ(h.magnitude(26).description, "local");
  EXPECT_EQ(h.magnitude(22).type, "mb");
  EXPECT_EQ(h.magnitude(22).description, "body-wave");
  EXPECT_EQ(h.contributor, "Schweizerischer Erdbebendienst");
}
