#include "devices/printer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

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

TEST_F(PrinterTest, UnwritableTargetsAreReportedAndStayFailedUntilCleared) {
  struct Case {
    std::string path;
    std::string error;
  };
  const std::string missing = (dir / "missing" / "LPT1").string();
  const Case cases[] = {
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
  }  // the destructor passes what is left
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

}  // namespace
