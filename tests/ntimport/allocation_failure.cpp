// The import when memory runs out: a test program of its own, since it replaces the global
// operator new so that any large allocation fails while armed, as one does under ulimit -v.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

#include "ntimport/ntimport_tool.h"

namespace {

std::atomic<size_t> gFailFrom{0};  // while not 0, allocations of this size or more fail

void* allocate(size_t size) {
  const size_t limit = gFailFrom.load();
  if (limit != 0 && size >= limit) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

// Large allocations fail for the object's lifetime.
struct LargeAllocationsFail {
  explicit LargeAllocationsFail(size_t from) { gFailFrom = from; }
  ~LargeAllocationsFail() { gFailFrom = 0; }
};

namespace fs = std::filesystem;

void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string readFile(const std::string& path) {
  std::ostringstream bytes;
  bytes << std::ifstream(path, std::ios::binary).rdbuf();
  return bytes.str();
}

}  // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

TEST(NtimportMemory, AFailedAllocationIsAMessageNamingTheRowAndNothingIsWritten) {
  char name[] = "/tmp/ntimport-memory-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string folder = name;
  const std::string fixture = std::string(NTQUERY_SOURCE_DIR) + "/tests/ntimport/cpti15_v4.0_fixture.csv";
  const std::string csvText = readFile(fixture);
  const std::string header = csvText.substr(0, csvText.find('\n') + 1);
  const std::string row =
      "1,MA,1005,,,,,,Arezzo,CASAL996,MM,43.464,11.882,,6-7,bx,4.86,0.46,Mdm,CASAL996,4,7-8,"
      "43.464,11.882,,,bx0,6-7,4.86,0.46,bxi,,,,,,,,,10050000_0000_000,1,\n";
  // The third row's area (500 kB) is within the row limit, but memory cannot hold it.
  const std::string csv = folder + "/in.csv";
  writeFile(csv, header + row + row + "3,MA,1005,,,,,,\"" + std::string(500'000, 'x') + "\"" + row.substr(row.find(",CASAL996")));
  const std::string out = folder + "/out.cat";
  writeFile(out, "old catalogue\r\n");

  const char* argv[] = {"ntimport", csv.c_str(), out.c_str()};
  std::ostringstream standardOutput, err;
  int status;
  {
    LargeAllocationsFail fail(300 * 1024);  // above the output's block of 256 KiB
    status = runNtimport(3, argv, standardOutput, err);
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err.str(), "ntimport: " + csv + ":4: row 3: out of memory; nothing written\n");
  EXPECT_EQ(readFile(out), "old catalogue\r\n");
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 2u);  // no temporary file left

  // Without the failure, the same file imports.
  std::ostringstream again;
  EXPECT_EQ(runNtimport(3, argv, standardOutput, again), 0) << again.str();
  fs::remove_all(folder);
}
