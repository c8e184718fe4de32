// Writing a file whole or not at all.
#pragma once

#include <string>
#include <string_view>

// Writes `bytes` to `path`. A regular file (or a path that does not exist yet) is written to a
// temporary file in the same folder, flushed to disk and renamed over `path` only when every
// write has succeeded, so `path` never holds part of the bytes; on failure the temporary file
// is removed. Anything else that exists at `path` (a device, a pipe) is written directly.
// Every write, the flush and the close are checked. False on failure, with `error` holding
// "write error: " followed by the path and the reason.
bool writeWholeFile(const std::string& path, std::string_view bytes, std::string& error);
