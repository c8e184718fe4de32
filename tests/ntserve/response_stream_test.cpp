/*
 * Checks the stream that carries a search's output from the thread that writes it to the reader
 * that sends it. A test starts a search, asks waitForStart() whether there is data, nothing or a
 * failure, and then reads until read() gives 0; only after that does finishedWell() tell a whole
 * answer from a cut one. The searches here are small functions that write known text, so sizes can
 * be worked out exactly. Others check the limit on what waits unread, the stall clock and
 * cancelling.
 */
#include "ntserve/response_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <future>
#include <string>

namespace {

// A search that writes `pieces` pieces of `text`; counts what it wrote.
struct Writer {
  std::string text;
  int pieces;
  // A pointer, because an atomic cannot be copied and the writer is handed over by value; null
  // where nobody counts.
  std::atomic<int>* written;
  SearchOutcome operator()(SearchOutput& out) const {
    for (int k = 0; k < pieces; ++k) {
      // A refused write means that the reader has gone, so the search ends early and reports the
      // pieces it got through.
      if (!out.write(text)) return {true, k, ""};
      if (written) ++*written;
    }
    return {true, pieces, ""};
  }
};

std::string readAll(ResponseStream& stream, size_t piece) {
  std::string all;
  std::string buffer(piece, '\0');
  // A read may give less than was asked for, so only its first n bytes are added; 0 is the end.
  for (size_t n; (n = stream.read(buffer.data(), piece)) > 0;) all.append(buffer, 0, n);
  return all;
}

std::string gunzip(const std::string& packed, size_t expected) {
  z_stream zip{};
  // 15 is zlib's largest window, and the added 16 makes it accept a gzip header and trailer only,
  // not a bare zlib stream.
  EXPECT_EQ(inflateInit2(&zip, 16 + 15), Z_OK);
  // Everything is unpacked in one call, which needs room for the whole text. The spare 1024 bytes
  // let a text that is a little too long show up in its size.
  std::string out(expected + 1024, '\0');
  zip.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  zip.avail_in = static_cast<uInt>(packed.size());
  zip.next_out = reinterpret_cast<Bytef*>(out.data());
  zip.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&zip, Z_FINISH), Z_STREAM_END);
  out.resize(zip.total_out);
  inflateEnd(&zip);
  return out;
}

TEST(ResponseStream, AnAnswerOfManyBlocksArrivesWholeInAnyReadSize) {
  // The sizes run from many reads to few, and none divides the 680 000 bytes evenly, so the last
  // read is always a short one.
  for (const size_t piece : {size_t{1000}, size_t{65536}, size_t{200000}}) {
    SCOPED_TRACE(piece);
    ResponseStream stream(false);
    stream.start(Writer{"0123456789abcdef\n", 40000, nullptr});
    ASSERT_EQ(stream.waitForStart(), ResponseStream::Start::Data);
    const std::string all = readAll(stream, piece);
    EXPECT_EQ(all.size(), 17u * 40000);
    EXPECT_EQ(all.substr(all.size() - 17), "0123456789abcdef\n");
    EXPECT_TRUE(stream.finishedWell());
  }
}

TEST(ResponseStream, GzipIsOneWholeMember) {
  ResponseStream stream(true);
  stream.start(Writer{"event line, again and again\n", 100000, nullptr});
  ASSERT_EQ(stream.waitForStart(), ResponseStream::Start::Data);
  const std::string packed = readAll(stream, 16384);
  // The text is 2 800 000 bytes, and packed it must stay under a twentieth of that, 140 000.
  EXPECT_LT(packed.size(), 28u * 100000 / 20);
  const std::string all = gunzip(packed, 28u * 100000);
  EXPECT_EQ(all.size(), 28u * 100000);
  EXPECT_EQ(all.substr(0, 28), "event line, again and again\n");
}

TEST(ResponseStream, ASlowReaderHoldsBackTheSearchAndCancelStopsIt) {
  // Outside the inner block, because the search goes on counting until the stream's destructor has
  // waited for it.
  std::atomic<int> written{0};
  {
    ResponseStream stream(false);
    stream.start(Writer{std::string(1024, 'x'), 1000000, &written});  // a gigabyte, were it read
    ASSERT_EQ(stream.waitForStart(), ResponseStream::Start::Data);
    char buffer[100];
    EXPECT_EQ(stream.read(buffer, sizeof buffer), sizeof buffer);
    // The search waits once kMaxBlocks blocks are waiting: a few hundred KiB, not the gigabyte.
    for (int k = 0; k < 50; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // A piece is 1024 bytes, so the count is in KiB. The limit allows two blocks beyond those that
    // wait.
    EXPECT_LE(written.load(), static_cast<int>((ResponseStream::kMaxBlocks + 2) * ResponseStream::kBlockSize / 1024));
  }  // the destructor cancels and waits for the search
  EXPECT_LT(written.load(), 1000000);
}

TEST(ResponseStream, StalledOnlyWhileEveryBlockWaitsAndNoneIsTaken) {
  using namespace std::chrono_literals;
  ResponseStream stream(false);
  EXPECT_FALSE(stream.stalledFor(0ms));  // nothing waits yet
  stream.start(Writer{std::string(1024, 'x'), 100000, nullptr});
  ASSERT_EQ(stream.waitForStart(), ResponseStream::Start::Data);
  std::this_thread::sleep_for(60ms);
  EXPECT_TRUE(stream.stalledFor(50ms));
  std::string block(ResponseStream::kBlockSize, '\0');
  // Taking less than a block might free no place; a whole one lets the search go on, and the stall
  // is over.
  EXPECT_EQ(stream.read(block.data(), block.size()), block.size());  // a whole block taken
  EXPECT_FALSE(stream.stalledFor(50ms));
}

TEST(ResponseStream, NothingWrittenIsEmptyOrFailed) {
  ResponseStream empty(true);
  empty.start(Writer{"x", 0, nullptr});
  EXPECT_EQ(empty.waitForStart(), ResponseStream::Start::Empty);
  char buffer[10];
  EXPECT_EQ(empty.read(buffer, sizeof buffer), 0u);  // not even a gzip header

  // A format's empty frame is no event: still Empty, the frame readable for a count's sake.
  ResponseStream frame(false);
  frame.start([](SearchOutput& out) {
    out.write("<q:quakeml>\n</q:quakeml>\n");
    return SearchOutcome{true, 0, ""};
  });
  EXPECT_EQ(frame.waitForStart(), ResponseStream::Start::Empty);
  EXPECT_EQ(readAll(frame, 100), "<q:quakeml>\n</q:quakeml>\n");

  ResponseStream failed(false);
  failed.start([](SearchOutput&) { return SearchOutcome{false, 0, "read error"}; });
  EXPECT_EQ(failed.waitForStart(), ResponseStream::Start::Failed);
  EXPECT_EQ(failed.outcome().reason, "read error");
}

TEST(ResponseStream, AFailureAfterTheStartIsNotAWellFinishedAnswer) {
  // Holds the search back until the test has seen Data. Without it the failure could come first
  // and waitForStart() might tell of that instead. The future is shared so that the search
  // function can be copied.
  std::promise<void> started;
  std::shared_future<void> startSeen = started.get_future().share();
  ResponseStream stream(false);
  stream.start([startSeen](SearchOutput& out) {
    out.write(std::string(ResponseStream::kStartBytes, 'x'));
    startSeen.wait();  // the failure comes once the answer has started
    return SearchOutcome{false, 1, "read error"};
  });
  ASSERT_EQ(stream.waitForStart(), ResponseStream::Start::Data);
  started.set_value();
  // What was written before the failure still reaches the reader; only finishedWell() shows that
  // the answer is not whole.
  EXPECT_EQ(readAll(stream, 100).size(), ResponseStream::kStartBytes);
  EXPECT_FALSE(stream.finishedWell());

  // Before the answer has started, a failure is told instead of a cut answer.
  ResponseStream early(false);
  // One event is counted, but the few bytes have not started the answer, so the failure can still
  // be told as such.
  early.start([](SearchOutput& out) {
    out.write("<frame>\n<event/>\n");
    return SearchOutcome{false, 1, "read error"};
  });
  EXPECT_EQ(early.waitForStart(), ResponseStream::Start::Failed);
}

}  // namespace
