// ntserve's command line: where to listen, the limits on clients and the catalogue path.
// Parsing is pure: it reads the arguments and nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/command_line.h"

struct ServeOptions {
  std::string address = "127.0.0.1";  // a numeric IPv4 or IPv6 address, no brackets
  bool ipv6 = false;
  uint16_t port = 8080;           // 0: a free port chosen by the system
  int timeoutSeconds = 10;        // idle connections, and the time to send a whole request
  int maxConnections = 64;        // open at once; one more is closed at once
  int maxClientConnections = 16;  // open at once from one client address
  int sortMemoryMiB = 256;        // kept by all searches at once to order their events
  std::string cataloguePath = "NT4_1_1.CAT";
};

struct ParsedServeCommandLine {
  using Action = CommandAction;
  Action action = Action::UsageError;
  ServeOptions options;
  std::string error;  // for UsageError: the reason, one line without the program's name
};

// `args` are the arguments after the program's name. --help and --version answer at once,
// whatever follows them; "--" ends the options.
ParsedServeCommandLine parseServeCommandLine(const std::vector<std::string_view>& args);

// True for an address of this machine only (127.0.0.0/8, ::1).
bool isLoopback(const ServeOptions& options);

// "http://ADDRESS:PORT" with IPv6 addresses in brackets.
std::string serviceOrigin(const ServeOptions& options, uint16_t port);

// The --help text.
std::string serveUsageText();
