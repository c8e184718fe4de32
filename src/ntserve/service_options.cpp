/*
 * Turns ntserve's arguments into ServeOptions through a table of options, each row with its
 * handler and help text. serveOptions() builds that table over a given ServeOptions, whose fields
 * the handlers write by reference. readCommandLine takes the table for parsing and optionHelp for
 * the usage text, so both know the same options. The handlers here return an empty string on
 * success and otherwise the reason for the refusal. isLoopback and serviceOrigin rely on
 * parseListen having set `address` and `ipv6` together.
 */
#include "ntserve/service_options.h"
#include "text/command_line.h"
#include "text/cp437.h"
#include "query/output_formats.h"

#include <arpa/inet.h>
#include <charconv>
#include <netinet/in.h>

namespace {

// A whole number from `low` to `high`, every character a digit.
bool parseBounded(std::string_view text, long low, long high, long& value) {
  // Nine digits at most, 999999999, fit a long of 32 bits, so the conversion below cannot
  // overflow. Leading zeros count: 000008080 is 8080, but ten characters are refused whatever
  // their value.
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
  // substr, unlike text[0], is defined for an empty text, which then fails at the search for a
  // colon.
  if (text.substr(0, 1) == "[") {
    const size_t close = text.find("]:");
    if (close == std::string_view::npos) return "--listen: " + quoted(text) + " is not [ADDRESS]:PORT";
    // For [::1]:8080 `close` is 4: the host is the 3 characters from 1, "::1", and the port starts
    // at 6, past both "]" and ":".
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
  // inet_pton needs a terminated string, which a view into the argument is not.
  const std::string address(host);
  in_addr v4{};
  in6_addr v6{};
  // The binary addresses are only a check of the text; what is kept is the text and its family.
  // `options` is written only from here on, once nothing but the address itself can be refused, so
  // a refused value leaves it as it was.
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
  // kColumn is where the descriptions under "Methods:" start in serveUsageText and must move with
  // them. The first line already holds "the events: format=", 19 characters, so its words start at
  // column 57, and later lines at 38.
  constexpr size_t kColumn = 38, kWidth = 92;
  std::string text, word;
  size_t column = kColumn + std::string_view("the events: format=").size();
  const std::string list = serviceFormatSummary() + ";";
  // One step past the end, so that the last word, with no space after it, is written too.
  for (size_t i = 0; i <= list.size(); ++i) {
    if (i < list.size() && list[i] != ' ') {
      word += list[i];
      continue;
    }
    // The line break stands in place of the space between two words. The first word gets no space,
    // as it must follow "format=" directly.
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

namespace {

// A number option of the service: a whole number from `low` to `high` into `target`.
std::function<std::string(std::span<const std::string_view>)> number(std::string_view name, long low, long high,
                                                                     std::string_view what, int& target) {
  // The handler outlives this call: `target` must live as long as it does, and so must the
  // characters `name` and `what` view, literals in the table below. values[0] is read unchecked,
  // so an option using this must take a value.
  return [=, &target](std::span<const std::string_view> values) -> std::string {
    long n = 0;
    if (!parseBounded(values[0], low, high, n))
      return std::string(name) + ": " + quoted(values[0]) + " is not " + std::string(what);
    target = static_cast<int>(n);
    return {};
  };
}

// The options, in the order --help lists them.
std::vector<CommandOption> serveOptions(ServeOptions& options) {
  // The handlers keep a reference to `options`, which must outlive the table. The defaults named
  // in the help are plain text: a default changed in ServeOptions has to be changed here as well.
  return {
      {"--listen", 1, "ADDRESS:PORT", [&options](std::span<const std::string_view> v) { return parseListen(v[0], options); },
       "numeric address and port (default 127.0.0.1:8080; port 0\n"
       "takes a free one; IPv6 as [::1]:8080). Any address but the\n"
       "loopback lets other machines reach the service."},
      {"--timeout", 1, "SECONDS", number("--timeout", 1, 3600, "a number of seconds (1 to 3600)", options.timeoutSeconds),
       "a connection idle that long is closed, a request must arrive\n"
       "whole within that time, and an answer must move by 64 KiB\n"
       "within it (default 10)"},
      {"--max-connections", 1, "N", number("--max-connections", 1, 1024, "a number from 1 to 1024", options.maxConnections),
       "connections open at once (default 64)"},
      {"--max-client-connections", 1, "N",
       number("--max-client-connections", 1, 1024, "a number from 1 to 1024", options.maxClientConnections),
       "connections open at once from one client address (default\n"
       "16), so that one client never takes them all"},
      {"--sort-memory", 1, "MIB", number("--sort-memory", 1, 1 << 20, "a number of MiB (1 to 1048576)", options.sortMemoryMiB),
       "memory all requests at once may keep to order their events,\n"
       "their reading buffers counted (default 256); one that would\n"
       "need more waits for room or gets 413, with limit or a\n"
       "narrower search to ask instead"},
  };
}

constexpr size_t kHelpColumn = 26;

}  // namespace

ParsedServeCommandLine parseServeCommandLine(const std::vector<std::string_view>& args) {
  ParsedServeCommandLine result;
  // The handlers write straight into result.options, so after an error some fields may already
  // differ from their defaults; `action` tells whether they count.
  const std::vector<CommandOption> options = serveOptions(result.options);
  CommandOutcome outcome = readCommandLine(args, {options, onePath(result.options.cataloguePath, "catalogue"), {}, "ntserve"});
  result.action = outcome.action;
  result.error = std::move(outcome.error);
  return result;
}

bool isLoopback(const ServeOptions& options) {
  if (options.ipv6) {
    in6_addr v6{};
    // Parsed again instead of compared as text, since one address has several spellings:
    // 0:0:0:0:0:0:0:1 is ::1 too.
    return inet_pton(AF_INET6, options.address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  }
  in_addr v4{};
  return inet_pton(AF_INET, options.address.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

// The port is a parameter because options.port may be 0, which is not the port the system then
// chooses.
std::string serviceOrigin(const ServeOptions& options, uint16_t port) {
  const std::string host = options.ipv6 ? "[" + options.address + "]" : options.address;
  return "http://" + host + ":" + std::to_string(port);
}

std::string serveUsageText() {
  // Only there for the handlers to refer to; none of them is run for the help.
  ServeOptions unused;
  return "usage: ntserve [--listen ADDRESS:PORT] [--timeout SECONDS] [--max-connections N]\n"
         "               [--max-client-connections N] [--sort-memory MIB] [CATALOGUE]\n"
         "\n"
         "Serves CATALOGUE (default NT4_1_1.CAT) as an FDSN event web service (fdsnws-event 1.2)\n"
         "with a map page, until SIGINT (Ctrl-C) or SIGTERM. Prints the address it serves on\n"
         "standard output and one line per request on standard error.\n"
         "\n" +
         optionHelp(serveOptions(unused), kHelpColumn) +
         "\n"
         "Methods:\n"
         "  /                                   the map page\n"
         "  /fdsnws/event/1/query?...           the events: format=" +
         serviceFormatLines() +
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
