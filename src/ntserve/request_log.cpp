/*
 * Builds the log's lines and makes foreign text fit to print. Both escape functions write bytes
 * through escapeBytes(): escapeForLog() picks them one by one and leaves ASCII, while
 * escapeControls() decodes UTF-8 first and keeps printable characters. requestLogLine() joins the
 * escaped fields behind a timestamp. Nothing here keeps state between calls.
 */
#include "ntserve/request_log.h"

#include <cstdio>

#include "text/cp437.h"

namespace {

// `text` with each byte for which `escaped` holds written as \xHH.
template <typename Escaped>
std::string escapeBytes(std::string_view text, Escaped escaped) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Made unsigned first: a negative char would fail the range tests and index kHex below its
    // start. Byte 0x1B comes out as \x1b.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\' && escaped(c)) {
      out += "\\\\";
    } else if (escaped(c)) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

std::string escapeForLog(std::string_view text) {
  return escapeBytes(text, [](unsigned char c) { return c < 32 || c >= 127 || c == '\\'; });
}

std::string escapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Utf8Char u = decodeUtf8(text);
    // The range 0x80 to 0x9F holds the C1 controls: the bytes C2 85 decode to U+0085 and are
    // written \xc2\x85, while C3 A9 (U+00E9) is kept.
    const bool printable = u.length > 0 && (u.c >= 32 || u.c == '\n') && u.c != 127 && (u.c < 0x80 || u.c >= 0xA0);
    // A length of 0 is taken as one stray byte, so the loop moves on whatever the input.
    const size_t length = u.length > 0 ? u.length : 1;
    // A backslash stays: the pieces quoted into a description hold their escapes already.
    if (printable) out.append(text.substr(0, length));
    else out += escapeBytes(text.substr(0, length), [](unsigned char) { return true; });
    text.remove_prefix(length);
  }
  return out;
}

std::string utcTimestamp(const timespec& t, int fraction) {
  tm parts{};
  const time_t seconds = t.tv_sec;
  gmtime_r(&seconds, &parts);
  char text[48];
  int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                        parts.tm_hour, parts.tm_min, parts.tm_sec);
  if (fraction > 0) {
    if (fraction > 6) fraction = 6;
    long value = t.tv_nsec / 1000;
    // Digits are dropped, not rounded: 123999999 ns is 123999 us, and with three decimals 123. The
    // zero padding below keeps 5 ms as ".005".
    for (int k = 6; k > fraction; --k) value /= 10;
    n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ".%0*ld", fraction, value);
  }
  return std::string(text, static_cast<size_t>(n)) + "Z";
}

std::string requestLogLine(const RequestLogEntry& entry) {
  char figures[64];
  std::snprintf(figures, sizeof figures, " %llu %.1fms\n", static_cast<unsigned long long>(entry.bytes), entry.milliseconds);
  std::string line = utcTimestamp(entry.received, 3);
  line += ' ';
  line += escapeForLog(entry.client);
  line += ' ';
  // An empty field becomes a dash, so the line keeps its number of columns.
  line += entry.method.empty() ? "-" : escapeForLog(entry.method);
  line += ' ';
  line += entry.target.empty() ? "-" : escapeForLog(entry.target);
  line += ' ';
  line += entry.status == 0 ? "-" : std::to_string(entry.status);
  line += figures;
  return line;
}

std::string nowForLog() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return utcTimestamp(now, 3);
}
