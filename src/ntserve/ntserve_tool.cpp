/*
 * Turns a command line into a running service and its exit status. Help, version and wrong usage
 * are answered at once; otherwise the catalogue is opened, the sort memory bounded and the server
 * started, and the calling thread then sits in waitForStop() until it is time to stop. The server
 * keeps a reference to the service and its log function one to the mutex, so both are declared
 * before it and outlive it.
 */
#include "ntserve/ntserve_tool.h"

#include <unistd.h>

#include <mutex>
#include <string>

#include "ntserve/catalogue_watch.h"
#include "ntserve/fdsn_service.h"
#include "ntserve/http_server.h"
#include "ntserve/request_log.h"
#include "ntserve/service_options.h"
#include "sys/files.h"
#include "text/cp437.h"

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Lines from many threads never mix: each goes out whole under the log's lock. Nothing is left
// to tell when the write fails.
void tell(int fd, std::string_view text) { (void)writeAll(fd, text); }

// Keeps what follows the last slash: "/data/events.cat" gives "events.cat", and a path without a
// slash comes back whole.
std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The query method's parameters as the help lists them: NAME (SHORT)  what it does.
std::string queryParameterList(const QueryMethod& query) {
  std::string text = "\nParameters of query and count (NAME=VALUE; the same as ntsearch's --NAME VALUE):\n";
  for (const QueryParameterInfo& p : query.parameters()) {
    std::string name = "  " + p.name;
    for (const std::string& alias : p.aliases) name += " (" + alias + ")";
    // Names are padded to 24 columns so that the help texts line up: "  starttime (start)" has 19
    // characters and gets 5 spaces. A longer name is not cut; its help just begins further right.
    if (name.size() < 24) name.append(24 - name.size(), ' ');
    text += name + " " + p.help + "\n";
  }
  text += "  nodata                 the status when nothing is found: 204 (default) or 404\n";
  return text;
}

}  // namespace

int runNtserve(const std::vector<std::string_view>& args, const QueryMethod& query, int outFd, int errFd,
               const std::function<void()>& waitForStop) {
  const ParsedServeCommandLine command = parseServeCommandLine(args);
  switch (command.action) {
    case ParsedServeCommandLine::Action::UsageError:
      tell(errFd, "ntserve: " + command.error + "\n");
      return kUsage;
    case ParsedServeCommandLine::Action::Help:
      tell(outFd, serveUsageText() + queryParameterList(query));
      return kDone;
    case ParsedServeCommandLine::Action::Version:
      tell(outFd, "ntserve " NTQUERY_VERSION "\n");
      return kDone;
    case ParsedServeCommandLine::Action::Run:
      break;
  }
  const ServeOptions& options = command.options;

  CatalogueWatch catalogue(options.cataloguePath);
  std::string reason;
  // Opened once before listening, so that a catalogue that cannot be read ends the program with a
  // reason instead of failing the first request.
  if (!catalogue.current(reason)) {
    tell(errFd, "ntserve: cannot open the catalogue \"" + printableText(options.cataloguePath) + "\": " + reason + "\n");
    return kFailed;
  }
  // MiB to bytes: 64 becomes 67108864. The cast comes before the shift, which would overflow an
  // int from 2048 MiB on.
  query.limitSortMemory(static_cast<size_t>(options.sortMemoryMiB) << 20, std::chrono::seconds(options.timeoutSeconds));
  const FdsnService service(catalogue, query, CatalogueNames{baseName(options.cataloguePath), ""});
  std::mutex logMutex;
  HttpServer server(service, options, [errFd, &logMutex](std::string_view line) {
    std::lock_guard<std::mutex> lock(logMutex);
    tell(errFd, line);
  });
  std::string error;
  if (!server.start(error)) {
    tell(errFd, "ntserve: " + error + "\n");
    return kFailed;
  }
  if (!isLoopback(options))
    tell(errFd, nowForLog() + " ntserve: listening on " + options.address +
                    ", not only on this machine's loopback address: other machines can reach the service\n");
  // Printed after start() has succeeded, so whoever reads this line can connect; the port is asked
  // of the server because the options may hold 0.
  tell(outFd, serviceOrigin(options, server.port()) + "/\n");
  waitForStop();
  // Requests in flight end first; an answer still streaming to a client that takes no bytes is
  // cut after the timeout.
  server.stop(options.timeoutSeconds);
  return kDone;
}
