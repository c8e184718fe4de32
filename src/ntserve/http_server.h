// The HTTP side of ntserve, over libmicrohttpd: one thread per connection (at most
// maxConnections of them, maxClientConnections from one address), each request answered by
// FdsnService, searches run on the pool made at start and streamed through a ResponseStream
// (small answers whole, with their length, and kept while the catalogue is unchanged). Limits:
// the request target (8 KiB, else 414), the header fields (100 fields or 16 KiB, else 431; past
// the library's memory for a connection it answers 414 or 431 itself, or closes), a body (400 and
// the connection closed), idle connections, requests that do not arrive whole within the
// timeout, and answers that the client takes too slowly for a whole block to go within it
// (closed). Every request is logged on one line when its answer ends, or when its connection
// ends before.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "ntserve/answer_cache.h"
#include "ntserve/fdsn_service.h"
#include "ntserve/search_pool.h"
#include "ntserve/service_options.h"

struct MHD_Daemon;
struct MHD_Connection;

// True when an Accept-Encoding header value takes gzip (gzip, x-gzip or *, without q=0).
bool acceptsGzip(std::string_view acceptEncoding);

class HttpServer {
 public:
  static constexpr size_t kMaxTarget = 8 * 1024;
  static constexpr size_t kMaxHeaderBytes = 16 * 1024;
  static constexpr size_t kMaxHeaderFields = 100;
  // The library's memory for one connection: the request's head and every parameter and header
  // field it parses out of it (about 56 bytes each, up to one per two bytes of the target), so
  // that a request within the limits above is always read whole and answered by them.
  static constexpr size_t kConnectionMemory = 512 * 1024;

  // `log` receives whole lines (the request log, the library's messages).
  HttpServer(const FdsnService& service, ServeOptions options, std::function<void(std::string_view)> log);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and starts serving. False with `error` set when the address cannot be listened on.
  bool start(std::string& error);
  // The port bound (the one chosen when the options asked for 0).
  uint16_t port() const { return port_; }
  // Stops taking connections, lets the requests in flight end (for at most `graceSeconds`),
  // then closes every connection.
  void stop(int graceSeconds);

  struct Connection;
  struct Request;

 private:
  friend struct Callbacks;
  void watchdog();
  // Answers one request whose header has arrived; false when no answer could be queued.
  bool answer(MHD_Connection* connection, Request& request, std::string_view path);
  bool answerThrowing(MHD_Connection* connection, Request& request, std::string_view path);
  // Marks the request answered and answers it.
  bool begin(MHD_Connection* connection, Request& request, const char* method, const char* url);
  // Why the request cannot be taken as it stands (too long, a body), set in `request` too; empty
  // when it can.
  std::string refusal(MHD_Connection* connection, Request& request, std::string_view method);
  // Logs the request's line and frees it: the connection waits for its next one.
  void logRequest(Connection& connection, Request& request, MHD_Connection* library);
  // A message of the library: written with its time, and a message repeated within a second
  // only counted, the count written once a second.
  void libraryMessage(std::string_view message);
  void flushLibraryMessages();

  const FdsnService& service_;
  ServeOptions options_;
  std::function<void(std::string_view)> log_;
  std::string origin_;
  uint16_t port_ = 0;
  MHD_Daemon* daemon_ = nullptr;
  std::unique_ptr<SearchPool> searches_;  // made at start, one thread a connection
  AnswerCache answers_;
  std::map<std::string_view, std::string> gzippedPages_;  // page files worth compressing

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<Connection*, int> connections_;  // open connections, with their sockets
  int requestsInFlight_ = 0;
  bool stopping_ = false;
  std::thread watchdog_;

  struct RepeatedMessage {
    bool writtenThisSecond = false;
    uint64_t repeats = 0;  // since it was last written
  };
  std::mutex messagesMutex_;
  std::map<std::string, RepeatedMessage> messages_;
};
