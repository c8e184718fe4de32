// Catalogues no one should give the program, each with the outcome the user gets: real files in a
// temporary folder, through the start-up survey and a search for every event (printed, so that
// the total is in the printout), or through the scan while the file changes under it.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/program_state.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "catalogue/catalogue_file.h"
#include "sys/files.h"
#include "catalogue/record.h"
#include "query/criteria.h"
#include "query/scan.h"
#include "app/search.h"
#include "support/session.h"
#include "support/temp_dir.h"
#include "support/scripted_keys.h"

namespace {

using testsupport::eventLine;
using testsupport::SnapshotDisplay;

std::string event(int year, const std::string& area = "MESSINA") { return eventLine({{11, std::to_string(year)}, {32, area}}); }

class HostileCatalogue : public ::testing::Test {
 protected:
  void TearDown() override {
    std::error_code ignored;
    // Tests take the permissions away; the folder's removal needs them back.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
  }

  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  TempDir temp_{"ntquery-hostile"};
  std::string dir_ = temp_.root();
};

// What the user gets from a catalogue: whether the program starts, what the survey found, and
// the events a search for every event of the interval prints.
struct Outcome {
  bool opened = false;
  ProgramState state;
  int64_t events = -1;
  std::string printed;
};

Outcome searchEverything(const std::string& path, const std::string& dir) {
  Outcome o;
  o.state.cataloguePath = path;
  o.opened = surveyInto(o.state);
  if (!o.opened) return o;
  ScriptedKeys keys("S");  // printed: no page waits
  SnapshotDisplay display;
  Console console(keys, &display);
  {
    PrinterDevice printer(dir + "/LPT1");
    ProgramState state = o.state;
    state.selectedParameter = 3;
    state.value1 = "-32768";
    state.value2 = "32767";
    runSearch(state, console, printer);
    o.events = state.eventCount;
    EXPECT_TRUE(printer.end());
  }
  std::ifstream in(dir + "/LPT1", std::ios::binary);
  o.printed.assign(std::istreambuf_iterator<char>(in), {});
  std::remove((dir + "/LPT1").c_str());
  return o;
}

// Runs `check` in a child process and gives its exit status, or -1 when it has not ended within
// `seconds` (the child is then killed): a catalogue that makes the program hang fails here.
int inChild(const std::function<int()>& check, int seconds = 10) {
  const pid_t pid = fork();
  if (pid == 0) _exit(check());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int surveyExit(const std::string& path) {
  ProgramState state;
  state.cataloguePath = path;
  return surveyInto(state) ? 1 : 0;
}

}  // namespace

TEST_F(HostileCatalogue, OddFilesStartAndSearchWithAClearOutcome) {
  const std::string crlf = "\r\n";
  std::string utf8Names = "Intestazione" + crlf;
  for (int year : {1005, 1349}) utf8Names += event(year, "CITT\xC3\x80 D\xC3\x8C MARE") + crlf;
  const struct Case {
    const char* name;
    std::string bytes;
    LineMode mode;
    int64_t header;  // lines up to and including the first event
    std::string yearFromText;
    std::string yearToText;
    int64_t events;  // events of the interval the search prints
  } cases[] = {
      // The program starts with the interval "0-" and every search finds nothing.
      {"empty file", "", LineMode::Normal, 1, "0", "", 0},
      {"nul bytes only", std::string(70000, '\0'), LineMode::Normal, 1, "0", std::string(4, '\0'), 0},
      {"no final line end", "Intestazione" + crlf + event(1005) + crlf + event(1783), LineMode::Normal, 2, "1005", "1783", 2},
      // Every line end ends a line, in any mix; the first one decides the mode reported.
      {"mixed, crlf first", event(1005) + crlf + event(1100) + "\n" + event(1200) + "\r" + event(1300) + crlf, LineMode::Normal,
       1, "1005", "1300", 4},
      {"mixed, lf first", event(1005) + "\n" + event(1100) + crlf + event(1200) + "\r" + event(1300) + "\n", LineMode::LfOnly, 1,
       "1005", "1300", 4},
      // A CR LF catalogue with lines added by a tool that ends them with LF alone.
      {"lf lines appended to crlf", event(1005) + crlf + event(1100) + crlf + event(1200) + "\n" + event(1300) + "\n",
       LineMode::Normal, 1, "1005", "1300", 4},
      // The interval ends at the last event, whatever follows it.
      {"a footer after the last event", event(1005) + crlf + event(2020) + crlf + "Fine del catalogo" + crlf, LineMode::Normal, 1,
       "1005", "2020", 2},
      {"a line of blanks after the last event", event(1005) + crlf + event(2020) + crlf + std::string(134, ' ') + crlf,
       LineMode::Normal, 1, "1005", "2020", 2},
      {"a fragment after the last event", event(1005) + crlf + event(2020) + crlf + event(1990).substr(40), LineMode::Normal, 1,
       "1005", "2020", 2},
      {"ctrl-z at the end", event(1005) + crlf + event(1783) + crlf + "\x1A", LineMode::Normal, 1, "1005", "1783", 2},
      // Nothing after a Ctrl-Z is read: the catalogue ends there.
      {"ctrl-z in the middle", event(1005) + crlf + event(1783) + crlf + "\x1A" + event(1908) + crlf, LineMode::Normal, 1, "1005",
       "1783", 2},
      {"ctrl-z inside an event", event(1005) + crlf + event(1783).substr(0, 40) + "\x1A" + event(1908).substr(40),
       LineMode::Normal, 1, "1005", "1783", 2},
      // Valid UTF-8 up to a cut last character: that line is code page 437, the others UTF-8;
      // every event is still found.
      {"utf-8 cut at the end", utf8Names + event(1908).substr(0, 31) + "CITT\xC3", LineMode::Normal, 2, "1005", "1908", 3},
      {"utf-8 whole", utf8Names, LineMode::Normal, 2, "1005", "1349", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = searchEverything(write("hostile.cat", c.bytes), dir_);
    ASSERT_TRUE(o.opened);
    EXPECT_EQ(o.state.lineMode, c.mode);
    EXPECT_EQ(o.state.headerLineCount, c.header);
    EXPECT_EQ(o.state.yearFromText, c.yearFromText);
    EXPECT_EQ(o.state.yearToText, c.yearToText);
    EXPECT_EQ(o.events, c.events);
    EXPECT_NE(o.printed.find("* TOTALE EVENTI: " + std::to_string(c.events) + " *  \f"), std::string::npos);
  }
}

// A name cut in its last UTF-8 character is printed as its bytes stand; the lines before it
// are still read as UTF-8.
TEST_F(HostileCatalogue, ANameCutAtTheEndIsShownAsItsBytes) {
  const std::string bytes = event(1005, "CITT\xC3\xA0") + "\r\n" + event(1908).substr(0, 31) + "CITT\xC3";
  const Outcome o = searchEverything(write("cut.cat", bytes), dir_);
  ASSERT_TRUE(o.opened);
  const size_t first = o.printed.find("CITT\x85");  // the code page 437 a-grave
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(o.printed.find("CITT\xC3", first + 5), std::string::npos);
}

// Two GiB of NUL bytes without a line end (a sparse file: no disk is used): one line, cut at
// 255 characters, not an event. The survey and the search each read the whole file through the
// same fixed buffer: memory does not grow with the file.
TEST_F(HostileCatalogue, TwoGibibytesWithoutALineEndInFewMegabytes) {
  const std::string path = dir_ + "/huge.cat";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t{2} << 30), 0);
  close(fd);

  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  const Outcome o = searchEverything(path, dir_);
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage after{};
  getrusage(RUSAGE_SELF, &after);

  ASSERT_TRUE(o.opened);
  EXPECT_EQ(o.state.lineMode, LineMode::Normal);
  EXPECT_EQ(o.state.headerLineCount, 1);
  EXPECT_EQ(o.state.yearFromText, "0");
  EXPECT_EQ(o.state.yearToText, std::string(4, '\0'));
  EXPECT_EQ(o.events, 0);
  const long grownKiB = after.ru_maxrss - before.ru_maxrss;
  EXPECT_LT(grownKiB, 8 * 1024) << "the peak resident memory grew by " << grownKiB << " KiB";
  std::printf("2 GiB without a line end: survey and search in %.1f s, peak memory grew by %ld KiB\n", seconds, grownKiB);
}

// What cannot be a catalogue: "Catalogo non trovato", at once. A FIFO or a device would block
// or never end if it were read; each check runs in a child that is killed if it hangs.
TEST_F(HostileCatalogue, AnythingButARegularFileCannotBeOpened) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string toZero = dir_ + "/zero.cat";
  ASSERT_EQ(symlink("/dev/zero", toZero.c_str()), 0);
  const std::string dangling = dir_ + "/dangling.cat";
  ASSERT_EQ(symlink((dir_ + "/nowhere").c_str(), dangling.c_str()), 0);
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"missing file", dir_ + "/missing.cat"},
      {"directory", dir_},
      {"fifo without a writer", fifo},
      {"/dev/null", "/dev/null"},
      {"/dev/zero", "/dev/zero"},
      {"/dev/urandom", "/dev/urandom"},
      {"link to /dev/zero", toZero},
      {"dangling link", dangling},
      {"empty path", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inChild([&] { return surveyExit(c.path); }), 0);
    CatalogueFile file;
    EXPECT_FALSE(file.open(c.path));
  }

  // A FIFO with a writer holding it open is no better.
  const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(inChild([&] { return surveyExit(fifo); }), 0);
  close(writer);
}

// A file without read permission. As root every file can be read, so the check runs as the
// unprivileged user "nobody"; without one it is skipped.
TEST_F(HostileCatalogue, AFileThatMayNotBeReadCannotBeOpened) {
  const std::string path = write("locked.cat", event(1005) + "\r\n");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  if (geteuid() != 0) {
    EXPECT_EQ(surveyExit(path), 0);
    return;
  }
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "running as root and there is no user \"nobody\" to check as";
  ASSERT_EQ(chmod(dir_.c_str(), 0711), 0);  // the folder may be passed through, not listed
  // Beside it, a file "nobody" may read: the folder itself is no obstacle.
  const std::string readable = write("open.cat", event(1005) + "\r\n");
  ASSERT_EQ(chmod(readable.c_str(), 0644), 0);
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  const int status = inChild([&] {
    if (setgid(gid) != 0 || setuid(uid) != 0) return 9;
    return surveyExit(readable) * 2 + surveyExit(path);
  });
  if (status == 9) GTEST_SKIP() << "cannot become \"nobody\" here";
  EXPECT_EQ(status, 2) << "1 when the locked file opened, 0 when neither did";
}

// The reader uses read(), never a mapping of the file: when the file shrinks under a search, the
// search ends with a read error "the catalogue changed while it was read" where the bytes end,
// never with the end of a file (a mapped file would die with SIGBUS on the pages past it). A
// file replaced or removed is read on to its end: the open file stays the one being read.
TEST_F(HostileCatalogue, AFileChangedWhileASearchReadsIt) {
  constexpr int kEvents = 20000;  // about 2.7 MB: many buffers
  std::string bytes;
  for (int i = 0; i < kEvents; ++i) bytes += event(1000 + i % 1000) + "\r\n";
  const size_t lineSize = bytes.size() / kEvents;

  struct Change {
    const char* name;
    std::function<void(const std::string&)> apply;
    int64_t events;  // at most these
    int error = 0;
  } changes[] = {
      {"truncated to half", [&](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), off_t(lineSize * kEvents / 2)), 0); },
       kEvents / 2, kChangedWhileRead},
      {"replaced by another file",
       [&](const std::string& p) {
         const std::string other = write("other.cat", event(1500) + "\r\n");
         ASSERT_EQ(rename(other.c_str(), p.c_str()), 0);
       },
       kEvents},
      {"removed", [&](const std::string& p) { ASSERT_EQ(unlink(p.c_str()), 0); }, kEvents},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    const std::string path = write("changing.cat", bytes);
    ProgramState state;
    state.cataloguePath = path;
    ASSERT_TRUE(surveyInto(state));

    // Changes the file on the first event found, then counts.
    struct ChangingSink : MatchSink {
      std::function<void()> change;
      int64_t seen = 0;
      bool match(std::string_view line) override {
        if (seen++ == 0) change();
        EXPECT_EQ(line.size(), 134u);
        return true;
      }
    } sink;
    sink.change = [&] { change.apply(path); };
    CatalogueFile file;
    ASSERT_TRUE(file.open(path));
    file.skipHeader(state.headerLineCount);
    const SearchCriteria all = buildCriteria(3, "-32768", "32767");
    const int64_t found = scanCatalogue(file, all, state.yearFrom, state.yearTo, sink);
    EXPECT_EQ(file.confirmUnchanged(), change.error);
    if (change.error == 0) EXPECT_EQ(found, change.events);
    else EXPECT_LE(found, change.events);
  }
}
