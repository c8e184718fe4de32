#include "ntserve/service_options.h"
#include "text/cp437.h"
#include "query/output_formats.h"

#include <arpa/inet.h>
#include <charconv>
#include <netinet/in.h>

namespace {

// A whole number from `low` to `high`, every character a digit.
bool parseBounded(std::string_view text, long low, long high, long& value) {
  if (text.empty() || text.size() > 9) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

// ADDRESS:PORT, [IPV6]:PORT; "localhost" is 127.0.0.1. Names are not looked up.
std::string parseListen(std::string_view text, ServeOptions& options) {
  std::string_view host;
  std::string_view port;
  if (text.substr(0, 1) == "[") {
    const size_t close = text.find("]:");
    if (close == std::string_view::npos) return "--listen: " + quoted(text) + " is not [ADDRESS]:PORT";
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return "--listen: " + quoted(text) + " is not ADDRESS:PORT";
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  long number = 0;
  if (!parseBounded(port, 0, 65535, number)) return "--listen: " + quoted(port) + " is not a port number (0 to 65535)";
  if (host == "localhost") host = "127.0.0.1";
  const std::string address(host);
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    options.ipv6 = false;
  } else if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
    options.ipv6 = true;
  } else {
    return "--listen: " + quoted(host) + " is not a numeric IPv4 or IPv6 address";
  }
  options.address = address;
  options.port = static_cast<uint16_t>(number);
  return {};
}

// The service's formats (output_formats.h) after "format=", wrapped below the methods' column,
// ending in ";" and a line end.
std::string serviceFormatLines() {
  constexpr size_t kColumn = 38, kWidth = 92;
  std::string text, word;
  size_t column = kColumn + std::string_view("the events: format=").size();
  const std::string list = serviceFormatSummary() + ";";
  for (size_t i = 0; i <= list.size(); ++i) {
    if (i < list.size() && list[i] != ' ') {
      word += list[i];
      continue;
    }
    if (column + word.size() > kWidth) {
      text += "\n" + std::string(kColumn, ' ');
      column = kColumn;
    } else if (!text.empty()) {
      text += ' ';
      ++column;
    }
    text += word;
    column += word.size();
    word.clear();
  }
  return text + "\n";
}

}  // namespace

ParsedServeCommandLine parseServeCommandLine(const std::vector<std::string_view>& args) {
  ParsedServeCommandLine result;
  auto fail = [&result](std::string reason) {
    result.action = ParsedServeCommandLine::Action::UsageError;
    result.error = std::move(reason);
    return result;
  };
  bool optionsEnded = false;
  bool pathGiven = false;
  bool listenGiven = false, timeoutGiven = false, connectionsGiven = false, clientGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (optionsEnded || arg == "-" || arg.substr(0, 1) != "-") {
      if (pathGiven) return fail("more than one catalogue given (" + quoted(result.options.cataloguePath) + " and " + quoted(arg) + ")");
      result.options.cataloguePath = std::string(arg);
      pathGiven = true;
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help") {
      result.action = ParsedServeCommandLine::Action::Help;
      return result;
    }
    if (arg == "--version") {
      result.action = ParsedServeCommandLine::Action::Version;
      return result;
    }
    bool* given = arg == "--listen"                   ? &listenGiven
                  : arg == "--timeout"                ? &timeoutGiven
                  : arg == "--max-connections"        ? &connectionsGiven
                  : arg == "--max-client-connections" ? &clientGiven
                                                      : nullptr;
    if (!given) return fail("unknown option " + quoted(arg) + " (ntserve --help lists them)");
    if (*given) return fail(std::string(arg) + " given more than once");
    *given = true;
    if (i + 1 >= args.size()) return fail(std::string(arg) + " needs a value");
    const std::string_view value = args[++i];
    long number = 0;
    if (arg == "--listen") {
      if (std::string error = parseListen(value, result.options); !error.empty()) return fail(error);
    } else if (arg == "--timeout") {
      if (!parseBounded(value, 1, 3600, number)) return fail("--timeout: " + quoted(value) + " is not a number of seconds (1 to 3600)");
      result.options.timeoutSeconds = static_cast<int>(number);
    } else {
      if (!parseBounded(value, 1, 1024, number)) return fail(std::string(arg) + ": " + quoted(value) + " is not a number from 1 to 1024");
      (arg == "--max-connections" ? result.options.maxConnections : result.options.maxClientConnections) = static_cast<int>(number);
    }
  }
  result.action = ParsedServeCommandLine::Action::Serve;
  return result;
}

bool isLoopback(const ServeOptions& options) {
  if (options.ipv6) {
    in6_addr v6{};
    return inet_pton(AF_INET6, options.address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  }
  in_addr v4{};
  return inet_pton(AF_INET, options.address.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

std::string serviceOrigin(const ServeOptions& options, uint16_t port) {
  const std::string host = options.ipv6 ? "[" + options.address + "]" : options.address;
  return "http://" + host + ":" + std::to_string(port);
}

std::string serveUsageText() {
  return "usage: ntserve [--listen ADDRESS:PORT] [--timeout SECONDS] [--max-connections N] [CATALOGUE]\n"
         "\n"
         "Serves CATALOGUE (default NT4_1_1.CAT) as an FDSN event web service (fdsnws-event 1.2)\n"
         "with a map page, until SIGINT (Ctrl-C) or SIGTERM. Prints the address it serves on\n"
         "standard output and one line per request on standard error.\n"
         "\n"
         "  --listen ADDRESS:PORT   numeric address and port (default 127.0.0.1:8080; port 0\n"
         "                          takes a free one; IPv6 as [::1]:8080). Any address but the\n"
         "                          loopback lets other machines reach the service.\n"
         "  --timeout SECONDS       a connection idle that long is closed, a request must arrive\n"
         "                          whole within that time, and an answer must move by 64 KiB\n"
         "                          within it (default 10)\n"
         "  --max-connections N     connections open at once (default 64)\n"
         "  --max-client-connections N\n"
         "                          connections open at once from one client address (default\n"
         "                          16), so that one client never takes them all\n"
         "  --help                  this text\n"
         "  --version               the program's version\n"
         "\n"
         "Methods:\n"
         "  /                                   the map page\n"
         "  /fdsnws/event/1/query?...           the events: format=" + serviceFormatLines() +
         "                                      nodata=204 (default) or 404\n"
         "  /fdsnws/event/1/count?...           the number of events, as plain text\n"
         "  /ntquery/1/stats?...                the statistics of the events found, as JSON\n"
         "                                      (an extension; decluster on query and count too)\n"
         "  /fdsnws/event/1/version             the service version\n"
         "  /fdsnws/event/1/application.wadl   the parameters supported\n"
         "  /fdsnws/event/1/catalogs            the catalogue served\n"
         "  /fdsnws/event/1/contributors        its contributors\n"
         "\n"
         "Exit status: 0 ended by a signal, 1 the catalogue cannot be opened or the address\n"
         "cannot be listened on, 2 wrong usage.\n"
         "\n"
         "Example, the installed sample on http://127.0.0.1:8080/:\n"
         "  ntserve " NTQUERY_SAMPLE "\n";
}
