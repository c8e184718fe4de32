// Writing a file whole or not at all, as a stream.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "sys/block_output.h"

// A file written in blocks and given its name only when complete. A regular file (or a name that
// does not exist yet) is written to a temporary file in the same folder, flushed to disk and
// renamed over the name only when every write has succeeded, so the name never holds part of
// the bytes; on failure, or when the object goes away uncommitted, the temporary file is removed.
// An existing file's permission bits (and, where the system allows, its owner and group) pass to
// the new one. A symbolic link stays: the file it leads to is the one replaced. Anything else
// that exists at the name (a device, a pipe) is written directly, as the bytes come.
// Every write, the flush and the close are checked.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens `path`. False on failure, with `error` holding "write error: " followed by the path
  // and the reason.
  bool open(const std::string& path, std::string& error);
  // Buffers `bytes`; the first failure is kept for commit() to report.
  void write(std::string_view bytes) {
    if (out_) out_->write(bytes);
  }
  // Writes what is left, flushes to disk and gives the file its name. False on failure (of this
  // step or of an earlier write), with `error` set as for open(); nothing is left behind then.
  bool commit(std::string& error);
  // Removes the temporary file, if there is one.
  void abandon();

 private:
  bool fail(std::string& error, int code);

  std::string path_;       // the name asked for
  std::string target_;     // the file to replace: path_, or where its symbolic links lead
  std::string temporary_;  // empty when writing directly
  int fd_ = -1;
  std::unique_ptr<BlockOutput> out_;  // writes to fd_ while it is open
};

// Installs handlers so that the signals that end a program (SIGINT, SIGTERM, SIGHUP, SIGQUIT and
// the like) first remove the temporary file of the OutputFile being written, then end the program
// as the signal would have. A signal that was ignored when the program started stays ignored.
// For programs only: a test that runs the import in its own process leaves the handlers alone.
void removeTemporaryOnSignals();
