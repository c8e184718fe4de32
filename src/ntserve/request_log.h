// The service's log: one line per request on standard error. Everything that came from a client
// is escaped, so no byte of a request can move the cursor, ring the bell or forge a second line.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// `text` with every byte below 32, 127 and above, and the backslash written as \xHH (\\ for the
// backslash). The result is printable ASCII.
std::string escapeForLog(std::string_view text);
// `text` with each byte that is not part of a printable UTF-8 character (a control character
// but the line feed, DEL, a C1 control, a stray byte) written as \xHH, nothing else changed:
// a printable character, a backslash included, stays itself.
std::string escapeControls(std::string_view text);

struct RequestLogEntry {
  timespec received{};      // when the request line arrived (CLOCK_REALTIME)
  std::string_view client;  // "ADDRESS:PORT"
  std::string_view method;  // as sent
  std::string_view target;  // path and query as sent
  int status = 0;           // 0: the connection ended before an answer
  uint64_t bytes = 0;       // body bytes sent (after compression)
  double milliseconds = 0;  // from the request line to the answer's end
};

// "2026-12-22T06:50:01.123Z 127.0.0.1:51234 GET /fdsnws/event/1/version 200 6 0.2ms\n"
std::string requestLogLine(const RequestLogEntry& entry);

// The time `t` as "YYYY-MM-DDTHH:MM:SS.mmmZ" (UTC), with `fraction` decimals of seconds (0-6).
std::string utcTimestamp(const timespec& t, int fraction);

// The time now as the log's lines begin with it.
std::string nowForLog();
