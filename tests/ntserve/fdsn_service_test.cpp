/*
 * Checks the FDSN event service at the level of one call: a ServiceRequest goes in and a
 * ServiceReply comes out, with no socket between. Most tests go through the fixture's get(), which
 * builds the request and passes it to a service standing on a temporary catalogue file and a fake
 * query. A search is not run here; a reply to a good query only has to carry one. Tests that
 * rename or rewrite the catalogue keep the same service object, so they also show that it follows
 * the file from request to request. The later ones put the real EngineQuery in place of the fake,
 * to hold the service against the table of formats and the statistics' options.
 */
#include "ntserve/fdsn_service.h"

#include <gtest/gtest.h>

#include <map>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "ntserve/engine_query.h"
#include "query/output_formats.h"
#include "ntserve/wadl.h"
#include "query/output_formats.h"
#include "support/fake_query.h"
#include "support/temp_dir.h"

namespace {

// Each test gets its own directory, catalogue, watch and service, so one that moves or rewrites
// the file cannot disturb another. Members are destroyed in reverse order: the service goes before
// the query and the watch it was built on, and the directory goes last.
class FdsnServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file has to exist before the watch is made on its path, and the watch before the service
    // that is given it.
    path_ = dir_.file("c.cat", "header\r\n    1 ...\r\n");
    watch_ = std::make_unique<CatalogueWatch>(path_.string());
    service_ = std::make_unique<FdsnService>(*watch_, query_, CatalogueNames{"CAT", "WHO"});
  }

  ServiceReply get(std::string path, QueryArguments arguments = {}, std::string method = "GET") {
    return handle(*service_, std::move(path), std::move(arguments), std::move(method));
  }
  // Takes the service as a parameter so that the tests with a real engine can build the same
  // requests for their own.
  ServiceReply handle(const FdsnService& service, std::string path, QueryArguments arguments = {}, std::string method = "GET") {
    // Method and path are kept in members, which outlive the call; a request that merely views
    // them stays valid until the next get() or handle() overwrites them.
    method_ = std::move(method);
    path_text_ = std::move(path);
    ServiceRequest request;
    request.method = method_;
    request.path = path_text_;
    request.arguments = std::move(arguments);
    request.origin = "http://127.0.0.1:8080";
    // The URL is the origin and the path alone. Arguments reach the service through
    // request.arguments and do not show in the URL, so a test of the URL's text has to build its
    // own request.
    request.url = request.origin + path_text_;
    return service.handle(request);
  }

  TempDir dir_{"ntserve_service"};
  std::filesystem::path path_;
  servetest::FakeQuery query_;
  std::unique_ptr<CatalogueWatch> watch_;
  std::unique_ptr<FdsnService> service_;
  std::string method_, path_text_;
};

// The path is judged before the method: POST to a known path is 405, but POST or OPTIONS to
// "/nothing" is 404. Paths are compared as they stand, with case kept and no "..", or doubled
// slash, resolved, so "/static//style.css" is not found.
TEST_F(FdsnServiceTest, RoutesGiveTheirStatusAndType) {
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* type;  // prefix
  };
  const Case cases[] = {
      {"GET", "/", 200, "text/html"},
      {"HEAD", "/", 200, "text/html"},
      {"GET", "/static/index.html", 200, "text/html"},
      {"GET", "/index.html", 404, "text/plain"},
      {"GET", "/static/", 404, "text/plain"},
      {"GET", "/static/../static/style.css", 404, "text/plain"},
      {"GET", "/static//style.css", 404, "text/plain"},
      {"GET", "/static/MANIFEST", 404, "text/plain"},
      {"GET", "/fdsnws/event/1/version", 200, "text/plain"},
      {"GET", "/fdsnws/event/1/application.wadl", 200, "application/xml"},
      {"GET", "/fdsnws/event/1/catalogs", 200, "application/xml"},
      {"GET", "/fdsnws/event/1/contributors", 200, "application/xml"},
      {"GET", "/fdsnws/event/1/query", 200, "text/plain"},
      {"GET", "/fdsnws/event/1/count", 200, "text/plain"},
      {"GET", "/fdsnws/event/1/", 200, "text/html"},
      {"GET", "/fdsnws/event/1/Query", 404, "text/plain"},
      {"GET", "/fdsnws/event/2/query", 404, "text/plain"},
      {"POST", "/fdsnws/event/1/query", 405, "text/plain"},
      {"PUT", "/", 405, "text/plain"},
      {"DELETE", "/static/index.html", 405, "text/plain"},
      {"OPTIONS", "/fdsnws/event/1/query", 204, ""},
      {"OPTIONS", "/", 204, ""},
      {"OPTIONS", "/nothing", 404, "text/plain"},
      {"POST", "/nothing", 404, "text/plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const ServiceReply reply = get(c.path, {}, c.method);
    EXPECT_EQ(reply.status, c.status);
    // Only as much of the type as the table gives is compared: "text/html" is 9 characters, so a
    // charset may follow. The empty string of the 204 rows therefore matches whatever type the
    // reply has.
    EXPECT_EQ(reply.contentType.substr(0, std::strlen(c.type)), c.type);
    if (c.status == 405) {
      // The size is asserted because the next line indexes the first header, which would be out of
      // range in an empty list.
      ASSERT_EQ(reply.headers.size(), 1u);
      EXPECT_EQ(reply.headers[0].second, "GET, HEAD, OPTIONS");
    }
  }
}

TEST_F(FdsnServiceTest, TheMethodsPageLinksEachMethodAndOptionsAnswersThePreflight) {
  // The links expected below are absolute, made of the request's origin and the method's name, so
  // they hold for whatever address the client used.
  const ServiceReply page = get("/fdsnws/event/1/");
  // The names come from the service's own list, so a method added there has to be linked too.
  for (const std::string_view method : FdsnService::kMethodNames)
    EXPECT_NE(page.body.find("<a href=\"http://127.0.0.1:8080/fdsnws/event/1/" + std::string(method) + "\">"), std::string::npos)
        << method << "\n"
        << page.body;
  const ServiceReply preflight = get("/fdsnws/event/1/query", {}, "OPTIONS");
  EXPECT_EQ(preflight.body, "");
  // A map finds the headers by name whatever their order. Its operator[] gives an empty string for
  // a header that is not there, which fails the comparison and does not end the test.
  std::map<std::string, std::string> headers(preflight.headers.begin(), preflight.headers.end());
  EXPECT_EQ(headers["Access-Control-Allow-Methods"], "GET, HEAD, OPTIONS");
  EXPECT_EQ(headers["Access-Control-Allow-Headers"], "*");
}

TEST_F(FdsnServiceTest, EveryEmbeddedFileIsServedUnderStaticWithTheTypeOfItsName) {
  // With an empty table the loop below would pass without having checked anything.
  ASSERT_FALSE(pageFiles().empty());
  for (const PageFile& file : pageFiles()) {
    SCOPED_TRACE(file.path);
    const ServiceReply reply = get("/static/" + std::string(file.path));
    EXPECT_EQ(reply.status, 200);
    // The addresses are compared: the reply points to the table's own entry, which carries the
    // content, so the body need not be looked at here.
    ASSERT_EQ(reply.pageFile, &file);
    EXPECT_EQ(reply.contentType, mediaTypeFor(file.path));
  }
  // The type follows from the name alone, so these need not be embedded files. A name without an
  // extension, such as LICENSE, falls back to plain bytes.
  EXPECT_EQ(mediaTypeFor("vendor/leaflet.css"), "text/css; charset=UTF-8");
  EXPECT_EQ(mediaTypeFor("js/main.js"), "text/javascript; charset=UTF-8");
  EXPECT_EQ(mediaTypeFor("vendor/countries-50m.json"), "application/json");
  EXPECT_EQ(mediaTypeFor("LICENSE"), "application/octet-stream");
}

TEST_F(FdsnServiceTest, QueryParametersAreCheckedBeforeTheSearch) {
  struct Case {
    QueryArguments arguments;
    int status;
    const char* says;  // in the body, for a 400
  };
  // minmag and minmagnitude are two names of one parameter, so giving both counts as giving it
  // twice, and so does repeating the same name with the same value. includearrivals=false passes
  // because it asks for nothing the service lacks, while true is refused. WHO is a good
  // contributor because the fixture's catalogue has no source line to replace it.
  const Case cases[] = {
      {{{"minmagnitude", "6"}}, 200, ""},
      {{{"minmag", "6"}}, 200, ""},
      {{{"minmag", "6"}, {"minmagnitude", "5"}}, 400, "minmagnitude is given more than once"},
      {{{"minmag", "6"}, {"minmag", "6"}}, 400, "more than once"},
      {{{"maxmag", "6"}}, 400, "Unknown parameter \"maxmag\""},
      {{{"minmag", "six"}}, 400, "minmag: \"six\" is not a number"},
      {{{"nodata", "404"}}, 200, ""},
      {{{"nodata", "500"}}, 400, "nodata: \"500\" is not 204 or 404"},
      {{{"format", "xml"}}, 200, ""},
      {{{"format", "text"}}, 200, ""},
      {{{"format", "report"}}, 400, "format: \"report\" is not one of"},
      {{{"includearrivals", "true"}}, 400, "no phase arrivals"},
      {{{"includearrivals", "false"}}, 200, ""},
      {{{"includearrivals", "yes"}}, 400, "is not true or false"},
      {{{"includeallorigins", "true"}}, 200, ""},
      {{{"updatedafter", "2020-01-01"}}, 400, "keeps no update times"},
      {{{"catalog", "CAT"}}, 200, ""},
      {{{"catalog", "ISC"}}, 400, "catalog: \"ISC\" is not served here"},
      {{{"contributor", "WHO"}}, 200, ""},
  };
  for (const Case& c : cases) {
    std::string trace;
    // The arguments alone tell the rows apart, as the path is the same for all, so they are
    // written out as the trace of a failure.
    for (const auto& [n, v] : c.arguments) trace += n + "=" + v + "&";
    SCOPED_TRACE(trace);
    const ServiceReply reply = get("/fdsnws/event/1/query", c.arguments);
    EXPECT_EQ(reply.status, c.status);
    // A 200 only hands over a search still to be run, and a 400 carries none. That is how the test
    // sees that bad parameters are refused before any searching.
    EXPECT_EQ(reply.search != nullptr, c.status == 200);
    if (c.status == 400) {
      EXPECT_NE(reply.body.find(c.says), std::string::npos) << reply.body;
      // 23 is the length of the status line with its newline, so the text must stand at the very
      // start of the body.
      EXPECT_EQ(reply.body.substr(0, 23), "Error 400: Bad Request\n");
    }
  }
}

// The format parameter itself is known to count, and only its value is narrowed: text is taken,
// and xml, good for query, is a 400.
TEST_F(FdsnServiceTest, CountTakesTheQueryParametersButAnswersInTextOnly) {
  EXPECT_EQ(get("/fdsnws/event/1/count", {{"minmag", "6"}}).status, 200);
  EXPECT_EQ(get("/fdsnws/event/1/count", {{"format", "text"}}).status, 200);
  EXPECT_EQ(get("/fdsnws/event/1/count", {{"format", "xml"}}).status, 400);
  EXPECT_EQ(get("/fdsnws/event/1/count", {{"nodata", "404"}}).status, 200);
}

TEST_F(FdsnServiceTest, MethodsWithoutParametersRefuseThem) {
  for (const char* method : {"version", "application.wadl", "catalogs", "contributors"}) {
    SCOPED_TRACE(method);
    // The name "x" is known to no method, yet the reply must say that this method takes no
    // parameters, not that this one is unknown.
    const ServiceReply reply = get(std::string("/fdsnws/event/1/") + method, {{"x", "1"}});
    EXPECT_EQ(reply.status, 400);
    EXPECT_NE(reply.body.find("takes no parameters"), std::string::npos);
  }
}

// Names are gathered in the order of the document and compared as a whole list, so a missing,
// added, repeated or moved parameter fails the test.
TEST_F(FdsnServiceTest, WadlListsExactlyTheEnginesParametersTheirShortFormsAndNodata) {
  const std::string wadl = get("/fdsnws/event/1/application.wadl").body;
  std::vector<std::string> names;
  // 13 is the length of the marker searched for, up to and including its opening quote. With a
  // marker at 100 and the name "fail", the name begins at 113 and the closing quote is at 117, so
  // 117 - 100 - 13 gives its 4 characters. Adding 13 to the position moves past this marker to the
  // next.
  for (size_t at = 0; (at = wadl.find("<param name=\"", at)) != std::string::npos; at += 13)
    names.push_back(wadl.substr(at + 13, wadl.find('"', at + 13) - at - 13));
  // Once for query, once for count: the engine's, then the service's own and the standard's it
  // takes; never updatedafter, which it always refuses.
  std::vector<std::string> one = {"minmagnitude",      "minmag",          "events",  "fail",       "format", "nodata",
                                  "includeallorigins", "includearrivals", "catalog", "contributor"};
  // The ten names are expected twice over, 20 in all, with all of query's before the first of
  // count's.
  std::vector<std::string> expected = one;
  expected.insert(expected.end(), one.begin(), one.end());
  EXPECT_EQ(names, expected);
  EXPECT_NE(wadl.find("<param name=\"catalog\" style=\"query\" type=\"xs:string\">"), std::string::npos);
  EXPECT_NE(wadl.find("<option value=\"CAT\"/>"), std::string::npos);
  EXPECT_NE(wadl.find("<resources base=\"http://127.0.0.1:8080/fdsnws/event/1/\">"), std::string::npos);
  EXPECT_NE(wadl.find("<option value=\"xml\"/>"), std::string::npos);
}

TEST_F(FdsnServiceTest, AVanishedCatalogueIs503UntilItIsBack) {
  // A good answer first, so that the 503 below can only come from the file's having gone.
  EXPECT_EQ(get("/fdsnws/event/1/query").status, 200);
  // Renaming within the directory takes the path away but leaves the content as it was, so the
  // file can come back unchanged.
  std::filesystem::rename(path_, path_.string() + ".away");
  const ServiceReply gone = get("/fdsnws/event/1/query");
  EXPECT_EQ(gone.status, 503);
  EXPECT_NE(gone.body.find("The catalogue cannot be read now: No such file or directory."), std::string::npos) << gone.body;
  EXPECT_EQ(get("/fdsnws/event/1/version").status, 200);  // the other methods go on
  std::filesystem::rename(path_.string() + ".away", path_);
  // The same service object answers again with no restart: the 503 is not remembered once the path
  // can be read.
  EXPECT_EQ(get("/fdsnws/event/1/query").status, 200);
}

// The contributor is who made the data, as the catalogue's header names it, read afresh when
// the file changes; without such a line the name given at start stays.
TEST_F(FdsnServiceTest, TheContributorComesFromTheCataloguesHeader) {
  // The fixture's catalogue has no source line, so the name given to the constructor is used.
  EXPECT_NE(get("/fdsnws/event/1/contributors").body.find("<Contributor>WHO</Contributor>"), std::string::npos);
  // Rewrites the file under the same path and tells the service nothing. The short name in
  // parentheses, INGV, is what counts, not the full name before it.
  dir_.file("c.cat", "* Source:     Istituto Nazionale di Geofisica e Vulcanologia (INGV), file x.csv\r\n     1 ...\r\n");
  EXPECT_NE(get("/fdsnws/event/1/contributors").body.find("<Contributor>INGV</Contributor>"), std::string::npos);
  // The value that the contributor parameter takes changes along with the name shown: INGV is now
  // good, and WHO, good until the file changed, is refused.
  EXPECT_EQ(get("/fdsnws/event/1/query", {{"contributor", "INGV"}}).status, 200);
  EXPECT_EQ(get("/fdsnws/event/1/query", {{"contributor", "WHO"}}).status, 400);
  EXPECT_NE(get("/fdsnws/event/1/application.wadl").body.find("\"INGV\""), std::string::npos);
  // Only the contributor is read from the header; the catalogue's name stays the one given at
  // start.
  EXPECT_NE(get("/fdsnws/event/1/catalogs").body.find("<Catalog>CAT</Catalog>"), std::string::npos);
  // A control byte of the header is written as its glyph, never as itself.
  dir_.file("c.cat", std::string("* Source:     X (I\x01\x00V), file x.csv\r\n     1 ...\r\n", 48));
  // Byte 01 comes out as U+263A, written E2 98 BA, and byte 00 as a space, so I, 01, 00, V is
  // shown as I, the glyph, a space and V. The text above is given its length, 48, because the zero
  // byte would otherwise end it early.
  EXPECT_NE(get("/fdsnws/event/1/contributors").body.find("<Contributor>I\xE2\x98\xBA V</Contributor>"), std::string::npos);
}

TEST_F(FdsnServiceTest, ErrorBodyHasTheStandardsSectionsInOrder) {
  ServiceRequest request;
  request.method = "GET";
  request.path = "/fdsnws/event/1/query";
  request.origin = "http://127.0.0.1:8080";
  // The URL holds the escape byte twice, once as the client's own "%1b" and once raw. The first
  // has to stay as it is, and the second has to come out as \x1b.
  request.url = "http://127.0.0.1:8080/fdsnws/event/1/query?area=%1b[2J\x1b[2J";
  // Seconds and nanoseconds since the epoch: 250000000 nanoseconds become the .250000 of the time
  // below.
  request.received = {1766386800, 250000000};
  // error() is called directly, so neither the path nor the arguments are judged, and the
  // description is just what is passed in.
  const ServiceReply reply = service_->error(request, 400, "area: bad");
  EXPECT_EQ(reply.body,
            "Error 400: Bad Request\n"
            "\n"
            "area: bad\n"
            "\n"
            "Usage details are available from http://127.0.0.1:8080/fdsnws/event/1/application.wadl\n"
            "\n"
            "Request:\n"
            "http://127.0.0.1:8080/fdsnws/event/1/query?area=%1b[2J\\x1b[2J\n"
            "\n"
            "Request Submitted:\n"
            "2025-12-22T07:00:00.250000Z\n"
            "\n"
            "Service version:\n"
            "1.2.0\n");
  // The description is written as it is but for each byte that is not printable UTF-8, escaped
  // once: an escape it holds already, and a printable character beyond ASCII, stay.
  const struct {
    // These are strings with a length, not C strings, because the last row has a zero byte in its
    // middle.
    std::string description, shown;
  } descriptions[] = {
      {"a\nb \xd0\x96 \\x1b", "a\nb \xd0\x96 \\x1b"},
      {"\x1b[2J \x7f \t", "\\x1b[2J \\x7f \\x09"},
      {"\xc2\x85 \xc2\x9b", "\\xc2\\x85 \\xc2\\x9b"},                        // C1 controls
      {"\xff \xd0 \xe2\x82 \xc0\xaf", "\\xff \\xd0 \\xe2\\x82 \\xc0\\xaf"},  // stray, cut short, overlong
      {std::string("a\0b", 3), "a\\x00b"},
  };
  for (const auto& d : descriptions) {
    const std::string body = service_->error(request, 400, d.description).body;
    // The description begins at 24, after the 23 bytes of the status line and an empty line, and
    // runs to the blank line before "Usage". For the last row "\n\nUsage" is found at 30, which
    // leaves the 6 characters a\x00b.
    EXPECT_EQ(body.substr(24, body.find("\n\nUsage") - 24), d.shown);
  }
  // A 204 has to go out without a body, while the client that asked for 404 gets the usual error
  // text.
  EXPECT_EQ(service_->noData(request, 204).status, 204);
  EXPECT_TRUE(service_->noData(request, 204).body.empty());
  EXPECT_EQ(service_->noData(request, 404).body.substr(0, 21), "Error 404: Not Found\n");
}

}  // namespace

// The real engine's formats: each the service offers is taken by its service name and answers
// with its row's media type; the rest, and ntsearch's names where the service's differ, are
// refused.
TEST_F(FdsnServiceTest, TheEnginesFormatsComeFromTheTableOfFormats) {
  // Declared before the service that is built on it, so that it is destroyed after it.
  const EngineQuery engine;
  FdsnService service(*watch_, engine, CatalogueNames{"CAT", "WHO"});
  const auto query = [&](QueryArguments arguments) { return handle(service, "/fdsnws/event/1/query", std::move(arguments)); };
  // Walks the whole table, not just what the service offers, so a new row is checked without a
  // change here.
  for (const OutputFormatRow& row : outputFormats()) {
    SCOPED_TRACE(row.name);
    if (row.offer == ServiceOffer::No) {
      EXPECT_EQ(query({{"format", std::string(row.name)}}).status, 400);
      continue;
    }
    const ServiceReply reply = query({{"format", std::string(row.serviceName)}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.contentType, row.mediaType);
    // Where both names are the same, the request above has already shown that it is taken, and
    // expecting a 400 would contradict it.
    if (row.name != row.serviceName) {
      EXPECT_EQ(query({{"format", std::string(row.name)}}).status, 400);
    }
    // The default row's type must also come when no format is asked for at all.
    if (row.offer == ServiceOffer::Default) {
      EXPECT_EQ(query({}).contentType, row.mediaType);
    }
  }
}

// The statistics' method: the query's criteria and the statistics' options, JSON always, and
// decluster on the standard's methods as the one extension there.
TEST_F(FdsnServiceTest, TheStatsMethodTakesCriteriaAndTheStatisticsOptions) {
  const EngineQuery engine;
  FdsnService service(*watch_, engine, CatalogueNames{"CAT", "WHO"});
  const auto stats = [&](QueryArguments arguments) { return handle(service, "/ntquery/1/stats", std::move(arguments)); };
  // The list needs its type spelled out, since nested braces alone do not tell the loop what to
  // build. Its first entry is a request without arguments, which has to work too.
  for (const QueryArguments& good : std::vector<QueryArguments>{
           {},
           {{"starttime", "1900"}, {"minmag", "4"}, {"mc", "4.5"}, {"dm", "0.2"}, {"bmethod", "utsu"}},
           {{"decluster", "gk"}, {"stepp", "true"}, {"histogram", "false"}, {"completeness", "1980 4.0, 1900 5.0"}},
           {{"mark-clusters", "uhrhammer"}}}) {
    const ServiceReply reply = stats(good);
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.contentType, "application/json");
    EXPECT_TRUE(reply.search);
    // Zero is neither of the two statuses that nodata can choose, 204 and 404, as this method
    // takes no such parameter.
    EXPECT_EQ(reply.nodataStatus, 0);
  }
  // format and stats are refused as unknown, although query knows the first: the answer here is
  // JSON and statistics without being asked.
  const struct {
    QueryArguments arguments;
    std::string says;
  } bad[] = {
      {{{"format", "csv"}}, "Unknown parameter \"format\""},
      {{{"stats", "true"}}, "Unknown parameter \"stats\""},
      {{{"stepp", "yes"}}, "stepp: \"yes\" is not true or false"},
      {{{"dm", "0.125"}}, "dm: \"0.125\" is not a bin width"},
      {{{"decluster", "gk"}, {"decluster", "gk"}}, "given more than once"},
      {{{"minlat", "95"}}, "minlat: \"95\" is not a latitude"},
      // A name or value from the request is quoted printable, its escapes not escaped again.
      {{{"\xff\xc2\x85", "1"}}, "Unknown parameter \"\\xff\\xc2\\x85\" (the stats method"},
      {{{"stepp", "\x1b[2J\xff"}}, "stepp: \"\\x1b[2J\\xff\" is not true or false"},
  };
  for (const auto& b : bad) {
    const ServiceReply reply = stats(b.arguments);
    EXPECT_EQ(reply.status, 400);
    EXPECT_NE(reply.body.find(b.says), std::string::npos) << reply.body;
  }
  // decluster is taken by query and count; the statistics' own options are not.
  EXPECT_EQ(handle(service, "/fdsnws/event/1/count", {{"decluster", "gk"}}).status, 200);
  // The method of declustering is checked by the real engine, so a second one is tried beside gk.
  EXPECT_EQ(handle(service, "/fdsnws/event/1/query", {{"decluster", "gruenthal"}}).status, 200);
  EXPECT_EQ(handle(service, "/fdsnws/event/1/query", {{"dm", "0.1"}}).status, 400);
  EXPECT_EQ(handle(service, "/fdsnws/event/1/count", {{"mark-clusters", "gk"}}).status, 400);
}

// The description lists for query every media type it answers in, and for count only the one
// format count takes.
TEST(Wadl, EachMethodListsTheFormatsAndTypesItAnswersWith) {
  // Built by hand with every format in it, so the test can see count's list being narrowed from
  // the same input that query shows in full.
  QueryParameterInfo format;
  format.name = "format";
  format.type = "xs:string";
  format.options = {"xml", "text", "geojson", "csv", "kml", "hmtk"};
  format.defaultValue = "xml";
  const std::string wadl = applicationWadl("http://127.0.0.1:8080/fdsnws/event/1/", {format});
  // Cuts out the text from one resource to the start of the next, so a format found under query
  // cannot pass for one of count's. This relies on the order query, count, version in the
  // document.
  const std::string query = wadl.substr(wadl.find("<resource path=\"query\">"),
                                        wadl.find("<resource path=\"count\">") - wadl.find("<resource path=\"query\">"));
  const std::string count = wadl.substr(wadl.find("<resource path=\"count\">"),
                                        wadl.find("<resource path=\"version\">") - wadl.find("<resource path=\"count\">"));
  for (const OutputFormatRow* f : serviceFormats()) {
    SCOPED_TRACE(f->serviceName);
    EXPECT_NE(query.find("<representation mediaType=\"" + std::string(f->mediaType) + "\"/>"), std::string::npos) << query;
    EXPECT_NE(query.find("<option value=\"" + std::string(f->serviceName) + "\"/>"), std::string::npos);
    // text is the one format both methods share, so it is left out here and looked for after the
    // loop.
    if (f->serviceName != "text") {
      EXPECT_EQ(count.find("<option value=\"" + std::string(f->serviceName) + "\"/>"), std::string::npos) << count;
    }
  }
  // The parameter passed in has xml as its default; for count that has to be replaced too, or the
  // default would be a value count refuses.
  EXPECT_NE(count.find("default=\"text\""), std::string::npos) << count;
  EXPECT_NE(count.find("<option value=\"text\"/>"), std::string::npos) << count;
  EXPECT_NE(count.find("<representation mediaType=\"text/plain\"/>"), std::string::npos) << count;
}
