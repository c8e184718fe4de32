/*
 * Checks the parts of ntserve that turn text from outside into values, or back into text, without
 * a server running. The command line becomes an action with either options or an error message,
 * and the Accept-Encoding header becomes a yes or no to gzip. In the other direction, a finished
 * request becomes one line of the log. Nearly all of it is tables of input and expected result,
 * where a new case is a new row.
 */
#include "ntserve/service_options.h"

#include <gtest/gtest.h>

#include "ntserve/http_server.h"
#include "ntserve/request_log.h"

namespace {

using Action = ParsedServeCommandLine::Action;

TEST(ServeCommandLine, TableOfCommandLines) {
  struct Case {
    std::vector<std::string_view> args;
    Action action;
    const char* address;  // or the error
    int port;
    bool loopback;
  };
  const Case cases[] = {
      {{}, Action::Run, "127.0.0.1", 8080, true},
      {{"cat.cat"}, Action::Run, "127.0.0.1", 8080, true},
      {{"--listen", "127.0.0.1:0"}, Action::Run, "127.0.0.1", 0, true},
      {{"--listen", "localhost:9000"}, Action::Run, "127.0.0.1", 9000, true},
      {{"--listen", "127.1.2.3:80"}, Action::Run, "127.1.2.3", 80, true},
      {{"--listen", "0.0.0.0:8080"}, Action::Run, "0.0.0.0", 8080, false},
      {{"--listen", "[::1]:8080"}, Action::Run, "::1", 8080, true},
      {{"--listen", "[::]:8080"}, Action::Run, "::", 8080, false},
      {{"--listen", "192.168.1.5:8080"}, Action::Run, "192.168.1.5", 8080, false},
      {{"--help", "--bogus"}, Action::Help, "", 0, true},
      {{"--version"}, Action::Version, "", 0, true},
      {{"--listen"}, Action::UsageError, "--listen needs a value (ADDRESS:PORT)", 0, true},
      // A value is never the next option.
      {{"--timeout", "--listen", "127.0.0.1:1"}, Action::UsageError, "--timeout needs a value (SECONDS)", 0, true},
      {{"--listen", "8080"}, Action::UsageError, "--listen: \"8080\" is not ADDRESS:PORT", 0, true},
      {{"--listen", "127.0.0.1:65536"}, Action::UsageError, "--listen: \"65536\" is not a port number (0 to 65535)", 0, true},
      {{"--listen", "127.0.0.1:80x"}, Action::UsageError, "--listen: \"80x\" is not a port number (0 to 65535)", 0, true},
      {{"--listen", "example.org:80"},
       Action::UsageError,
       "--listen: \"example.org\" is not a numeric IPv4 or IPv6 address",
       0,
       true},
      {{"--listen", "[::1:80"}, Action::UsageError, "--listen: \"[::1:80\" is not [ADDRESS]:PORT", 0, true},
      {{"--listen", "127.0.0.1:1", "--listen", "127.0.0.1:2"}, Action::UsageError, "--listen given more than once", 0, true},
      {{"--timeout", "0"}, Action::UsageError, "--timeout: \"0\" is not a number of seconds (1 to 3600)", 0, true},
      {{"--max-connections", "-1"}, Action::UsageError, "--max-connections: \"-1\" is not a number from 1 to 1024", 0, true},
      {{"--max-client-connections", "0"},
       Action::UsageError,
       "--max-client-connections: \"0\" is not a number from 1 to 1024",
       0,
       true},
      {{"--port", "1"}, Action::UsageError, "unknown option \"--port\" (ntserve --help lists them)", 0, true},
      {{"a.cat", "b.cat"}, Action::UsageError, "more than one catalogue given (\"a.cat\" and \"b.cat\")", 0, true},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const auto a : c.args) trace += std::string(a) + " ";
    SCOPED_TRACE(trace);
    const ParsedServeCommandLine parsed = parseServeCommandLine(c.args);
    // Asserted, since the columns below mean different things for different actions; the parser's
    // message is shown to say why.
    ASSERT_EQ(parsed.action, c.action) << parsed.error;
    if (c.action == Action::UsageError) {
      // In these rows the address column holds the whole message expected, and the last two
      // columns are not looked at.
      EXPECT_EQ(parsed.error, c.address);
    }
    if (c.action != Action::Run) continue;
    EXPECT_EQ(parsed.options.address, c.address);
    EXPECT_EQ(parsed.options.port, c.port);
    EXPECT_EQ(isLoopback(parsed.options), c.loopback);
  }
  ServeOptions v6;
  v6.address = "::1";
  v6.ipv6 = true;
  // The address is kept without brackets and gets them back here, where a port follows it in a
  // URL.
  EXPECT_EQ(serviceOrigin(v6, 81), "http://[::1]:81");
}

TEST(ServeCommandLine, TimeoutAndConnectionsAndCatalogue) {
  const ParsedServeCommandLine parsed =
      parseServeCommandLine({"--timeout", "3", "--max-connections", "7", "--max-client-connections", "5", "--", "-odd.cat"});
  ASSERT_EQ(parsed.action, Action::Run) << parsed.error;
  EXPECT_EQ(parsed.options.timeoutSeconds, 3);
  EXPECT_EQ(parsed.options.maxConnections, 7);
  EXPECT_EQ(parsed.options.maxClientConnections, 5);
  EXPECT_EQ(parsed.options.cataloguePath, "-odd.cat");
}

TEST(AcceptEncoding, GzipOnlyWhenTakenWithoutQZero) {
  struct Case {
    const char* header;
    bool gzip;
  };
  // The whole name is compared without regard to case, so gzipx does not pass for gzip, and a q of
  // zero refuses it however many decimals it has. An empty header asks for nothing and gets no
  // gzip.
  const Case cases[] = {
      {"gzip", true},
      {"deflate, gzip;q=1.0, *;q=0.5", true},
      {"GZIP", true},
      {"x-gzip", true},
      {"*", true},
      {"gzip;q=0", false},
      {"gzip; q=0.000", false},
      {"br, deflate", false},
      {"", false},
      {"gzipx", false},
      {"identity;q=1, gzip ;q=0.1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(acceptsGzip(c.header), c.gzip);
  }
}

TEST(RequestLog, EveryByteFromTheClientIsPrintable) {
  // Here, unlike in the error body, a backslash is doubled, so an escape in the log cannot be
  // confused with one the client typed. Bytes beyond ASCII are escaped one by one, even where they
  // form a valid character.
  EXPECT_EQ(escapeForLog("a\x1b[2J\r\nb\\c\x7f\xc3\xa8"), "a\\x1b[2J\\x0d\\x0ab\\\\c\\x7f\\xc3\\xa8");
  EXPECT_EQ(escapeForLog(std::string("x\0y", 3)), "x\\x00y");
  RequestLogEntry entry;
  entry.received = {1766386800, 123456789};
  entry.client = "127.0.0.1:5000";
  entry.method = "GET";
  // Written raw, this newline would start a second line that looks like a request of its own.
  entry.target = "/q?area=\n200 fake";
  entry.status = 200;
  entry.bytes = 42;
  entry.milliseconds = 1.25;
  // The 123456789 nanoseconds are cut to .123, and 1.25 ms is shown with one decimal as 1.2.
  EXPECT_EQ(requestLogLine(entry), "2025-12-22T07:00:00.123Z 127.0.0.1:5000 GET /q?area=\\x0a200 fake 200 42 1.2ms\n");
  // A request that ended with no method read and no status sent has a dash in each place, so the
  // columns stay the same in number.
  entry.status = 0;
  entry.method = "";
  EXPECT_NE(requestLogLine(entry).find(" 127.0.0.1:5000 - /q?area=\\x0a200 fake - 42 "), std::string::npos);
}

}  // namespace
