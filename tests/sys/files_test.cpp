/*
 * Runs the file helpers against real files, pipes and devices, and compares the errors they report
 * with the system's own codes and wording. The tests share no state: each makes its own folder or
 * descriptors.
 */
#include "sys/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace {

TEST(Files, OpenRegularFileRefusesWhatIsNotOneAndSaysWhy) {
  TempDir dir("files_test");
  const std::string regular = dir.file("a.cat", "bytes");
  const std::string fifo = dir.path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // no writer: an open that blocked would hang here
  // dir.path("") names the folder itself, while a plain empty path is passed on as it stands, so
  // the two end in different errors.
  struct Case {
    std::string path;
    bool opens;
    std::string why;
  } cases[] = {
      {regular, true, ""},
      {dir.path("missing"), false, "No such file or directory"},
      {dir.path(""), false, "Is a directory"},
      {fifo, false, "not a regular file"},
      {"/dev/null", false, "not a regular file"},
      {"", false, "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string why;
    const int fd = openRegularFile(c.path, &why);
    EXPECT_EQ(fd >= 0, c.opens);
    if (fd >= 0) {
      EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);  // reads block as usual
      // Close-on-exec keeps a program started later from inheriting the descriptor.
      EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
      close(fd);
    } else {
      // Compared only after a refusal, so the empty text of the first case is never checked.
      EXPECT_EQ(why, c.why);
    }
  }
}

TEST(Files, WriteAllReportsTheErrorOfADescriptorThatTakesNothing) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Nobody reads until writeAll returns, so a text larger than the buffer would block the test.
  const std::string bytes(3000, 'x');  // fits a pipe's buffer
  EXPECT_EQ(writeAll(fds[1], bytes), 0);
  // Larger than the 3000 bytes sent, so surplus bytes would show in the count.
  char back[4000];
  EXPECT_EQ(read(fds[0], back, sizeof back), 3000);
  close(fds[0]);
  close(fds[1]);
  // Every write to this device fails with ENOSPC; a system without it skips the check.
  const int full = open("/dev/full", O_WRONLY);
  if (full >= 0) {
    EXPECT_EQ(writeAll(full, bytes), ENOSPC);
    close(full);
  }
  EXPECT_EQ(writeAll(-1, bytes), EBADF);
  EXPECT_EQ(writeAll(-1, ""), 0);  // nothing to write, nothing tried
}

TEST(Files, ReadSmallFileKeepsItsLimit) {
  TempDir dir("files_test");
  const std::string path = dir.file("small", std::string(100, 'y'));
  std::string contents, why;
  ASSERT_TRUE(readSmallFile(path, 100, contents, why));
  EXPECT_EQ(contents, std::string(100, 'y'));
  // The limit is inclusive: 100 bytes pass at 100 and fail at 99.
  EXPECT_FALSE(readSmallFile(path, 99, contents, why));
  EXPECT_EQ(why, "too large");
  EXPECT_FALSE(readSmallFile(dir.path("missing"), 100, contents, why));
  EXPECT_EQ(why, "No such file or directory");
  EXPECT_EQ(errorText(ENOENT), "No such file or directory");
}

}  // namespace
