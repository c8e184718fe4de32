#include "ntserve/ntserve_tool.h"

#include <unistd.h>

#include <mutex>
#include <string>

#include "ntserve/catalogue_watch.h"
#include "ntserve/fdsn_service.h"
#include "ntserve/http_server.h"
#include "ntserve/service_options.h"

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// One write per line, so that lines from many threads never mix.
void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;  // nowhere left to tell
    text.remove_prefix(static_cast<size_t>(n));
  }
}

std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int runNtserve(const std::vector<std::string_view>& args, const QueryMethod& query, int outFd, int errFd,
               const std::function<void()>& waitForStop) {
  const ParsedServeCommandLine command = parseServeCommandLine(args);
  switch (command.action) {
    case ParsedServeCommandLine::Action::UsageError:
      writeAll(errFd, "ntserve: " + command.error + "\n");
      return kUsage;
    case ParsedServeCommandLine::Action::Help:
      writeAll(outFd, serveUsageText());
      return kDone;
    case ParsedServeCommandLine::Action::Version:
      writeAll(outFd, "ntserve " NTQUERY_VERSION "\n");
      return kDone;
    case ParsedServeCommandLine::Action::Serve:
      break;
  }
  const ServeOptions& options = command.options;

  CatalogueWatch catalogue(options.cataloguePath);
  std::string reason;
  if (!catalogue.current(reason)) {
    writeAll(errFd, "ntserve: cannot open the catalogue \"" + options.cataloguePath + "\": " + reason + "\n");
    return kFailed;
  }
  const FdsnService service(catalogue, query, CatalogueNames{baseName(options.cataloguePath), "NT 4.1"});
  std::mutex logMutex;
  HttpServer server(service, options, [errFd, &logMutex](std::string_view line) {
    std::lock_guard<std::mutex> lock(logMutex);
    writeAll(errFd, line);
  });
  std::string error;
  if (!server.start(error)) {
    writeAll(errFd, "ntserve: " + error + "\n");
    return kFailed;
  }
  if (!isLoopback(options))
    writeAll(errFd, "ntserve: listening on " + options.address +
                        ", not only on this machine's loopback address: other machines can reach the service\n");
  writeAll(outFd, serviceOrigin(options, server.port()) + "/\n");
  waitForStop();
  // Requests in flight end first; an answer still streaming to a client that takes no bytes is
  // cut after the timeout.
  server.stop(options.timeoutSeconds);
  return kDone;
}
