#include "devices/printer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct PrinterTest : ::testing::Test {
  TempDir temp{"printer_test"};
  fs::path dir = temp.root();
  fs::path lpt = dir / "LPT1";
  std::string contents() const {
    std::ifstream in(lpt, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(PrinterTest, BytesPassUnchangedAndPagesReachTheFileAtEachFormFeed) {
  PrinterDevice printer(lpt.string());
  EXPECT_TRUE(printer.write("\x85\xF8\x1B[2J"));
  EXPECT_TRUE(printer.endLine());
  EXPECT_FALSE(fs::exists(lpt));  // opened only when the first bytes go out
  EXPECT_TRUE(printer.writeChar('\x0C'));
  EXPECT_EQ(contents(), "\x85\xF8\x1B[2J\r\n\x0C");
  EXPECT_TRUE(printer.write(std::string("tail\0", 5)));
  EXPECT_EQ(contents(), "\x85\xF8\x1B[2J\r\n\x0C");
  EXPECT_TRUE(printer.flush());
  EXPECT_EQ(contents(), std::string("\x85\xF8\x1B[2J\r\n\x0Ctail\0", 14));
  EXPECT_FALSE(printer.failed());
}

TEST_F(PrinterTest, AppendsToAnEarlierPrintoutAndPassesLargeReportsAsTheyGrow) {
  { std::ofstream(lpt, std::ios::binary) << "earlier\r\n"; }
  PrinterDevice printer(lpt.string());
  const std::string line(100, 'x');
  for (int i = 0; i < 700; ++i) ASSERT_TRUE(printer.write(line));
  EXPECT_GE(fs::file_size(lpt), 9u + 64 * 1024);  // passed on without waiting for a flush
  EXPECT_TRUE(printer.end());
  EXPECT_EQ(contents(), "earlier\r\n" + std::string(70000, 'x'));
}

// The page breaks of a long printout go with the gathered bytes: nothing at each page, whole
// lines once 64 KiB have gathered, the rest at the end, every byte in order.
TEST_F(PrinterTest, PageBreaksAreGatheredAndPassedInLargeBlocks) {
  PrinterDevice printer(lpt.string());
  const std::string line = std::string(70, 'e') + "\r\n";
  std::string expected;
  for (int page = 0; page < 20; ++page) {
    for (int i = 0; i < 59; ++i) {
      ASSERT_TRUE(printer.write(line));
      expected += line;
    }
    ASSERT_TRUE(printer.pageBreak());
    expected += '\f';
    if (page == 0) {
      EXPECT_FALSE(fs::exists(lpt));  // a page alone is not passed on
    }
  }
  const std::string passed = contents();
  ASSERT_GE(passed.size(), 64u * 1024);
  EXPECT_EQ(passed, expected.substr(0, passed.size()));
  EXPECT_TRUE(passed.back() == '\n' || passed.back() == '\f');  // up to a whole line
  EXPECT_TRUE(printer.write("tail"));
  EXPECT_TRUE(printer.end());
  EXPECT_EQ(contents(), expected + "tail");
}

TEST_F(PrinterTest, UnwritableTargetsAreReportedAndStayFailedUntilCleared) {
  struct Case {
    std::string path;
    std::string error;
  };
  const std::string missing = (dir / "missing" / "LPT1").string();
  const std::string unread = (dir / "fifo").string();  // a FIFO no program has open for reading
  ASSERT_EQ(mkfifo(unread.c_str(), 0644), 0);
  const Case cases[] = {
      {unread, "Impossibile aprire la stampante " + unread + ": \x8A una pipe che nessun programma legge"},
      {"/dev/full", "Impossibile scrivere sulla stampante /dev/full: No space left on device"},
      {missing, "Impossibile aprire la stampante " + missing + ": No such file or directory"},
      {dir.string(), "Impossibile aprire la stampante " + dir.string() + ": Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    PrinterDevice printer(c.path);
    EXPECT_TRUE(printer.write("page"));  // gathered: nothing has failed yet
    EXPECT_FALSE(printer.writeChar('\x0C'));
    EXPECT_TRUE(printer.failed());
    EXPECT_EQ(printer.error(), c.error);
    EXPECT_FALSE(printer.write("more"));
    EXPECT_FALSE(printer.flush());
    printer.clearError();
    EXPECT_FALSE(printer.failed());
    EXPECT_TRUE(printer.flush());  // the failed page was dropped, not kept for later
    EXPECT_TRUE(printer.write("again"));
    EXPECT_FALSE(printer.flush());
    EXPECT_EQ(printer.error(), c.error);
  }
}

TEST_F(PrinterTest, OnADescriptorWritesThereAndLeavesItOpen) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    PrinterDevice printer = PrinterDevice::onDescriptor(fds[1]);
    EXPECT_TRUE(printer.write("report"));
    EXPECT_TRUE(printer.endLine());
  }                                     // the destructor passes what is left
  EXPECT_EQ(write(fds[1], "!", 1), 1);  // still open
  close(fds[1]);
  char buffer[32];
  const ssize_t n = read(fds[0], buffer, sizeof buffer);
  close(fds[0]);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), "report\r\n!");

  PrinterDevice full = PrinterDevice::onDescriptor(-1);
  EXPECT_TRUE(full.write("x\x0C"));  // a form feed passes nothing on a descriptor
  EXPECT_FALSE(full.flush());
  EXPECT_EQ(full.error(), "Impossibile scrivere sull'uscita standard: Bad file descriptor");
}

// A wait that runs `step` at every wait and gives way when it returns false; it records the
// printer-busy notices.
struct ScriptedWait final : PrinterWait {
  std::function<bool(int call)> step;
  int calls = 0;
  std::vector<bool> busy;
  bool waitFor(int, short, int) override { return step(++calls); }
  void printerBusy(bool b) override { busy.push_back(b); }
};

TEST_F(PrinterTest, EachPrintoutOpensTheFileByItsNameAndClosesIt) {
  PrinterDevice printer(lpt.string());
  ASSERT_TRUE(printer.begin());
  EXPECT_TRUE(fs::exists(lpt));  // made at the start, so that it can be locked
  EXPECT_TRUE(printer.write("one\r\n\f"));
  EXPECT_TRUE(printer.end());
  fs::rename(lpt, dir / "old");
  EXPECT_TRUE(printer.write("two\r\n\f"));
  EXPECT_TRUE(printer.end());
  EXPECT_EQ(contents(), "two\r\n\f");
  std::ifstream old(dir / "old", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "one\r\n\f");
  fs::remove(lpt);
  EXPECT_TRUE(printer.write("three\r\n\f"));
  EXPECT_TRUE(printer.end());
  EXPECT_EQ(contents(), "three\r\n\f");
}

TEST_F(PrinterTest, APrintoutHoldsTheLockAndWaitsWhileAnotherHoldsIt) {
  const int other = open(lpt.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  ScriptedWait wait;
  wait.step = [&](int call) {
    if (call == 3) flock(other, LOCK_UN);  // the other printout ends
    return true;
  };
  PrinterDevice printer(lpt.string(), &wait);
  ASSERT_TRUE(printer.begin());
  EXPECT_EQ(wait.calls, 3);
  EXPECT_EQ(wait.busy, (std::vector<bool>{true, false}));
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);  // held for the whole printout...
  EXPECT_TRUE(printer.write("page\r\n\f"));
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_TRUE(printer.end());
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);  // ... and freed at its end
  EXPECT_EQ(contents(), "page\r\n\f");

  // Waiting, it gives way to the user's break: nothing is printed.
  ScriptedWait breaks;
  breaks.step = [](int call) { return call < 2; };
  PrinterDevice second(lpt.string(), &breaks);
  EXPECT_FALSE(second.begin());
  EXPECT_EQ(second.lastErrorCode(), EINTR);
  EXPECT_EQ(breaks.busy, (std::vector<bool>{true, false}));
  EXPECT_FALSE(second.write("late\r\n\f"));
  close(other);
  EXPECT_EQ(contents(), "page\r\n\f");
}

TEST_F(PrinterTest, AnAbandonedPrintoutEndsOnAWholeLineAndAFormFeed) {
  struct Case {
    const char* name;
    std::vector<std::string> passed;  // each flushed in turn
    std::string gathered;             // written after, not passed
    std::string expected;
  };
  const Case cases[] = {
      {"nothing passed", {}, "head\r\n", ""},
      {"at a line's end", {"head\r\n\r\n"}, "line\r\nli", "head\r\n\r\n\f"},
      {"at a page's end", {"page\r\n\f"}, "next\r\n", "page\r\n\f"},
      {"in a line flushed in part", {"head\r\nhalf"}, "", "head\r\nhalf\r\n\f"},
      {"after the total", {"line\r\n* TOTALE EVENTI: 1 *  \f"}, "", "line\r\n* TOTALE EVENTI: 1 *  \f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(lpt);
    PrinterDevice printer(lpt.string());
    ASSERT_TRUE(printer.begin());
    for (const std::string& bytes : c.passed) ASSERT_TRUE(printer.write(bytes) && printer.flush());
    ASSERT_TRUE(printer.write(c.gathered));
    printer.abandon();
    EXPECT_EQ(contents(), c.expected);
    EXPECT_FALSE(printer.failed());
  }
}

// A printer that takes part of a page and then nothing: the write gives way to the break, and the
// line the device holds in part is completed before the form feed.
TEST_F(PrinterTest, APrinterThatTakesNothingGivesWayAndTheLineHeldInPartIsCompleted) {
  ASSERT_EQ(mkfifo(lpt.c_str(), 0644), 0);
  const int reader = open(lpt.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_GT(fcntl(reader, F_SETPIPE_SZ, 4096), 0);
  std::string got;
  const auto drain = [&] {
    char buffer[8192];
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
  };
  ScriptedWait wait;
  wait.step = [&](int call) {
    drain();  // a slow printer takes what it holds, then goes offline
    return call < 2;
  };
  std::string page;
  for (int i = 0; i < 120; ++i) page += std::string(97, static_cast<char>('a' + i % 26)) + "\r\n";
  page += '\f';
  PrinterDevice printer(lpt.string(), &wait);
  EXPECT_FALSE(printer.write(page));  // gave way
  EXPECT_EQ(printer.lastErrorCode(), EINTR);
  EXPECT_EQ(wait.calls, 2);
  printer.abandon();
  drain();
  close(reader);
  ASSERT_GE(got.size(), 2u * 4096);
  ASSERT_LT(got.size(), page.size());
  EXPECT_EQ(got.substr(got.size() - 3), "\r\n\f");
  EXPECT_EQ(got.substr(0, got.size() - 1), page.substr(0, got.size() - 1));
}

}  // namespace
