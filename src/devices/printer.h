// The printer: raw code page 437 bytes appended to a file (by default "LPT1" in the current
// directory), opened when the first report is printed and kept open. A failure to open or to
// write is kept and reported to the caller; nothing is lost silently.
// Bytes are gathered and passed to the device at every form feed (the end of a page), whenever
// 64 KiB have gathered, on flush() and on close(): a write's failure may therefore show at one
// of those calls rather than at the write itself. On a descriptor (standard output: a pipe or a
// file, not a printer) form feeds pass nothing: the bytes go in blocks of 64 KiB.
#pragma once

#include <string>
#include <string_view>

class PrinterDevice {
 public:
  explicit PrinterDevice(std::string path = "LPT1");
  // Uses an open descriptor (standard output for the command-line tools); not closed here.
  static PrinterDevice onDescriptor(int fd);
  ~PrinterDevice();
  PrinterDevice(const PrinterDevice&) = delete;
  PrinterDevice& operator=(const PrinterDevice&) = delete;
  PrinterDevice(PrinterDevice&&) noexcept;

  // Each returns false once the device has failed; the reason is then in error().
  bool write(std::string_view text);
  bool writeChar(char c);
  bool endLine();  // CR LF
  // Passes everything written so far to the device.
  bool flush();
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }  // in Italian, with the system's reason
  void clearError();                                    // the next report tries again
  // The system's error code of the latest failure (EPIPE, ENOSPC...), 0 before any. Kept by
  // clearError(), so that a caller can still tell why the last report stopped.
  int lastErrorCode() const { return lastErrorCode_; }
  // Passes what is gathered and closes the file (not a descriptor given); true when all went
  // well. The destructor does it too, without telling.
  bool close();

 private:
  bool open();
  bool pass();                          // the gathered bytes to the device
  void fail(bool opening, int error);  // keeps the reason, drops what was gathered
  std::string path_;
  int fd_ = -1;
  bool ownsFd_ = true;
  std::string buffer_;
  std::string error_;
  int lastErrorCode_ = 0;
};
