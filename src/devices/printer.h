// The printer: raw code page 437 bytes appended to a file (by default "LPT1" in the current
// directory). Each printout opens the file by its name (made when missing), takes an exclusive
// lock on it for the whole printout, and closes it at its end, so a file removed or renamed
// between printouts is never written again and two programs printing at once never mix their
// pages. A failure to open or to write is kept and reported to the caller; nothing is lost
// silently.
//
// Bytes are gathered and passed to the device at every form feed written (the end of a page),
// whenever 64 KiB have gathered (up to the last whole line), on flush() and at the end: a write's
// failure may therefore show at one of those calls rather than at the write itself. A long
// printout breaks its pages with pageBreak(), which gathers its form feed like any byte, so the
// pages go out some 64 KiB at a time rather than in one write each. The device is never
// waited for blindly: when it takes no more bytes (a printer offline, a pipe nobody reads) or
// another program holds the lock, the printout waits through a PrinterWait, which gives way to
// the user's break. A printout that is interrupted ends on the device with a whole line and a
// form feed, so the next one starts on a fresh page.
//
// On a descriptor (standard output: a pipe or a file, not a printer) there is no lock, form
// feeds pass nothing, the bytes go in blocks of 64 KiB and writes wait as the descriptor does.
#pragma once

#include <string>
#include <string_view>

// What a printout waits on.
class PrinterWait {
 public:
  virtual ~PrinterWait() = default;
  // Waits until `fd` is ready for `events` (as poll() takes them; fd -1 waits for nothing), or
  // `timeoutMs` passed (-1: no limit), or something else needs the program. False when the
  // printout must give way at once (the user pressed Ctrl-C).
  virtual bool waitFor(int fd, short events, int timeoutMs) = 0;
  // Another program holds the printer: true while this printout waits for it, false once it
  // has it or gave up.
  virtual void printerBusy(bool busy) = 0;
};

class PrinterDevice {
 public:
  explicit PrinterDevice(std::string path = "LPT1", PrinterWait* wait = nullptr);
  // Uses an open descriptor (standard output for the command-line tools); not closed here.
  static PrinterDevice onDescriptor(int fd);
  ~PrinterDevice();  // ends a printout begun, as end() does, without telling
  PrinterDevice(const PrinterDevice&) = delete;
  PrinterDevice& operator=(const PrinterDevice&) = delete;
  PrinterDevice(PrinterDevice&&) noexcept;

  // Starts a printout: opens the file and takes its lock, waiting (printerBusy) while another
  // program holds it. A device that cannot be locked is written without the lock. The first
  // write does it too. False on failure, with the reason in error().
  bool begin();
  // Each returns false once the device has failed; the reason is then in error().
  bool write(std::string_view text);
  bool writeChar(char c);
  bool endLine();  // CR LF
  // A form feed that is gathered with the rest: passed on with the next 64 KiB, at flush() or at
  // the end, not at once as writeChar('\f') passes it.
  bool pageBreak();
  // Passes everything written so far to the device.
  bool flush();
  // Ends the printout: passes what is gathered and closes the file, which frees the lock; true
  // when all went well.
  bool end();
  // Ends a printout that was interrupted: what is gathered is dropped, a line the device holds
  // only in part is completed, and a form feed follows when any of this printout reached the
  // device. Waits for the device at most a moment; never fails.
  void abandon();
  // The same for a printout in progress anywhere in the program, from a signal handler: only
  // async-signal-safe calls. Then the program is expected to end.
  static void abandonNow();

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }  // in Italian, with the system's reason
  void clearError();                                   // the next report tries again
  // The system's error code of the latest failure (EPIPE, ENOSPC...), 0 before any; EINTR when
  // the printout gave way to the user's break. Kept by clearError(), so that a caller can still
  // tell why the last report stopped.
  int lastErrorCode() const { return lastErrorCode_; }

 private:
  bool pass(bool whole);  // the gathered bytes to the device (with `whole`, all)
  bool writeOut(std::string_view bytes);
  // Keeps the reason (the system's words for `error`, or `reason`), drops what was gathered, closes.
  void fail(bool opening, int error, std::string_view reason = {});
  void closeFile();
  std::string path_;
  PrinterWait* wait_ = nullptr;
  int fd_ = -1;
  bool ownsFd_ = true;
  std::string buffer_;
  std::string error_;
  int lastErrorCode_ = 0;
  bool gaveWay_ = false;  // a write gave way to the user's break; the file is still open
};
