// A request to the service, as the HTTP library hands it over, answered by its routes over the
// real engine and a small catalogue.
//
// Input: the method, a line end, the path, a line end, then NAME=VALUE parameters split by '&'
// (any bytes, NUL included, as the library decodes them). Whatever comes, the answer is one of
// the service's statuses; an error body has the standard's sections, every character printable; a
// search answers with events or nothing and no failure; the log line of the request is one
// printable line.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "ntserve/engine_query.h"
#include "ntserve/fdsn_service.h"
#include "ntserve/http_server.h"
#include "ntserve/request_log.h"
#include "support/fixture_catalogue.h"
#include "text/cp437.h"

namespace {

struct StringOutput final : SearchOutput {
  std::string bytes;
  bool write(std::string_view b) override {
    bytes.append(b);
    return true;
  }
};

// The catalogue, written once to a temporary file that is removed at once and read through the
// descriptor kept open, so that nothing is left behind however the fuzzer ends.
const std::string& cataloguePath() {
  static const std::string path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "ntserve-fuzz-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    FUZZ_CHECK(fd >= 0);
    ::unlink(pattern.c_str());
    const std::string text = testsupport::fixtureCatalogue();
    FUZZ_CHECK(::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()));
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

bool printable(std::string_view text) {
  for (const char c : text)
    if ((c < 32 || c > 126) && c != '\n') return false;
  return true;
}

// An error body is UTF-8 (its type says so): a printable character of the request, a Cyrillic
// letter say, is shown as itself; a stray byte or a control character (C0 but the line feed,
// DEL, C1) never stands in it.
bool printableUtf8(std::string_view text) {
  while (!text.empty()) {
    const Utf8Char u = decodeUtf8(text);
    if (u.length == 0 || (u.c < 32 && u.c != '\n') || (u.c >= 127 && u.c < 0xA0)) return false;
    text.remove_prefix(u.length);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const EngineQuery engine;
  static CatalogueWatch watch(cataloguePath());
  static const FdsnService service(watch, engine, CatalogueNames{"fixture.cat", "NT 4.1"});

  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t first = input.find('\n');
  const std::string method(input.substr(0, first));
  input = first == std::string_view::npos ? std::string_view() : input.substr(first + 1);
  const size_t second = input.find('\n');
  const std::string path(input.substr(0, second));
  std::string_view query = second == std::string_view::npos ? std::string_view() : input.substr(second + 1);

  ServiceRequest request;
  request.method = method;
  request.path = path;
  request.origin = "http://127.0.0.1:8080";
  request.url = request.origin + path + "?" + std::string(query);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const size_t eq = pair.find('=');
    request.arguments.emplace_back(std::string(pair.substr(0, eq)),
                                   eq == std::string_view::npos ? "" : std::string(pair.substr(eq + 1)));
  }

  const ServiceReply reply = service.handle(request);
  switch (reply.status) {
    case 200:
    case 400:
    case 404:
    case 405:
      break;
    case 204:  // the answer to a browser's preflight, and to nothing else
      FUZZ_CHECK(request.method == "OPTIONS" && reply.body.empty() && !reply.search && !reply.pageFile);
      break;
    default:
      FUZZ_CHECK(false);
  }
  if (reply.status != 200 && reply.status != 204) {
    const std::string head = "Error " + std::to_string(reply.status) + ": ";
    FUZZ_CHECK(reply.body.compare(0, head.size(), head) == 0);
    for (const char* section :
         {"\n\nUsage details are available from ", "\n\nRequest:\n", "\n\nRequest Submitted:\n", "\n\nService version:\n1.2.0\n"})
      FUZZ_CHECK(reply.body.find(section) != std::string::npos);
    FUZZ_CHECK(printableUtf8(reply.body));
    FUZZ_CHECK(!reply.search && !reply.pageFile);
  }
  if (reply.search) {
    StringOutput out;
    const SearchOutcome outcome = reply.search->run(*reply.catalogue, out);
    FUZZ_CHECK(outcome.ok);
    FUZZ_CHECK(outcome.events <= 7);
  }

  RequestLogEntry entry;
  entry.client = "127.0.0.1:1";
  entry.method = method;
  entry.target = request.url;
  entry.status = reply.status;
  const std::string line = requestLogLine(entry);
  FUZZ_CHECK(line.back() == '\n' && line.find('\n') == line.size() - 1 && printable(line));
  (void)acceptsGzip(path);
  return 0;
}
