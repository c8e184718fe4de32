// The output in blocks: bytes reach the stream in the order written, a large span written
// through goes out in one piece after what was gathered before it, and nothing goes out after
// a failed write.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "sys/block_output.h"

namespace {

class Recorder final : public OutputStream {
 public:
  bool write(std::string_view bytes) override {
    if (failAfter == 0) return false;
    --failAfter;
    writes.emplace_back(bytes);
    return true;
  }
  int errorNumber() const override { return ENOSPC; }
  std::vector<std::string> writes;
  int failAfter = 1 << 30;
};

std::string joined(const std::vector<std::string>& parts) {
  std::string all;
  for (const std::string& p : parts) all += p;
  return all;
}

}  // namespace

TEST(BlockOutput, WriteThroughKeepsTheOrderAndPassesALargeSpanAsItStands) {
  const std::string large(BlockOutput::kBlockSize + 17, 'x');
  Recorder stream;
  BlockOutput out(stream);
  out.write("head,");
  out.writeThrough("small,");  // fits: gathered with the rest
  out.writeThrough(large);
  out.put('!');
  ASSERT_TRUE(out.flush());
  EXPECT_EQ(joined(stream.writes), "head,small," + large + "!");
  ASSERT_EQ(stream.writes.size(), 3u);
  EXPECT_EQ(stream.writes[1], large);  // one write, not cut into blocks
}

TEST(BlockOutput, NothingGoesOutAfterAFailedWrite) {
  const std::string large(BlockOutput::kBlockSize * 2, 'y');
  Recorder stream;
  stream.failAfter = 1;
  BlockOutput out(stream);
  out.write("first");
  out.writeThrough(large);  // the gathered bytes go, then this write fails
  out.writeThrough(large);
  out.write("last");
  EXPECT_FALSE(out.flush());
  EXPECT_EQ(out.errorNumber(), ENOSPC);
  EXPECT_EQ(joined(stream.writes), "first");
}
