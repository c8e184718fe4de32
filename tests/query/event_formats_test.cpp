#include "query/event_formats.h"

#include <gtest/gtest.h>

#include <string>

#include "support/catalogue_lines.h"
#include "support/string_stream.h"

namespace {

// The header of a catalogue that names its magnitudes and its maker, as ntimport writes it.
CatalogueHeader statedHeader() {
  CatalogueHeader h;
  h.read("* Source:     Istituto Nazionale di Geofisica e Vulcanologia (INGV), file x.csv");
  h.read("* Magnitudes: field 26 Mw preferred (MwDef); field 22 Mw instrumental (MwIns)");
  return h;
}

// The whole output of `format` for `lines` (of a catalogue with `header`, all magnitudes or not).
std::string formatted(OutputFormat format, std::initializer_list<std::string> lines, const CatalogueHeader& header = {},
                      bool allMagnitudes = true) {
  Query q;
  q.format = format;
  q.title = "T";
  q.allMagnitudes = allMagnitudes;
  StringStream stream;
  {
    BlockOutput out(stream);
    const auto f = makeEventFormat(q, FormatContext{YearInterval::fromTexts("1000", "2020"), header, "test.cat"});
    f->begin(out);
    int64_t written = 0;
    for (const std::string& line : lines) written += f->event(line, out);
    f->end(out, written);
    out.flush();
  }
  return stream.bytes;
}

// An area holding what XML and the text format must escape, and a control character.
const std::string kHostile = catalogueLine({{field::Record, "     7"},
                                            {field::Year, "1703"},
                                            {field::Month, "02"},
                                            {field::Day, "30"},
                                            {field::Area, "A&B <C> \"D\" |E\x07"},
                                            {field::Latitude, " 42.000"},
                                            {field::Longitude, " 13.000"},
                                            {field::Depth, " 0"},
                                            {field::MacroseismicMagnitude, "  67"}});
// No record number, no coordinates, a negative depth and only the instrumental magnitude.
const std::string kBare =
    catalogueLine({{field::Year, "1900"}, {field::Area, "NOWHERE"}, {field::Depth, "-3"}, {field::InstrumentalMagnitude, " 45"}});

}  // namespace

TEST(EventFormats, TextKeepsItsColumnsWritesFullTimesAndLeavesOutEventsWithoutEpicentre) {
  EXPECT_EQ(formatted(OutputFormat::Text, {kHostile, kBare}),
            "#EventID|Time|Latitude|Longitude|Depth/"
            "km|Author|Catalog|Contributor|ContributorID|MagType|Magnitude|MagAuthor|EventLocationName|EventType\n"
            "7|1703-02-01T00:00:00|42|13|0||test.cat|||Mm|6.7||A&B <C> \"D\" \xC2\xA6"
            "E\xE2\x80\xA2|earthquake\n");  // 30 February: the month's first instant
  // The catalogue's own types and maker.
  EXPECT_EQ(formatted(OutputFormat::Text, {kHostile}, statedHeader()).substr(139),
            "7|1703-02-01T00:00:00|42|13|0||test.cat|INGV||Mw|6.7||A&B <C> \"D\" \xC2\xA6"
            "E\xE2\x80\xA2|earthquake\n");
}

TEST(EventFormats, QuakeMlEscapesTextsAndLeavesOutWhatIsUnknown) {
  const std::string xml = formatted(OutputFormat::QuakeMl, {kHostile, kBare});
  EXPECT_NE(xml.find("<text>A&amp;B &lt;C&gt; &quot;D&quot; |E\xE2\x80\xA2</text>"), std::string::npos);
  EXPECT_NE(xml.find("<depth><value>0</value></depth>"), std::string::npos);  // a known 0 is written
  EXPECT_NE(xml.find("<compositeTime><year><value>1703</value></year><month><value>2</value></month>"
                     "<day><value>30</value></day></compositeTime>"),
            std::string::npos);
  EXPECT_NE(xml.find("<time><value>1703-02-01T00:00:00Z</value><lowerUncertainty>0</lowerUncertainty>"
                     "<upperUncertainty>2419200</upperUncertainty></time>"),
            std::string::npos);
  // Without a record number the ID comes from the event's content, the same in every answer;
  // without coordinates, no origin: its date is not written as a place or a time it does not have.
  const size_t at = xml.find("eventid=h179e952fb60ada94\"");
  ASSERT_NE(at, std::string::npos) << xml;
  const std::string bare = xml.substr(at);
  EXPECT_EQ(bare.find("<origin"), std::string::npos);
  EXPECT_EQ(bare.find("originID"), std::string::npos);
  EXPECT_NE(bare.find("<preferredMagnitudeID>smi:local/magnitude/h179e952fb60ada94/22</preferredMagnitudeID>"),
            std::string::npos);
  EXPECT_NE(bare.find("<type>Ms</type>"), std::string::npos);  // a catalogue that does not say: the format's name
  EXPECT_EQ(xml.find('\x07'), std::string::npos);
}

// Both magnitudes of a catalogue that names them Mw: told apart by their method and comment, the
// instrumental one with field 23's method and field 25's deviation; the preferred one alone when
// includeallmagnitudes is false; who made the data in creationInfo.
TEST(EventFormats, AControlCodeOfTheHeaderIsWrittenAsItsGlyph) {
  CatalogueHeader h;
  h.read("* Source:     Maker (M\x02\x7fX), file x.csv");
  for (const OutputFormat format : {OutputFormat::Text, OutputFormat::QuakeMl}) {
    const std::string out = formatted(format, {kHostile}, h);
    EXPECT_NE(out.find("M\xE2\x98\xBB\xE2\x8C\x82X"), std::string::npos) << out;  // the smiley and the house
    for (const char c : out) EXPECT_TRUE((static_cast<unsigned char>(c) >= 32 && c != 127) || c == '\n') << int(c);
  }
}

TEST(EventFormats, QuakeMlNamesEachMagnitudeAsTheHeaderSays) {
  const std::string both = catalogueLine({{field::Record, "  4673"},
                                          {field::Year, "2016"},
                                          {field::Dataset, "BSI017A"},
                                          {field::Latitude, " 42.830"},
                                          {field::Longitude, " 13.109"},
                                          {field::InstrumentalMagnitude, " 66"},
                                          {field::InstrumentalMagnitudeMode, "MWMT"},
                                          {field::InstrumentalMagnitudeDeviation, ".07"},
                                          {field::MacroseismicMagnitude, " 66.1"}});
  const std::string xml = formatted(OutputFormat::QuakeMl, {both}, statedHeader());
  EXPECT_NE(xml.find("<preferredMagnitudeID>smi:local/magnitude/4673/26</preferredMagnitudeID>"), std::string::npos);
  EXPECT_NE(
      xml.find(
          "<magnitude publicID=\"smi:local/magnitude/4673/26\">\n<mag><value>6.61</value></mag>\n<type>Mw</type>\n"
          "<methodID>smi:local/ntquery/magnitude-method/preferred</methodID>\n<comment><text>Mw preferred</text></comment>\n"),
      std::string::npos)
      << xml;
  EXPECT_NE(
      xml.find(
          "<magnitude publicID=\"smi:local/magnitude/4673/22\">\n<mag><value>6.6</value><uncertainty>0.07</uncertainty></mag>\n"
          "<type>Mw</type>\n<methodID>smi:local/ntquery/magnitude-method/instrumental/MWMT</methodID>\n"
          "<comment><text>Mw instrumental, method MWMT (moment tensor)</text></comment>\n"),
      std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<creationInfo><agencyID>INGV</agencyID><author>BSI017A</author></creationInfo>\n</event>"),
            std::string::npos);
  const std::string preferred = formatted(OutputFormat::QuakeMl, {both}, statedHeader(), false);
  EXPECT_NE(preferred.find("magnitude/4673/26\">"), std::string::npos);
  EXPECT_EQ(preferred.find("magnitude/4673/22"), std::string::npos);
}

// CSV and GeoJSON name the type beside each magnitude; a GeoJSON feature has an id; a text that a
// spreadsheet would run as a formula gets an apostrophe, a number stays a number.
TEST(EventFormats, CsvAndGeoJsonNameTheTypesAndKeepFormulasText) {
  const std::string formula = catalogueLine({{field::Year, "1900"},
                                             {field::Area, "=HYPERLINK(\"X\")"},
                                             {field::Dataset, "+CMD"},
                                             {field::Agency, "@A"},
                                             {field::ParameterMode, "-MM"},
                                             {field::Latitude, " 42.000"},
                                             {field::Longitude, " 13.000"},
                                             {field::Depth, "-3"},
                                             {field::MacroseismicMagnitude, "  67"}});
  const std::string csv = formatted(OutputFormat::Csv, {formula}, statedHeader());
  EXPECT_NE(csv.find(",ms,ms_type,td,nio,sd,mm,mm_type,depth\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",\"'=HYPERLINK(\"\"X\"\")\",\"'+CMD\","), std::string::npos) << csv;
  EXPECT_NE(csv.find(",\"'-MM\","), std::string::npos) << csv;
  EXPECT_NE(csv.find(",\"'@A\","), std::string::npos) << csv;
  EXPECT_NE(csv.find(",,,,,,6.7,Mw,-3\r\n"), std::string::npos) << csv;  // no field 22: no type; the depth a number
  const std::string json = formatted(OutputFormat::GeoJson, {kHostile, formula}, statedHeader());
  EXPECT_NE(json.find("{\"type\":\"Feature\",\"id\":7,"), std::string::npos) << json;
  EXPECT_NE(json.find("{\"type\":\"Feature\",\"id\":\"h"), std::string::npos) << json;
  EXPECT_NE(json.find("\"ms\":null,\"ms_type\":null,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"mm\":6.7,\"mm_type\":\"Mw\","), std::string::npos) << json;
}

TEST(EventFormats, KmlLeavesOutEventsWithoutCoordinates) {
  const std::string kml = formatted(OutputFormat::Kml, {kHostile, kBare});
  EXPECT_NE(kml.find("<name>A&amp;B &lt;C&gt; &quot;D&quot; |E\xE2\x80\xA2</name>\n<TimeStamp><when>1703-02</when></TimeStamp>"),
            std::string::npos);
  EXPECT_EQ(kml.find("NOWHERE"), std::string::npos);
  EXPECT_NE(kml.find("<Point><coordinates>13,42</coordinates></Point>"), std::string::npos);
}

TEST(EventFormats, CountAndReportEnds) {
  EXPECT_EQ(formatted(OutputFormat::Count, {kHostile, kBare}), "2\n");
  const std::string report = formatted(OutputFormat::Report, {});
  EXPECT_EQ(report.substr(0, 26), "T negli anni 1000-2020\r\n\r\n");
  EXPECT_EQ(report.substr(report.size() - 23), "* TOTALE EVENTI: 0 *  \f");
}

TEST(EventFormats, HmtkWritesTheDateToItsPrecisionAndLeavesUnknownsEmpty) {
  // A whole time with a second that has decimals, an agency that needs quoting, both magnitudes
  // (Mm is preferred) and a depth.
  const std::string whole = catalogueLine({{field::Record, "  4673"},
                                           {field::Year, "1908"},
                                           {field::Month, " 12"},
                                           {field::Day, " 28"},
                                           {field::Hour, "  4"},
                                           {field::Minute, " 20"},
                                           {field::Second, "27.5"},
                                           {field::Area, "STRETTO DI MESSINA"},
                                           {field::Latitude, " 38.146"},
                                           {field::Longitude, " 15.687"},
                                           {field::Dataset, "IN,\"G\""},
                                           {field::InstrumentalMagnitude, " 72"},
                                           {field::MacroseismicMagnitude, "  71"},
                                           {field::Depth, "10"}});
  // A second of 60 is not a second: the date ends at the minute.
  const std::string minute = catalogueLine({{field::Record, "     9"},
                                            {field::Year, "1456"},
                                            {field::Month, " 12"},
                                            {field::Day, "  5"},
                                            {field::Hour, " 23"},
                                            {field::Minute, "  1"},
                                            {field::Second, "  60"},
                                            {field::Latitude, "100.000"},
                                            {field::Longitude, " 14.000"}});
  EXPECT_EQ(formatted(OutputFormat::Hmtk, {whole, kHostile, kBare, minute}),
            "eventID,Agency,year,month,day,hour,minute,second,longitude,latitude,depth,magnitude,magnitudeType\r\n"
            "4673,\"IN,\"\"G\"\"\",1908,12,28,4,20,27.5,15.687,38.146,10,7.1,Mm\r\n"
            "7,,1703,2,,,,,13,42,0,6.7,Mm\r\n"              // 30 February: the month alone
            "h179e952fb60ada94,,1900,,,,,,,,-3,4.5,Ms\r\n"  // no record number: the content's identifier
            "9,,1456,12,5,23,1,,14,,,,\r\n");               // a latitude off the globe is unknown
}
