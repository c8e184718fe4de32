// ntsearch's block statistics cache: random searches give the same bytes with the cache and
// with --no-index, also after the catalogue is appended to, cut, rewritten in place at the same
// size with its modification time put back, and replaced by a rename; a damaged cache or one of
// another version is passed over; a folder that cannot be written costs nothing but a --verbose
// line; and a catalogue changed too shortly before the cache was written is not trusted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ntsearch/index_cache.h"
#include "ntsearch_run.h"
#include "support/random_searches.h"
#include "support/temp_dir.h"

namespace {

// XDG_CACHE_HOME for one test, put back after it.
class CacheHome {
 public:
  explicit CacheHome(const std::string& path) {
    if (const char* old = std::getenv("XDG_CACHE_HOME")) old_ = old;
    ::setenv("XDG_CACHE_HOME", path.c_str(), 1);
  }
  ~CacheHome() {
    if (old_) ::setenv("XDG_CACHE_HOME", old_->c_str(), 1);
    else ::unsetenv("XDG_CACHE_HOME");
  }

 private:
  std::optional<std::string> old_;
};

// Past the rule for a catalogue changed just before its cache was written.
void letTheClockMove() { std::this_thread::sleep_for(std::chrono::milliseconds(80)); }

batchtest::ToolRun ntsearch(std::vector<std::string> args, const std::string& path) {
  args.push_back(path);
  return batchtest::runTool(args);
}

std::string verboseLine(const std::string& path) { return ntsearch({"--verbose", "--all", "--format", "count"}, path).errors; }

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// 1.4 MB: six blocks.
constexpr int kEvents = 10000;

}  // namespace

TEST(IndexCache, RandomSearchesAgreeWithoutTheCacheThroughEveryChangeOfTheFile) {
  TempDir dir("ntquery-cache");
  const CacheHome home(dir.path("cache"));
  const std::string path = dir.file("c.cat", testsupport::randomCatalogue(kEvents, 21));
  letTheClockMove();
  testsupport::TestRandom next(5);
  const auto agree = [&](const char* state, const char* firstSays) {
    SCOPED_TRACE(state);
    // The first search makes the cache; from then on it is used.
    const std::string first = verboseLine(path);
    EXPECT_NE(first.find(firstSays), std::string::npos) << first;
    EXPECT_NE(first.find("written to"), std::string::npos) << first;
    EXPECT_NE(verboseLine(path).find("block statistics from"), std::string::npos);
    for (int i = 0; i < 300; ++i) {
      std::vector<std::string> args = testsupport::randomSearch(next);
      const batchtest::ToolRun plain = ntsearch(
          [&] {
            auto a = args;
            a.push_back("--no-index");
            return a;
          }(),
          path);
      if (plain.status == 2) continue;  // bounds reversed
      const batchtest::ToolRun cached = ntsearch(args, path);
      ASSERT_EQ(cached.status, plain.status);
      ASSERT_EQ(cached.out, plain.out);
    }
  };
  agree("as written", "no cache");

  { std::ofstream(path, std::ios::binary | std::ios::app) << testsupport::randomCatalogue(500, 22).substr(21); }
  letTheClockMove();
  agree("appended to", "changed since");

  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 40000);
  letTheClockMove();
  agree("cut", "changed since");

  // The same size, other events, the modification time put back (touch -r): the change time
  // tells.
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  std::string other = testsupport::randomCatalogue(kEvents + 500, 23, "CALABRIA");
  other.resize(static_cast<size_t>(before.st_size));
  {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.write(other.data(), static_cast<std::streamsize>(other.size()));
  }
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  letTheClockMove();
  agree("rewritten in place", "changed since");
  EXPECT_NE(ntsearch({"--area", "CALABRIA", "--format", "count"}, path).out, "0\n");

  const std::string next_ = dir.file("next.cat", testsupport::randomCatalogue(kEvents, 24));
  std::filesystem::rename(next_, path);
  letTheClockMove();
  agree("replaced by a rename", "changed since");
}

TEST(IndexCache, ADamagedCacheOrOneOfAnotherVersionIsMadeAgain) {
  TempDir dir("ntquery-cache");
  const CacheHome home(dir.path("cache"));
  const std::string path = dir.file("c.cat", testsupport::randomCatalogue(kEvents, 31));
  letTheClockMove();
  const FileIndexStore store(defaultIndexFolder(), path, [](const std::string&) {});
  const std::string right = ntsearch({"--minintensity", "8", "--format", "text", "--no-index"}, path).out;
  ntsearch({"--all", "--format", "count"}, path);
  const std::string made = contents(store.path());
  ASSERT_GT(made.size(), 1000u);
  const struct {
    const char* what;
    size_t at;  // the byte changed
  } damages[] = {{"a byte of the statistics", made.size() / 2}, {"the version", 8}, {"the checksum", made.size() - 1}};
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::string bad = made;
    bad[damage.at] = static_cast<char>(bad[damage.at] ^ 0x20);
    std::ofstream(store.path(), std::ios::binary | std::ios::trunc) << bad;
    const batchtest::ToolRun run = ntsearch({"--verbose", "--minintensity", "8", "--format", "text"}, path);
    EXPECT_EQ(run.out, right);
    EXPECT_NE(run.errors.find("damaged or of another version"), std::string::npos) << run.errors;
    EXPECT_EQ(contents(store.path()), made);  // made again
  }
  // Cut short, or empty.
  for (const size_t size : {made.size() - 8, size_t{0}}) {
    std::ofstream(store.path(), std::ios::binary | std::ios::trunc) << made.substr(0, size);
    EXPECT_EQ(ntsearch({"--minintensity", "8", "--format", "text"}, path).out, right);
    EXPECT_EQ(contents(store.path()), made);
  }
}

TEST(IndexCache, AFolderThatCannotBeWrittenMeansNoCacheAndNoWord) {
  TempDir dir("ntquery-cache");
  const std::string blocked = dir.file("not-a-folder", "x");
  const CacheHome home(blocked + "/cache");
  const std::string path = dir.file("c.cat", testsupport::randomCatalogue(kEvents, 41));
  const batchtest::ToolRun quiet = ntsearch({"--minintensity", "8", "--format", "count"}, path);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.errors, "");
  EXPECT_EQ(quiet.out, ntsearch({"--minintensity", "8", "--format", "count", "--no-index"}, path).out);
  const batchtest::ToolRun told = ntsearch({"--verbose", "--minintensity", "8", "--format", "count"}, path);
  EXPECT_EQ(told.status, 0);
  EXPECT_NE(told.errors.find("cannot be written"), std::string::npos) << told.errors;
}

// A catalogue whose times are within the clock's granularity of the cache's writing could have
// changed again since with the same times: such a cache is not trusted.
TEST(IndexCache, ACatalogueChangedJustBeforeItsCacheIsNotTrusted) {
  TempDir dir("ntquery-cache");
  const std::string path = dir.file("c.cat", testsupport::randomCatalogue(kEvents, 51));
  std::unique_ptr<ByteSource> source = openFileSource(path);
  BlockIndex index;
  index.identity = *source->identity();
  const auto keepAndFind = [&](int64_t granularityNs) {
    FileIndexStore store(
        dir.path("cache"), path, [](const std::string&) {}, granularityNs);
    store.keep(std::make_shared<const BlockIndex>(index));
    return store.find(index.identity) != nullptr;
  };
  letTheClockMove();
  EXPECT_TRUE(keepAndFind(0));
  EXPECT_FALSE(keepAndFind(int64_t{3600} * 1000000000));
  // The usual rule (50 ms where the file system keeps nanoseconds): a cache written at once after
  // the catalogue changed is not trusted; one written a moment later is.
  const auto keepAndFindUsual = [&] {
    FileIndexStore store(dir.path("cache2"), path, [](const std::string&) {});
    store.keep(std::make_shared<const BlockIndex>(index));
    return store.find(index.identity) != nullptr;
  };
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0);  // changed now
  index.identity = *openFileSource(path)->identity();
  EXPECT_FALSE(keepAndFindUsual());
  letTheClockMove();
  EXPECT_TRUE(keepAndFindUsual());
}
