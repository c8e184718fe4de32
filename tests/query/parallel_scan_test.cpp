// The thread team's pipeline on its own: pieces far larger than the lines they come from reach
// the taking thread in file order with the bytes waiting for it bounded, however far the workers
// could run ahead, and a worker that runs out of memory half way through a block loses no event
// and writes none twice.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "query/parallel_scan.h"
#include "support/memory_source.h"

namespace {

// Lines "NNNNNN some text", every third one not an event (it starts with a letter).
std::string lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += i % 3 == 2 ? "nota " : "";
    text += std::to_string(100000 + i) + " evento di prova\r\n";
  }
  return text;
}

// Each event's piece: its line eight times over, so that a block's pieces fill several parts.
std::string pieceOf(std::string_view line) {
  std::string piece;
  for (int i = 0; i < 8; ++i) piece.append(line).append("|");
  return piece + "\n";
}

std::string expected(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    const std::string_view line(text.data() + at, end - at);
    if (line[0] >= '0' && line[0] <= '9') out += pieceOf(line);
    at = end + 2;
  }
  return out;
}

struct Pieces : PieceWriter {
  explicit Pieces(std::atomic<size_t>* made = nullptr, int failAt = 0) : made_(made), failAt_(failAt) {}
  bool test(std::string_view line) override { return !line.empty() && line[0] >= '0' && line[0] <= '9'; }
  bool piece(std::string_view line, BlockOutput& out) override {
    if (failAt_ > 0 && --failAt_ == 0) throw std::bad_alloc();
    const std::string p = pieceOf(line);
    out.write(p);
    if (made_) *made_ += p.size();
    return true;
  }
  std::atomic<size_t>* made_;
  int failAt_;
};

std::string piecesOf(const FoundBlock& block) {
  std::string out;
  for (size_t i = 0; i < block.events.size(); ++i) out += block.piece(i);
  return out;
}

}  // namespace

TEST(ParallelScan, PiecesLargerThanTheirBlocksComeInOrderWithTheBytesInFlightBounded) {
  const std::string text = lines(20000);
  for (const auto& [threads, blockBytes] : std::vector<std::pair<int, size_t>>{{2, 4096}, {8, 4096}, {5, 700}}) {
    SCOPED_TRACE(std::to_string(threads) + " threads, blocks of " + std::to_string(blockBytes));
    MemorySource source(text);
    ParallelScanSetup setup{threads, blockBytes};
    std::atomic<size_t> made{0};
    size_t taken = 0, mostWaiting = 0;
    bool first = true;
    std::string out;
    const ParallelScanEnd end = parallelScan(
        source, 0, text.size(), setup, [&](BlockOutput&) { return std::make_unique<Pieces>(&made); },
        [&](const FoundBlock& block) {
          // A slow reader at first: the workers go as far as the bound lets them.
          if (first) std::this_thread::sleep_for(std::chrono::milliseconds(100));
          first = false;
          const std::string pieces = piecesOf(block);
          mostWaiting = std::max(mostWaiting, made.load() - taken);
          taken += pieces.size();
          out += pieces;
          return true;
        });
    EXPECT_EQ(end.readError, 0);
    EXPECT_FALSE(end.stopped);
    ASSERT_EQ(out, expected(text));
    // Each block makes 8 times its bytes; what waits stays a few blocks' worth a thread (parts
    // of two blocks, several a worker, and what each has in hand), far below the whole output.
    EXPECT_LT(mostWaiting, static_cast<size_t>(threads) * 16 * blockBytes + 64 * blockBytes);
    EXPECT_LT(mostWaiting, out.size() / 3);
  }
}

TEST(ParallelScan, AWorkerOutOfMemoryHalfWayThroughABlockLosesAndRepeatsNoEvent) {
  const std::string text = lines(2000);
  const std::string want = expected(text);
  for (const int failAt : {1, 12, 40}) {
    for (const int threads : {2, 4}) {
      SCOPED_TRACE("failing at the piece " + std::to_string(failAt) + ", " + std::to_string(threads) + " threads");
      MemorySource source(text);
      ParallelScanSetup setup{threads, 2048};
      std::mutex mutex;
      int made = 0;
      std::string out;
      // The first worker runs out of memory at its failAt-th piece, after it handed parts of its
      // block on (a block of 2048 bytes makes 5 parts of about 9 pieces); with two threads the last
      // worker left may be the calling thread.
      parallelScan(
          source, 0, text.size(), setup,
          [&](BlockOutput&) {
            std::lock_guard<std::mutex> lock(mutex);
            return std::make_unique<Pieces>(nullptr, made++ == 0 ? failAt : 0);
          },
          [&](const FoundBlock& block) {
            out += piecesOf(block);
            return true;
          });
      EXPECT_EQ(out, want);
    }
  }
}

TEST(ParallelScan, AStopFromTheTakerEndsTheScanWithWorkersWaitingForParts) {
  const std::string text = lines(5000);
  MemorySource source(text);
  ParallelScanSetup setup{6, 1024};
  int parts = 0;
  std::string out;
  const ParallelScanEnd end = parallelScan(
      source, 0, text.size(), setup, [&](BlockOutput&) { return std::make_unique<Pieces>(); },
      [&](const FoundBlock& block) {
        out += piecesOf(block);
        return ++parts < 5;
      });
  EXPECT_TRUE(end.stopped);
  EXPECT_EQ(parts, 5);
  EXPECT_EQ(expected(text).compare(0, out.size(), out), 0);
}
