/*
 * Carries a search's answer from the thread that produces it to the one that sends it, through a
 * bounded queue of blocks. The job set off by start() calls write(), which fills pending_ directly
 * or through zlib; passBlock() moves each full block into blocks_. The reader calls waitForStart()
 * to learn how the answer begins, then drains it with read() or, once it is complete, takes it
 * with takeWhole(). pending_ and the zlib state belong to the job while it runs and need no lock;
 * what both sides use is guarded by mutex_, and changed_ wakes either side.
 */
#include "ntserve/response_stream.h"

#include <zlib.h>

#include <cstring>

// Frees the struct alone; zlib's own buffers are released by deflateEnd() in the destructor, and
// only if deflateInit2() succeeded.
void ResponseStream::ZipDeleter::operator()(z_stream_s* zip) const { delete zip; }

ResponseStream::ResponseStream(bool gzip, SearchPool* pool) : gzip_(gzip), pool_(pool) {
  if (gzip_) {
    // 16 + 15: a gzip header and trailer around a 32 KiB window; level 5 keeps up with a
    // search of the whole catalogue while still shrinking text several times.
    zip_.reset(new z_stream{});
    zipReady_ = deflateInit2(zip_.get(), 5, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  pending_.reserve(kBlockSize);
}

ResponseStream::~ResponseStream() {
  // Cancelling first wakes a job that waits for room in passBlock(); without it the waits below
  // might not end.
  cancel();
  if (thread_.joinable()) thread_.join();
  {
    // A job on the pool says it has ended under the lock, as its last touch of this stream.
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return jobEnded_ || !started_; });
  }
  if (zipReady_) deflateEnd(zip_.get());
}

void ResponseStream::start(std::function<SearchOutcome(SearchOutput&)> search) {
  started_ = true;
  auto job = [this, search = std::move(search)]() mutable {
    SearchOutcome outcome;
    try {
      if (gzip_ && !zipReady_) {
        outcome.ok = false;
        outcome.reason = "the answer cannot be compressed";
      } else {
        outcome = search(*this);
      }
    } catch (const std::bad_alloc&) {
      outcome = SearchOutcome{false, 0, "out of memory"};
      std::lock_guard<std::mutex> lock(mutex_);
      outOfMemory_ = true;
    } catch (const std::exception& e) {
      outcome = SearchOutcome{false, 0, e.what()};  // ends this answer, never the service
    }
    search = nullptr;  // what the search held goes now, before the answer is taken
    // finish() allocates too. If that fails, done_ must still be set, or a reader in
    // waitForStart() or read() would wait for ever.
    try {
      finish(outcome);
    } catch (const std::bad_alloc&) {
      std::lock_guard<std::mutex> lock(mutex_);
      outcome_ = SearchOutcome{false, 0, "out of memory"};
      outOfMemory_ = true;
      done_ = true;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    jobEnded_ = true;
    // Notified with the lock held: once it is released, the destructor may go on and destroy
    // mutex_ and changed_.
    changed_.notify_all();
  };
  if (pool_) pool_->run(std::move(job));
  else thread_ = std::thread(std::move(job));
}

bool ResponseStream::write(std::string_view bytes) {
  if (bytes.empty()) return true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cancelled_) return false;
    wroteAny_ = true;
    // True for the one write that crosses the threshold, so waitForStart() is woken once and not
    // by each write. The count is of bytes before compression.
    const bool starting = bytesIn_ < kStartBytes && bytesIn_ + bytes.size() >= kStartBytes;
    bytesIn_ += bytes.size();
    if (starting) changed_.notify_all();
  }
  if (gzip_) return deflateInto(bytes, Z_NO_FLUSH);
  while (!bytes.empty()) {
    const size_t room = kBlockSize - pending_.size();
    const size_t n = bytes.size() < room ? bytes.size() : room;
    pending_.append(bytes.data(), n);
    bytes.remove_prefix(n);
    if (pending_.size() == kBlockSize && !passBlock(false)) return false;
  }
  return true;
}

bool ResponseStream::deflateInto(std::string_view bytes, int flush) {
  zip_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zip_->avail_in = static_cast<uInt>(bytes.size());
  // Each round lets zlib write straight into the unused part of pending_, then cuts the string
  // back to what was filled. A full block is passed on at once, so there is room at the start of
  // every round.
  for (;;) {
    const size_t used = pending_.size();
    pending_.resize(kBlockSize);
    zip_->next_out = reinterpret_cast<Bytef*>(pending_.data() + used);
    zip_->avail_out = static_cast<uInt>(kBlockSize - used);
    const int status = deflate(zip_.get(), flush);
    pending_.resize(kBlockSize - zip_->avail_out);
    if (status == Z_STREAM_ERROR) return false;
    if (pending_.size() == kBlockSize && !passBlock(false)) return false;
    // With Z_NO_FLUSH, input used up is not enough: if the output was filled exactly, zlib may
    // hold more, so another round follows. With Z_FINISH, the end comes when the trailer is
    // written.
    if (flush == Z_FINISH ? status == Z_STREAM_END : zip_->avail_in == 0 && zip_->avail_out != 0) return true;
  }
}

// Hands the filled block to the reader, waiting while kMaxBlocks are already waiting.
bool ResponseStream::passBlock(bool last) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return cancelled_ || blocks_.size() < kMaxBlocks; });
  if (cancelled_) return false;
  // An empty block is not queued, since read() would return 0 for it, which means the end.
  if (!pending_.empty()) {
    blocks_.push_back(std::move(pending_));
    pending_ = std::string();
    if (!last) pending_.reserve(kBlockSize);
  }
  changed_.notify_all();
  return true;
}

void ResponseStream::finish(const SearchOutcome& outcome) {
  bool wrote;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wrote = wroteAny_;
  }
  // An answer that never started stays empty: no gzip header for a 204.
  if (wrote && outcome.ok && gzip_) deflateInto({}, Z_FINISH);
  // The last block goes in before done_ is set, so a reader that finds done_ and an empty queue
  // has had everything.
  if (wrote) passBlock(true);
  std::lock_guard<std::mutex> lock(mutex_);
  outcome_ = outcome;
  done_ = true;
  changed_.notify_all();
}

ResponseStream::Start ResponseStream::waitForStart() {
  std::unique_lock<std::mutex> lock(mutex_);
  // A short answer does not reach the threshold and is judged when the search is done; only then
  // can Empty or Failed be returned. A failure after the threshold shows in finishedWell()
  // instead.
  changed_.wait(lock, [this] { return bytesIn_ >= kStartBytes || done_; });
  if (!done_) return Start::Data;
  if (!outcome_.ok) return Start::Failed;
  return outcome_.events > 0 ? Start::Data : Start::Empty;
}

size_t ResponseStream::read(char* buffer, size_t size) {
  std::unique_lock<std::mutex> lock(mutex_);
  taken_ = true;
  changed_.wait(lock, [this] { return cancelled_ || !blocks_.empty() || done_; });
  // 0 stands for the end, a failure or a cancel alike; finishedWell() tells them apart. Blocks
  // queued before a failure are still delivered.
  if (cancelled_ || blocks_.empty()) return 0;
  const std::string& front = blocks_.front();
  const size_t n = std::min(size, front.size() - readOffset_);
  std::memcpy(buffer, front.data() + readOffset_, n);
  readOffset_ += n;
  // A block leaves the queue when its last byte is copied: 10 bytes read into a buffer of 4 go as
  // 4, 4 and 2, and the third call makes room for the job.
  if (readOffset_ == front.size()) {
    blocks_.pop_front();
    readOffset_ = 0;
    lastTaken_ = std::chrono::steady_clock::now();
    changed_.notify_all();
  }
  return n;
}

bool ResponseStream::finishedWell() {
  std::lock_guard<std::mutex> lock(mutex_);
  return done_ && outcome_.ok && !cancelled_;
}

bool ResponseStream::stalledFor(std::chrono::steady_clock::duration span) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A full queue is required, so a slow search is not held against the client. Time runs from the
  // last block taken whole; part of a block does not reset it.
  return !cancelled_ && blocks_.size() >= kMaxBlocks && std::chrono::steady_clock::now() - lastTaken_ >= span;
}

void ResponseStream::cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  cancelled_ = true;
  changed_.notify_all();
}

SearchOutcome ResponseStream::outcome() {
  std::lock_guard<std::mutex> lock(mutex_);
  return outcome_;
}

bool ResponseStream::outOfMemory() {
  std::lock_guard<std::mutex> lock(mutex_);
  return outOfMemory_;
}

bool ResponseStream::takeWhole(std::string& answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Does not wait: false while the search still runs. Refused after any read(), since the bytes
  // already handed out would be missing.
  if (!done_ || !outcome_.ok || cancelled_ || taken_) return false;
  taken_ = true;
  answer.clear();
  // A single block is moved out without a copy; no blocks at all give an empty answer and still
  // true.
  if (blocks_.size() == 1) {
    answer = std::move(blocks_.front());
  } else {
    size_t size = 0;
    for (const std::string& b : blocks_) size += b.size();
    answer.reserve(size);
    for (const std::string& b : blocks_) answer += b;
  }
  blocks_.clear();
  changed_.notify_all();
  return true;
}
