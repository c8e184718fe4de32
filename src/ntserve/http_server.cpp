#include "ntserve/http_server.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ntserve/request_log.h"
#include "ntserve/response_stream.h"
#include "sys/files.h"
#include "text/cp437.h"

using Clock = std::chrono::steady_clock;

struct HttpServer::Request {
  std::string target;  // path and query, as sent
  std::string method;
  timespec received{};
  Clock::time_point started;
  int status = 0;
  std::shared_ptr<std::atomic<uint64_t>> bytes = std::make_shared<std::atomic<uint64_t>>(0);
  bool headerSeen = false;
  bool answered = false;
  // Set when the request is refused as it stands (too long, a body): the status and why.
  int refusedStatus = 0;
  std::string refusal;
};

struct HttpServer::Connection {
  std::string client;                    // "ADDRESS:PORT"
  Clock::time_point waitingSince;        // since accepted, or since the last answer ended
  bool inRequest = false;                // a request arrived whole and is being answered
  bool cut = false;                      // the watchdog has shut the socket down
  std::weak_ptr<ResponseStream> answer;  // a search's answer on its way, while there is one
  // The request being read or answered. The connection owns it, so that it goes with the
  // connection on every path, also where the library gives a request up without telling.
  std::unique_ptr<Request> request;
};

namespace {

std::string clientOf(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (!info || !info->client_addr) return "-";
  char text[INET6_ADDRSTRLEN] = "";
  const sockaddr* a = info->client_addr;
  if (a->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(a);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(v4->sin_port));
  }
  if (a->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6->sin6_port));
  }
  return "-";
}

bool hasControl(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c == 127) return true;
  }
  return false;
}

// True when the raw path holds an encoded NUL or control byte (%00 to %1F, %7F), which the
// library decodes before the path reaches the routes.
bool encodesControl(std::string_view raw) {
  const size_t query = raw.find('?');
  const std::string_view path = raw.substr(0, query);
  for (size_t i = 0; i + 2 < path.size(); ++i) {
    if (path[i] != '%') continue;
    const char hi = path[i + 1];
    const char lo = static_cast<char>(path[i + 2] | 0x20);
    if (hi == '0' || hi == '1') return (lo >= '0' && lo <= '9') || (lo >= 'a' && lo <= 'f');
    if (hi == '7' && lo == 'f') return true;
  }
  return false;
}

struct HeaderTally {
  size_t fields = 0;
  size_t bytes = 0;
};

MHD_Result countHeader(void* cls, MHD_ValueKind, const char* key, size_t keySize, const char*, size_t valueSize) {
  auto* tally = static_cast<HeaderTally*>(cls);
  tally->fields += 1;
  tally->bytes += (key ? keySize : 0) + valueSize + 4;
  return MHD_YES;
}

struct ArgumentCollector {
  QueryArguments arguments;
  std::string problem;
};

MHD_Result collectArgument(void* cls, MHD_ValueKind, const char* key, size_t keySize, const char* value, size_t valueSize) {
  auto* c = static_cast<ArgumentCollector*>(cls);
  const std::string name = key ? std::string(key, keySize) : std::string();
  const std::string text = value ? std::string(value, valueSize) : std::string();
  if (name.empty() && text.empty()) return MHD_YES;  // "&&", or a trailing "&" as clients leave it
  if (c->problem.empty() && hasControl(name)) c->problem = "A parameter name holds a control character (" + quoted(name) + ").";
  else if (c->problem.empty() && hasControl(text))
    c->problem = "The value of " + quoted(name) + " holds a control character (" + quoted(text) + ").";
  c->arguments.emplace_back(name, text);
  return MHD_YES;
}

std::string gzipped(std::string_view data) {
  z_stream zip{};
  if (deflateInit2(&zip, 9, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&zip, static_cast<uLong>(data.size())) + 32, '\0');
  zip.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zip.avail_in = static_cast<uInt>(data.size());
  zip.next_out = reinterpret_cast<Bytef*>(out.data());
  zip.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&zip, Z_FINISH);
  out.resize(zip.total_out);
  deflateEnd(&zip);
  return status == Z_STREAM_END ? out : std::string();
}

bool compressible(std::string_view type) {
  return type.substr(0, 5) == "text/" || type.find("json") != std::string_view::npos ||
         type.find("xml") != std::string_view::npos || type.find("javascript") != std::string_view::npos;
}

// A search's answer as the library reads it.
struct StreamReader {
  std::shared_ptr<ResponseStream> stream;
  std::shared_ptr<std::atomic<uint64_t>> bytes;
  const std::function<void(std::string_view)>* log = nullptr;
  std::string target;  // as sent, for the log
};

ssize_t readStream(void* cls, uint64_t, char* buffer, size_t size) {
  auto* reader = static_cast<StreamReader*>(cls);
  const size_t n = reader->stream->read(buffer, size);
  if (n > 0) {
    *reader->bytes += n;
    return static_cast<ssize_t>(n);
  }
  // A search that could not read the catalogue to its end breaks the answer off, so that the
  // client sees a cut answer (no last chunk) rather than a short one that looks whole.
  if (reader->stream->finishedWell()) return MHD_CONTENT_READER_END_OF_STREAM;
  const SearchOutcome outcome = reader->stream->outcome();
  if (!outcome.ok && reader->log)
    (*reader->log)(nowForLog() + " ntserve: answer to " + escapeForLog(reader->target) + " broken off: " + outcome.reason + "\n");
  return MHD_CONTENT_READER_END_WITH_ERROR;
}

void freeStream(void* cls) { delete static_cast<StreamReader*>(cls); }

// 5112 as "5,112".
std::string withThousands(uint64_t n) {
  std::string digits = std::to_string(n);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// What a repeated message of the library is called in the count of its repeats.
std::string shortMessage(std::string_view message) {
  if (message.find("connection limit") != std::string_view::npos) return "connection limit reached";
  while (!message.empty() && message.back() == '.') message.remove_suffix(1);
  return std::string(message);
}

}  // namespace

bool acceptsGzip(std::string_view header) {
  while (!header.empty()) {
    const size_t comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    const size_t semicolon = item.find(';');
    std::string_view coding = item.substr(0, semicolon);
    std::string_view parameters = semicolon == std::string_view::npos ? std::string_view() : item.substr(semicolon + 1);
    auto trim = [](std::string_view s) {
      while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
      while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
      return s;
    };
    coding = trim(coding);
    parameters = trim(parameters);
    std::string lower(coding);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (lower != "gzip" && lower != "x-gzip" && lower != "*") continue;
    // q=0, q=0.0, q=0.000: not acceptable.
    bool refused = false;
    if (parameters.size() >= 3 && (parameters[0] == 'q' || parameters[0] == 'Q') && parameters[1] == '=') {
      refused = true;
      for (const char c : parameters.substr(2))
        if (c != '0' && c != '.' && c != ' ') refused = false;
    }
    if (!refused) return true;
  }
  return false;
}

struct Callbacks {
  static void* onRequestLine(void* cls, const char* uri, MHD_Connection* connection) noexcept {
    auto* server = static_cast<HttpServer*>(cls);
    HttpServer::Connection* c = connectionOf(connection);
    if (!c) return nullptr;  // not one of ours: the request is refused (no context, no answer)
    try {
      // A request the library gave up before its end (its completion never told) is logged and
      // freed here, when the next one starts on the same connection.
      if (c->request) server->logRequest(*c, *c->request, connection);
      auto request = std::make_unique<HttpServer::Request>();
      request->target = uri ? uri : "";
      clock_gettime(CLOCK_REALTIME, &request->received);
      request->started = Clock::now();
      c->request = std::move(request);
      return c->request.get();
    } catch (...) {
      c->request.reset();
      return nullptr;
    }
  }

  static void onConnection(void* cls, MHD_Connection* connection, void** socketContext,
                           MHD_ConnectionNotificationCode code) noexcept {
    auto* server = static_cast<HttpServer*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      auto* c = new (std::nothrow) HttpServer::Connection;
      if (!c) return;  // no context: its requests are refused
      c->client = clientOf(connection);
      c->waitingSince = Clock::now();
      const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      if (info) {
        // An answer goes out in several writes (header, chunks, the last chunk): without this the
        // last small one waits for the client's delayed acknowledgement of the one before.
        const int on = 1;
        ::setsockopt(info->connect_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      }
      std::lock_guard<std::mutex> lock(server->mutex_);
      server->connections_[c] = info ? info->connect_fd : -1;
      *socketContext = c;
    } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
      auto* c = static_cast<HttpServer::Connection*>(*socketContext);
      if (!c) return;
      if (c->request) server->logRequest(*c, *c->request, connection);
      {
        std::lock_guard<std::mutex> lock(server->mutex_);
        server->connections_.erase(c);
      }
      delete c;
      *socketContext = nullptr;
    }
  }

  static HttpServer::Connection* connectionOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<HttpServer::Connection*>(info->socket_context) : nullptr;
  }

  static void onCompleted(void* cls, MHD_Connection* connection, void** requestContext, MHD_RequestTerminationCode) noexcept {
    auto* server = static_cast<HttpServer*>(cls);
    auto* request = static_cast<HttpServer::Request*>(*requestContext);
    *requestContext = nullptr;
    HttpServer::Connection* c = connectionOf(connection);
    if (!request || !c || c->request.get() != request) return;
    server->logRequest(*c, *request, connection);
  }

  static void onLibraryMessage(void* cls, const char* format, va_list arguments) noexcept {
    auto* server = static_cast<HttpServer*>(cls);
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    const std::string_view message(text);
    try {
      server->libraryMessage(message.substr(0, message.find_last_not_of("\n ") + 1));
    } catch (...) {
    }
  }

  static MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method, const char* version,
                              const char* data, size_t* uploadSize, void** requestContext) noexcept {
    try {
      return onRequestThrowing(cls, connection, url, method, version, data, uploadSize, requestContext);
    } catch (...) {
      // Out of memory (or anything else unforeseen) while answering: this request is given up,
      // what it held is freed with it, and the service goes on.
      return MHD_NO;
    }
  }

  static MHD_Result onRequestThrowing(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                                      const char*, size_t* uploadSize, void** requestContext) {
    auto* server = static_cast<HttpServer*>(cls);
    auto* request = static_cast<HttpServer::Request*>(*requestContext);
    if (!request) return MHD_NO;
    if (request->answered) {
      *uploadSize = 0;  // the body of a request answered at its header: dropped
      return MHD_YES;
    }
    if (!request->headerSeen) {
      request->headerSeen = true;
      // A request that cannot be taken as it stands (too long, a body) is answered at once,
      // and its connection closed, without waiting for any body.
      if (!server->refusal(connection, *request, method ? method : "").empty())
        return server->begin(connection, *request, method, url) ? MHD_YES : MHD_NO;
      // Else the answer is queued on the next call, so that the connection can be kept alive.
      return MHD_YES;
    }
    if (*uploadSize != 0) {
      *uploadSize = 0;
      return MHD_YES;
    }
    return server->begin(connection, *request, method, url) ? MHD_YES : MHD_NO;
  }
};

HttpServer::HttpServer(const FdsnService& service, ServeOptions options, std::function<void(std::string_view)> log)
    : service_(service), options_(std::move(options)), log_(std::move(log)) {
  for (const PageFile& file : pageFiles()) {
    if (file.data.size() < 512 || !compressible(mediaTypeFor(file.path))) continue;
    std::string packed = gzipped(file.data);
    if (!packed.empty() && packed.size() < file.data.size()) gzippedPages_.emplace(file.path, std::move(packed));
  }
}

HttpServer::~HttpServer() { stop(0); }

bool HttpServer::start(std::string& error) {
  sockaddr_storage address{};
  socklen_t length = 0;
  if (options_.ipv6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(options_.port);
    inet_pton(AF_INET6, options_.address.c_str(), &v6->sin6_addr);
    length = sizeof *v6;
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(options_.port);
    inet_pton(AF_INET, options_.address.c_str(), &v4->sin_addr);
    length = sizeof *v4;
  }
  (void)length;
  unsigned int flags =
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL | MHD_USE_ITC | MHD_USE_ERROR_LOG;
  if (options_.ipv6) flags |= MHD_USE_IPv6;
  daemon_ = MHD_start_daemon(
      flags, options_.port, nullptr, nullptr, &Callbacks::onRequest, this, MHD_OPTION_EXTERNAL_LOGGER,
      &Callbacks::onLibraryMessage, this, MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&address),
      MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned int>(options_.maxConnections), MHD_OPTION_PER_IP_CONNECTION_LIMIT,
      static_cast<unsigned int>(std::min(options_.maxClientConnections, options_.maxConnections)), MHD_OPTION_CONNECTION_TIMEOUT,
      static_cast<unsigned int>(options_.timeoutSeconds), MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
      MHD_OPTION_URI_LOG_CALLBACK, &Callbacks::onRequestLine, this, MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::onCompleted, this,
      MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::onConnection, this, MHD_OPTION_END);
  if (!daemon_) {
    error = "cannot listen on " + serviceOrigin(options_, options_.port).substr(7) + ": " + errorText(errno);
    return false;
  }
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  port_ = info ? info->port : options_.port;
  origin_ = serviceOrigin(options_, port_);
  searches_ = std::make_unique<SearchPool>(options_.maxConnections);
  watchdog_ = std::thread([this] { watchdog(); });
  return true;
}

void HttpServer::watchdog() {
  const auto limit = std::chrono::seconds(options_.timeoutSeconds);
  Clock::time_point flushed = Clock::now();
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    changed_.wait_for(lock, std::chrono::milliseconds(250));
    const Clock::time_point now = Clock::now();
    if (now - flushed >= std::chrono::seconds(1)) {
      flushed = now;
      lock.unlock();
      flushLibraryMessages();
      // What the searches left free, each thread in its own part of the heap, goes back to the
      // system once a second: the threads that searched at the busiest moment do not each keep
      // a search's buffers for good.
      malloc_trim(0);
      lock.lock();
    }
    for (auto& [c, fd] : connections_) {
      // A request that has not arrived whole in time: the socket is shut down, and the
      // connection's thread sees its end at once. The library still owns and closes the socket.
      if (!c->inRequest && !c->cut && fd >= 0 && now - c->waitingSince > limit) {
        ::shutdown(fd, SHUT_RDWR);
        c->cut = true;
      }
      // A client that takes its answer so slowly that no whole block goes in that time (a byte
      // a second, say) holds a search and a thread: it is cut off as well.
      const std::shared_ptr<ResponseStream> answer = c->answer.lock();
      if (answer && !c->cut && fd >= 0 && answer->stalledFor(limit)) {
        ::shutdown(fd, SHUT_RDWR);
        c->cut = true;
      }
    }
  }
}

void HttpServer::stop(int graceSeconds) {
  if (!daemon_) return;
  const MHD_socket listener = MHD_quiesce_daemon(daemon_);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(graceSeconds), [this] { return requestsInFlight_ == 0; });
    stopping_ = true;
    changed_.notify_all();
  }
  if (watchdog_.joinable()) watchdog_.join();
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  searches_.reset();
  flushLibraryMessages();
  if (listener != MHD_INVALID_SOCKET) ::close(listener);
}

void HttpServer::logRequest(Connection& c, Request& request, MHD_Connection* connection) {
  RequestLogEntry entry;
  entry.received = request.received;
  entry.client = c.client;
  entry.method = request.method;
  // A target past the limit is logged as far as the limit: one client cannot make a line huge.
  entry.target = std::string_view(request.target).substr(0, kMaxTarget);
  entry.status = request.status;
  if (entry.status == 0 && request.headerSeen) {
    // An answer the library gave itself (a header past its memory limit: 431).
    const MHD_ConnectionInfo* queued = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_HTTP_STATUS);
    if (queued) entry.status = static_cast<int>(queued->http_status);
  }
  entry.bytes = *request.bytes;
  entry.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - request.started).count();
  log_(requestLogLine(entry));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    c.inRequest = false;
    c.waitingSince = Clock::now();
    if (request.answered) --requestsInFlight_;
    changed_.notify_all();
  }
  c.request.reset();
}

namespace {

// The number of header fields named `name`, and whether they all give the same value.
struct NamedHeaders {
  std::string_view name;
  size_t count = 0;
  bool differ = false;
  std::string first;
};

MHD_Result tallyNamed(void* cls, MHD_ValueKind, const char* key, size_t keySize, const char* value, size_t valueSize) {
  auto* named = static_cast<NamedHeaders*>(cls);
  const std::string_view k(key ? key : "", key ? keySize : 0);
  if (k.size() != named->name.size()) return MHD_YES;
  for (size_t i = 0; i < k.size(); ++i)
    if ((k[i] | 0x20) != (named->name[i] | 0x20)) return MHD_YES;
  const std::string_view v(value ? value : "", value ? valueSize : 0);
  if (named->count++ == 0) named->first = std::string(v);
  else if (v != named->first) named->differ = true;
  return MHD_YES;
}

NamedHeaders namedHeaders(MHD_Connection* connection, std::string_view name) {
  NamedHeaders named;
  named.name = name;
  MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &tallyNamed, &named);
  return named;
}

// The target in origin form: an absolute-form target ("http://host/path?query") is its path.
std::string_view originForm(std::string_view target) {
  for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (target.size() < scheme.size()) continue;
    bool same = true;
    for (size_t i = 0; i < scheme.size(); ++i) same = same && (target[i] | 0x20) == scheme[i];
    if (!same) continue;
    const size_t path = target.find_first_of("/?", scheme.size());
    if (path == std::string_view::npos) return "/";
    if (target[path] == '?') return target.substr(path);  // "http://host?x": the root's query
    return target.substr(path);
  }
  return target;
}

}  // namespace

std::string HttpServer::refusal(MHD_Connection* connection, Request& request, std::string_view method) {
  HeaderTally tally;
  MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &countHeader, &tally);
  const NamedHeaders length = namedHeaders(connection, "Content-Length");
  const NamedHeaders transfer = namedHeaders(connection, "Transfer-Encoding");
  const bool bodyless = method == "GET" || method == "HEAD";
  std::string why;
  if (request.target.size() > kMaxTarget) {
    request.refusedStatus = 414;
    why = "The request's address is longer than " + std::to_string(kMaxTarget) + " bytes.";
  } else if (tally.fields > kMaxHeaderFields || tally.bytes > kMaxHeaderBytes) {
    request.refusedStatus = 431;
    why = "The request has more than " + std::to_string(kMaxHeaderFields) + " header fields or " +
          std::to_string(kMaxHeaderBytes) + " bytes of them.";
  } else if (length.differ) {
    request.refusedStatus = 400;
    why = "The request has two different Content-Length headers.";
  } else if (transfer.count > 0 && length.count > 0) {
    request.refusedStatus = 400;
    why = "The request has both a Content-Length and a Transfer-Encoding header.";
  } else if (transfer.count > 0 || (length.count > 0 && length.first.find_first_not_of("0 \t") != std::string::npos)) {
    // No method here takes a body: one that comes is never read as the next request.
    request.refusedStatus = bodyless ? 400 : 405;
    why = bodyless ? "A " + std::string(method) + " request has no body: this one has one (Content-Length or Transfer-Encoding)."
                   : "The method " + quoted(method) + " is not allowed here: GET and HEAD only.";
  }
  request.refusal = why;
  return why;
}

bool HttpServer::begin(MHD_Connection* connection, Request& request, const char* method, const char* url) {
  request.answered = true;
  request.method = method ? method : "";
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++requestsInFlight_;
    if (Connection* c = Callbacks::connectionOf(connection)) c->inRequest = true;
  }
  return answer(connection, request, url ? url : "");
}

void HttpServer::libraryMessage(std::string_view message) {
  const std::string text = escapeForLog(message);
  std::lock_guard<std::mutex> lock(messagesMutex_);
  RepeatedMessage& m = messages_[text];
  if (m.writtenThisSecond) {
    ++m.repeats;
    return;
  }
  m.writtenThisSecond = true;
  log_(nowForLog() + " ntserve: http: " + text + "\n");
}

void HttpServer::flushLibraryMessages() {
  std::lock_guard<std::mutex> lock(messagesMutex_);
  const std::string now = nowForLog();
  for (auto it = messages_.begin(); it != messages_.end();) {
    RepeatedMessage& m = it->second;
    if (m.repeats > 0)
      log_(now + " ntserve: http: " + shortMessage(it->first) + " " + withThousands(m.repeats) + " times in the last second\n");
    // A message that came again stays counted for the next second; one that did not is forgotten.
    if (m.repeats > 0 || m.writtenThisSecond) {
      m.writtenThisSecond = m.repeats > 0;
      m.repeats = 0;
      ++it;
    } else {
      it = messages_.erase(it);
    }
  }
}

bool HttpServer::answer(MHD_Connection* connection, Request& request, std::string_view path) {
  try {
    return answerThrowing(connection, request, path);
  } catch (const std::bad_alloc&) {
    // Out of memory before the answer was queued: what the request held is freed on the way
    // here, and a 500 is tried (it may not fit either: then the connection is closed).
    ServiceRequest in;
    in.method = request.method;
    in.origin = origin_;
    in.url = origin_ + std::string(originForm(request.target).substr(0, 200));
    in.received = request.received;
    const ServiceReply reply = service_.error(in, 500, "The service ran out of memory for this request; try again later.");
    MHD_Response* response =
        MHD_create_response_from_buffer(reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response) return false;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
    MHD_add_response_header(response, "Connection", "close");
    request.status = 500;
    const MHD_Result queued = MHD_queue_response(connection, 500, response);
    MHD_destroy_response(response);
    return queued == MHD_YES;
  }
}

bool HttpServer::answerThrowing(MHD_Connection* connection, Request& request, std::string_view path) {
  ServiceRequest in;
  in.method = request.method;
  const std::string_view target = originForm(request.target);
  path = originForm(path);
  in.path = path;
  in.received = request.received;
  // The address the service listens on, never the client's Host header: nothing a client sends
  // is written back as a link.
  in.origin = origin_;
  in.url = in.origin + std::string(target);
  const bool head = request.method == "HEAD";

  ServiceReply reply;
  if (request.refusedStatus != 0) {
    if (request.refusedStatus == 414) in.url = in.origin + std::string(target.substr(0, 200)) + "...";
    reply = service_.error(in, request.refusedStatus, request.refusal);
    reply.headers.emplace_back("Connection", "close");
  } else if (hasControl(request.method)) {
    reply = service_.error(in, 400, "The request's method is not a word.");
  } else if (hasControl(path) || encodesControl(target)) {
    reply = service_.error(in, 400, "The path holds a control character.");
  } else {
    ArgumentCollector arguments;
    MHD_get_connection_values_n(connection, MHD_GET_ARGUMENT_KIND, &collectArgument, &arguments);
    in.arguments = std::move(arguments.arguments);
    in.argumentsProblem = std::move(arguments.problem);
    reply = service_.handle(in);
  }

  const char* encoding = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT_ENCODING);
  const bool gzip = encoding && acceptsGzip(encoding);
  bool gzipUsed = false;
  MHD_Response* response = nullptr;
  uint64_t bodySize = 0;

  // The same request on the same catalogue: the answer kept, if there is one.
  const std::string cacheKey =
      reply.search ? std::string(head ? "HEAD " : "GET ") + (gzip ? "gzip " : "plain ") + std::string(target) : "";
  std::shared_ptr<const AnswerCache::Answer> cached = reply.search ? answers_.find(reply.catalogue.get(), cacheKey) : nullptr;
  if (cached) {
    gzipUsed = cached->gzip;
    bodySize = head ? 0 : cached->body.size();
    response =
        MHD_create_response_from_buffer(cached->body.size(), const_cast<char*>(cached->body.data()), MHD_RESPMEM_MUST_COPY);
    reply.status = 200;
  } else if (reply.search) {
    auto reader = std::make_unique<StreamReader>();
    reader->stream = std::make_shared<ResponseStream>(gzip && !head, searches_.get());
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (Connection* c = Callbacks::connectionOf(connection)) c->answer = reader->stream;
    }
    reader->bytes = request.bytes;
    reader->log = &log_;
    reader->target = request.target;
    std::shared_ptr<const PreparedSearch> search = reply.search;
    std::shared_ptr<const CatalogueSnapshot> catalogue = reply.catalogue;
    reader->stream->start([search, catalogue](SearchOutput& out) { return search->run(*catalogue, out); });
    ResponseStream::Start start = reader->stream->waitForStart();
    // A count is an answer whatever it finds.
    if (start == ResponseStream::Start::Empty && reply.nodataStatus == 0) start = ResponseStream::Start::Data;
    switch (start) {
      case ResponseStream::Start::Data: {
        gzipUsed = gzip && !head;
        // An answer the search finished before it started goes out whole, with its length: one
        // write, and a connection an HTTP/1.0 client asked to keep is kept.
        std::string whole;
        if (reader->stream->takeWhole(whole)) {
          bodySize = head ? 0 : whole.size();
          response = MHD_create_response_from_buffer(whole.size(), whole.data(), MHD_RESPMEM_MUST_COPY);
          reply.status = 200;
          answers_.keep(reply.catalogue, cacheKey, AnswerCache::Answer{std::move(whole), gzipUsed});
          break;
        }
        response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, ResponseStream::kBlockSize, &readStream, reader.get(),
                                                     &freeStream);
        if (response) reader.release();  // the library frees it with the response
        break;
      }
      case ResponseStream::Start::Empty:
        reply = service_.noData(in, reply.nodataStatus);
        break;
      case ResponseStream::Start::Failed: {
        const SearchOutcome outcome = reader->stream->outcome();
        if (outcome.tooLarge)
          reply = service_.error(in, 413,
                                 "Request too large: ordering the events found needs more than the sort memory of the service (" +
                                     std::to_string(options_.sortMemoryMiB) +
                                     " MiB, shared by the requests at once); add limit=N to keep only the first N in that "
                                     "order, or narrow the search.");
        else if (reader->stream->outOfMemory())
          reply = service_.error(in, 413,
                                 "Request too large: the service ran out of memory for it; add limit=N or narrow the search.");
        else reply = service_.error(in, 503, "The catalogue cannot be read now: " + outcome.reason + ".");
        break;
      }
    }
  }
  if (!response) {
    std::string_view body = reply.body;
    if (reply.pageFile) {
      body = reply.pageFile->data;
      const auto packed = gzippedPages_.find(reply.pageFile->path);
      if (gzip && packed != gzippedPages_.end()) {
        body = packed->second;
        gzipUsed = true;
      }
      response = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_PERSISTENT);
    } else {
      std::string packed;
      if (gzip && body.size() >= 512 && compressible(reply.contentType)) packed = gzipped(body);
      if (!packed.empty() && packed.size() < body.size()) {
        reply.body = std::move(packed);
        body = reply.body;
        gzipUsed = true;
      }
      response = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    }
    bodySize = head ? 0 : body.size();
  }
  if (!response) return false;
  if (!reply.contentType.empty()) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
  if (gzipUsed) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip");
  if (reply.pageFile || reply.search || compressible(reply.contentType))
    MHD_add_response_header(response, MHD_HTTP_HEADER_VARY, "Accept-Encoding");
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-cache");
  if (reply.pageFile) {
    // The page and its files come from this service alone: no outside script, style or request.
    MHD_add_response_header(response, "Content-Security-Policy",
                            "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
                            "frame-ancestors 'none'; base-uri 'none'; form-action 'self'");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
  } else {
    // The methods are open to clients on other pages, as the public services are.
    MHD_add_response_header(response, MHD_HTTP_HEADER_ACCESS_CONTROL_ALLOW_ORIGIN, "*");
  }
  for (const auto& [name, value] : reply.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
  request.status = reply.status;
  *request.bytes += bodySize;
  const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned int>(reply.status), response);
  MHD_destroy_response(response);
  return queued == MHD_YES;
}
