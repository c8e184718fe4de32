// The system's edges that every layer shares: writing and reading everything, opening a regular file for
// reading without blocking, reading a small file whole, and the system's words for an error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Writes all of `bytes` to `fd`, again after an interruption or a short write. Returns 0 when
// everything went, else the error number (EIO for a descriptor that takes nothing, which would
// otherwise keep the loop going for ever). Calls nothing but write(): safe in a signal handler.
int writeAll(int fd, const char* bytes, size_t length);
inline int writeAll(int fd, std::string_view bytes) { return writeAll(fd, bytes.data(), bytes.size()); }

// Reads `length` bytes of `fd` into `bytes`, again after an interruption or a short read.
// Returns 0 when all came, else the error number (kChangedWhileRead when the file ended first).
int readAll(int fd, char* bytes, size_t length);

// Opens `path` for reading when it is a regular file. The open does not block, so a FIFO without a
// writer is refused at once, as are directories and devices; the descriptor returned blocks as
// usual and is closed on exec. -1 when it cannot be opened, with the reason in `why` (the system's
// words: "Is a directory" for a directory, "not a regular file" for a FIFO or a device) when
// `why` is given.
int openRegularFile(const std::string& path, std::string* why = nullptr);

// The whole of the regular file at `path`, at most `limit` bytes of it. False, with the reason
// in `why` ("too large" past the limit), when it cannot be read.
bool readSmallFile(const std::string& path, size_t limit, std::string& contents, std::string& why);

// The error number of a read that found the file changed since it was opened (shorter than it
// was, or another size, modification time or identity at the end): no system error has it.
inline constexpr int kChangedWhileRead = 0x4e540001;

// The system's text for an error number ("No such file or directory"), in English whatever the
// locale; thread-safe. kChangedWhileRead is "the catalogue changed while it was read".
std::string errorText(int errorNumber);
