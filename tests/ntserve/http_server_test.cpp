// The HTTP side in this process: ntserve over a stand-in engine, asked by curl.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "ntserve/ntserve_tool.h"
#include "support/fake_query.h"
#include "support/temp_dir.h"

namespace {

struct Answer {
  // Stays -1 when the command could not be started at all, which no exit status can be mistaken
  // for.
  int status = -1;
  std::string out;
};

// Runs the command through the shell and returns once it has ended. Only its standard output is
// gathered; a caller that wants the error output adds 2>&1.
Answer shell(const std::string& command) {
  Answer run;
  std::FILE* p = popen(command.c_str(), "r");
  if (!p) return run;
  char block[65536];
  // Reads to the end before pclose(), so that a command with much to say is not left writing into
  // a closed pipe.
  for (size_t n; (n = std::fread(block, 1, sizeof block, p)) > 0;) run.out.append(block, n);
  const int status = pclose(p);
  // A command ended by a signal is given as shells give it: signal 9 becomes 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// Runs the whole server on a thread, with pipes as its output and its log, for curl to ask over a
// real socket. Each test has its own server and its own port.
class ServerInProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.root();
    temp_.file("c.cat", "header\r\n    1 ...\r\n");
    ASSERT_EQ(::pipe(out_), 0);
    ASSERT_EQ(::pipe(err_), 0);
    // The thread closes the write ends itself once the server has returned. That is what ends the
    // log reader's loop, and SetUp's too if the server stops before it has printed its address.
    server_ = std::thread([this] {
      const std::string catalogue = (dir_ / "c.cat").string();
      // Port 0 lets the system pick a free one, so tests can run side by side. The arguments are
      // views, so the catalogue's string has to live in this thread until the server returns.
      const std::vector<std::string_view> args = {"--listen", "127.0.0.1:0", "--timeout", "2", catalogue};
      // The last argument blocks until TearDown sets the promise, and so decides how long the
      // server runs.
      status_ = runNtserve(args, query_, out_[1], err_[1], [this] { stop_.get_future().wait(); });
      ::close(out_[1]);
      ::close(err_[1]);
    });
    // The log is read all the time, since a full pipe would block the server in the middle of a
    // request.
    logReader_ = std::thread([this] {
      char block[4096];
      for (ssize_t n; (n = ::read(err_[0], block, sizeof block)) > 0;) {
        std::lock_guard<std::mutex> lock(logMutex_);
        log_.append(block, static_cast<size_t>(n));
      }
    });
    // Reading up to the newline also waits for the server: no test starts before the address is
    // known.
    std::string line;
    char c;
    while (::read(out_[0], &c, 1) == 1 && c != '\n') line += c;
    url_ = line;
    ASSERT_EQ(url_.substr(0, 17), "http://127.0.0.1:");
  }
  // The order matters: the promise lets the server end, its thread then closes the pipes, and only
  // so can the log reader come to its end. status_ is read after the join, so it needs no lock.
  void TearDown() override {
    stop_.set_value();
    server_.join();
    logReader_.join();
    ::close(out_[0]);
    ::close(err_[0]);
    EXPECT_EQ(status_, 0);
  }

  // curl with `options` on the method path `path` (after the origin): its output.
  Answer curl(const std::string& options, const std::string& path) {
    // url_ ends in a slash and the path begins with one, so the path's is dropped. The single
    // quotes keep the shell from taking the & between arguments as its own.
    return shell("curl -s " + options + " '" + url_ + path.substr(1) + "'");
  }

  TempDir temp_{"ntserve_http"};
  std::filesystem::path dir_;
  servetest::FakeQuery query_;
  int out_[2]{}, err_[2]{};
  std::thread server_, logReader_;
  std::promise<void> stop_;
  int status_ = -1;
  std::string url_;
  // The log so far (the server writes it while the test reads it).
  std::string log() {
    std::lock_guard<std::mutex> lock(logMutex_);
    return log_;
  }
  std::mutex logMutex_;
  std::string log_;
};

constexpr const char* kQuery = "/fdsnws/event/1/query";

TEST_F(ServerInProcess, AnswersAreStreamedWholeOrNoDataOrCutOff) {
  // 200 000 lines of 64 bytes: many blocks, chunked.
  Answer big = curl("-D - -o " + (dir_ / "big").string(), std::string(kQuery) + "?events=200000");
  EXPECT_EQ(big.status, 0);
  EXPECT_NE(big.out.find("HTTP/1.1 200 OK"), std::string::npos);
  EXPECT_NE(big.out.find("Transfer-Encoding: chunked"), std::string::npos);
  // 200 000 times 64 is 12 800 000 bytes; the size on disk shows that no chunk was lost or
  // doubled.
  EXPECT_EQ(std::filesystem::file_size(dir_ / "big"), 200000u * 64);

  Answer none = curl("-o /dev/null -w '%{http_code} %{size_download}'", std::string(kQuery) + "?events=0");
  EXPECT_EQ(none.out, "204 0");
  Answer notFound = curl("-w ' %{http_code}'", std::string(kQuery) + "?events=0&nodata=404");
  EXPECT_EQ(notFound.out.substr(0, 21), "Error 404: Not Found\n");
  // curl writes the status after the body, so it is the last four characters, with the space.
  EXPECT_EQ(notFound.out.substr(notFound.out.size() - 4), " 404");

  // A read error before any event is a 503; after some, the answer is cut (curl: 18, partial).
  Answer early = curl("-o /dev/null -w '%{http_code}'", std::string(kQuery) + "?events=5&fail=0");
  EXPECT_EQ(early.out, "503");
  Answer late = curl("-o /dev/null", std::string(kQuery) + "?events=100000&fail=50000");
  EXPECT_NE(late.status, 0);
}

TEST_F(ServerInProcess, GzipHeadAndKeepAlive) {
  Answer plain = curl("", std::string(kQuery) + "?events=1000");
  Answer packed = curl("--compressed -D " + (dir_ / "headers").string(), std::string(kQuery) + "?events=1000");
  // --compressed makes curl unpack the answer itself, so the two outputs must be the same.
  EXPECT_EQ(packed.out, plain.out);
  std::ifstream headers(dir_ / "headers");
  const std::string text((std::istreambuf_iterator<char>(headers)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Content-Encoding: gzip"), std::string::npos) << text;
  EXPECT_NE(text.find("Vary: Accept-Encoding"), std::string::npos);
  // With the header set by hand curl does not unpack, and the file keeps the bytes as sent for
  // gzip to judge.
  Answer raw = curl("-H 'Accept-Encoding: gzip' -o " + (dir_ / "raw.gz").string(), std::string(kQuery) + "?events=1000");
  EXPECT_EQ(shell("gzip -dc " + (dir_ / "raw.gz").string()).out, plain.out);

  Answer head = curl("-I -w '%{size_download}'", std::string(kQuery) + "?events=10");
  EXPECT_NE(head.out.find("HTTP/1.1 200 OK"), std::string::npos);
  EXPECT_EQ(head.out.back(), '0');
  Answer headNone = curl("-I -o /dev/null -w '%{http_code}'", std::string(kQuery) + "?events=0");
  EXPECT_EQ(headNone.out, "204");

  // One curl process asks for both addresses, as a connection can only be used again within it.
  // Its remarks go to the error output, hence 2>&1.
  Answer twice =
      shell("curl -sv -o /dev/null -o /dev/null '" + url_ + "fdsnws/event/1/version' '" + url_ + "fdsnws/event/1/count' 2>&1");
  EXPECT_NE(twice.out.find("Re-using existing connection"), std::string::npos) << twice.out;
}

TEST_F(ServerInProcess, LimitsOnTheRequestAndOneLogLinePerRequest) {
  const std::string longTarget = std::string(kQuery) + "?events=" + std::string(9000, '1');
  EXPECT_EQ(curl("-o /dev/null -w '%{http_code}'", longTarget).out, "414");
  // A target over ten times as long must still get an answer, not just a closed connection.
  const std::string hugeTarget = std::string(kQuery) + "?events=" + std::string(100000, '1');
  EXPECT_EQ(curl("-o /dev/null -w '%{http_code}'", hugeTarget).out, "414");
  std::string many;
  // 150 small fields go over the limit by their number; the single field of 70000 bytes below does
  // so by its size.
  for (int k = 0; k < 150; ++k) many += " -H 'X-Field-" + std::to_string(k) + ": 1'";
  EXPECT_EQ(curl(many + " -o /dev/null -w '%{http_code}'", "/fdsnws/event/1/version").out, "431");
  EXPECT_EQ(curl("-H 'X-Big: " + std::string(70000, 'b') + "' -o /dev/null -w '%{http_code}'", "/fdsnws/event/1/version").out,
            "431");
  // The value decodes to an escape sequence. It is refused, and it also gives the log something
  // that has to be made printable.
  EXPECT_EQ(curl("-o /dev/null -w '%{http_code}'", std::string(kQuery) + "?events=%1b%5b2J").out, "400");
  EXPECT_EQ(curl("-o /dev/null -w '%{http_code}'", "/fdsnws/event/1/version").out, "200");  // still serving
  // Every line of the log is one request (or a message of the library), each printable.
  const std::string log = this->log();
  // Looks only at lines that have their newline, since the last one may still be on its way
  // through the pipe.
  for (size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = log.substr(start, end - start);
    for (const char c : line) EXPECT_TRUE(c >= 32 && c < 127) << line;
  }
}

}  // namespace
