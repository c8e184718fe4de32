#include "query/event_formats.h"

#include <gtest/gtest.h>

#include <string>

#include "support/catalogue_lines.h"
#include "support/string_stream.h"

namespace {

// The whole output of `format` for `lines`.
std::string formatted(OutputFormat format, std::initializer_list<std::string> lines) {
  Query q;
  q.format = format;
  q.title = "T";
  StringStream stream;
  {
    BlockOutput out(stream);
    const auto f = makeEventFormat(q, YearInterval::fromTexts("1000", "2020"));
    f->begin(out);
    int64_t written = 0;
    for (const std::string& line : lines) written += f->event(line, out);
    f->end(out, written);
    out.flush();
  }
  return stream.bytes;
}

// An area holding what XML and the text format must escape, and a control character.
const std::string kHostile = catalogueLine({{field::Record, "     7"}, {field::Year, "1703"}, {field::Month, "02"}, {field::Day, "30"},
                                            {field::Area, "A&B <C> \"D\" |E\x07"}, {field::Latitude, " 42.000"},
                                            {field::Longitude, " 13.000"}, {field::Depth, " 0"}, {field::MacroseismicMagnitude, "  67"}});
// No record number, no coordinates, a negative depth and only the instrumental magnitude.
const std::string kBare = catalogueLine({{field::Year, "1900"}, {field::Area, "NOWHERE"}, {field::Depth, "-3"},
                                         {field::InstrumentalMagnitude, " 45"}});

}  // namespace

TEST(EventFormats, TextKeepsItsThirteenColumns) {
  const std::string text = formatted(OutputFormat::Text, {kHostile, kBare});
  EXPECT_EQ(text,
            "#EventID|Time|Latitude|Longitude|Depth/km|Author|Catalog|Contributor|ContributorID|MagType|Magnitude|MagAuthor|EventLocationName\n"
            "7|1703-02|42|13|0|||||Mm|6.7||A&B <C> \"D\" \xC2\xA6" "E\xE2\x80\xA2\n"  // 30 February: the month alone
            "|1900|||-3|||||Ms|4.5||NOWHERE\n");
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
  // Without a record number the ID is the event's place in the answer; without coordinates,
  // no origin: its date is not written as a place or a time it does not have.
  const std::string bare = xml.substr(xml.find("eventid=unnumbered-2"));
  EXPECT_EQ(bare.find("<origin"), std::string::npos);
  EXPECT_EQ(bare.find("originID"), std::string::npos);
  EXPECT_NE(bare.find("<preferredMagnitudeID>smi:local/magnitude/unnumbered-2/Ms</preferredMagnitudeID>"), std::string::npos);
  EXPECT_EQ(xml.find('\x07'), std::string::npos);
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
  const std::string whole = catalogueLine({{field::Record, "  4673"}, {field::Year, "1908"}, {field::Month, " 12"},
                                           {field::Day, " 28"}, {field::Hour, "  4"}, {field::Minute, " 20"},
                                           {field::Second, "27.5"}, {field::Area, "STRETTO DI MESSINA"},
                                           {field::Latitude, " 38.146"}, {field::Longitude, " 15.687"},
                                           {field::Dataset, "IN,\"G\""}, {field::InstrumentalMagnitude, " 72"},
                                           {field::MacroseismicMagnitude, "  71"}, {field::Depth, "10"}});
  // A second of 60 is not a second: the date ends at the minute.
  const std::string minute = catalogueLine({{field::Record, "     9"}, {field::Year, "1456"}, {field::Month, " 12"},
                                            {field::Day, "  5"}, {field::Hour, " 23"}, {field::Minute, "  1"},
                                            {field::Second, "  60"}, {field::Latitude, "100.000"},
                                            {field::Longitude, " 14.000"}});
  EXPECT_EQ(formatted(OutputFormat::Hmtk, {whole, kHostile, kBare, minute}),
            "eventID,Agency,year,month,day,hour,minute,second,longitude,latitude,depth,magnitude,magnitudeType\r\n"
            "4673,\"IN,\"\"G\"\"\",1908,12,28,4,20,27.5,15.687,38.146,10,7.1,Mm\r\n"
            "7,,1703,2,,,,,13,42,0,6.7,Mm\r\n"  // 30 February: the month alone
            ",,1900,,,,,,,,-3,4.5,Ms\r\n"
            "9,,1456,12,5,23,1,,14,,,,\r\n");  // a latitude off the globe is unknown
}
