// A search's answer on its way to the client. The search runs on a thread of the service's
// search pool (or, without one, a thread of its own) and writes into the stream; the HTTP server's connection thread reads from it as the client takes the
// bytes. At most kMaxBlocks blocks wait between them, so an answer of any size is never held
// whole in memory, and a slow client slows the search down instead of filling memory.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "ntserve/query_method.h"
#include "ntserve/search_pool.h"

struct z_stream_s;  // zlib's stream, kept out of this header

class ResponseStream final : public SearchOutput {
 public:
  static constexpr size_t kBlockSize = 64 * 1024;
  static constexpr size_t kMaxBlocks = 4;
  // What a stream holds at most for its search: the blocks waiting, the one filling, and
  // zlib's state for windowBits 15 and memLevel 8, (1 << 17) + (1 << 17) bytes (zconf.h).
  static constexpr size_t kHeldBytes = (kMaxBlocks + 1) * kBlockSize + (size_t{1} << 18);

  // `gzip`: the bytes written are compressed (a gzip member) on their way in. `pool`: where the
  // search runs (null: on a thread of its own).
  explicit ResponseStream(bool gzip, SearchPool* pool = nullptr);
  ~ResponseStream() override;  // cancels and waits for the search
  ResponseStream(const ResponseStream&) = delete;
  ResponseStream& operator=(const ResponseStream&) = delete;

  // Starts `search`, writing into this stream. A search that runs out of memory ends as one
  // that failed, with outOfMemory() set; what it held is freed.
  void start(std::function<SearchOutcome(SearchOutput&)> search);

  // The search's side. False once the reader has cancelled.
  bool write(std::string_view bytes) override;

  // An answer without events is only a format's opening and close, far below this: more bytes
  // written means events found, and the answer starts before the search ends.
  static constexpr size_t kStartBytes = 16 * 1024;

  enum class Start { Data, Empty, Failed };
  // Waits until the search has written kStartBytes (Data) or has ended: Data when it found
  // events, Empty when it found none (what it wrote, a format's empty frame, stays readable),
  // Failed when it could not read the catalogue to its end (outcome() says why).
  Start waitForStart();

  // The reader's side: up to `size` bytes into `buffer`, waiting for them. 0 at the end of the
  // answer; then finishedWell() tells whether the search ended well.
  size_t read(char* buffer, size_t size);
  bool finishedWell();

  // Stops the search at its next write; read() then gives 0.
  void cancel();

  // True when every block has been waiting for the reader, and the reader has taken no whole
  // block, for at least `span`: a client that takes the answer a byte at a time.
  bool stalledFor(std::chrono::steady_clock::duration span);

  // After the search has ended.
  SearchOutcome outcome();
  bool outOfMemory();

  // When the search has ended well and nothing has been read yet: the whole answer moved into
  // `answer` (true), so that it can go out with its length, in one piece. False otherwise.
  bool takeWhole(std::string& answer);

 private:
  bool passBlock(bool last);
  bool deflateInto(std::string_view bytes, int flush);
  void finish(const SearchOutcome& outcome);

  bool gzip_;
  struct ZipDeleter {
    void operator()(z_stream_s* zip) const;
  };
  std::unique_ptr<z_stream_s, ZipDeleter> zip_;  // only when gzip_
  bool zipReady_ = false;
  std::string pending_;  // the block being filled (search side only)
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> blocks_;
  size_t readOffset_ = 0;                                                               // into blocks_.front()
  std::chrono::steady_clock::time_point lastTaken_ = std::chrono::steady_clock::now();  // a whole block
  bool wroteAny_ = false;
  size_t bytesIn_ = 0;  // written by the search, before compression
  bool done_ = false;
  bool cancelled_ = false;
  bool outOfMemory_ = false;
  bool taken_ = false;     // the reader has begun
  bool started_ = false;   // start() was called
  bool jobEnded_ = false;  // the search's job no longer touches this stream
  SearchOutcome outcome_;
  SearchPool* pool_;
  std::thread thread_;
};
