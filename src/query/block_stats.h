// Block statistics: for each block of a catalogue (the blocks the scan reads, cut at line
// starts), the ranges of its events' number fields, so that a search can pass over every block
// in which no line can meet its criteria. They are never needed for a right answer: a search
// without them reads every block, and one with them finds the same events in the same order.
//
// A block is numbered by where its lines start: block k holds the lines that start in
// [k * blockBytes, (k + 1) * blockBytes) of the stretch searched (the file after its first
// event), so that its bounds are the same in every search of the same file.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/catalogue_file.h"
#include "catalogue/parameter_table.h"
#include "query/criteria.h"
#include "query/query.h"

// The number fields (every parameter of kind Number), in parameter order; the statistics keep
// each of them.
inline constexpr std::array<int, 19> kNumberFields = {1, 3, 4, 5, 6, 7, 8, 12, 13, 14, 15, 16, 17, 19, 22, 24, 25, 26, 27};

// The place of field k in kNumberFields; -1 for a text field.
constexpr int numberFieldIndex(int k) {
  for (size_t i = 0; i < kNumberFields.size(); ++i)
    if (kNumberFields[i] == k) return static_cast<int>(i);
  return -1;
}

// The fields whose values the FDSN-style criteria test (knownValue): the statistics keep their
// known spans alone.
inline constexpr std::array<int, 7> kKnownFields = {field::Record,    field::MaxIntensity,          field::Latitude,
                                                    field::Longitude, field::InstrumentalMagnitude, field::MacroseismicMagnitude,
                                                    field::Depth};

// The place of field k in kKnownFields; -1 for one whose known span is not kept.
constexpr int knownFieldIndex(int k) {
  for (size_t i = 0; i < kKnownFields.size(); ++i)
    if (kKnownFields[i] == k) return static_cast<int>(i);
  return -1;
}

// The largest float at most v, and the smallest at least v (v not a NaN).
inline float floatAtMost(double v) {
  constexpr float kMax = std::numeric_limits<float>::max(), kInfinity = std::numeric_limits<float>::infinity();
  if (v > kMax) return v == static_cast<double>(kInfinity) ? kInfinity : kMax;
  if (v < -kMax) return -kInfinity;
  const auto f = static_cast<float>(v);
  return static_cast<double>(f) > v ? std::nextafter(f, -kInfinity) : f;
}
inline float floatAtLeast(double v) {
  constexpr float kMax = std::numeric_limits<float>::max(), kInfinity = std::numeric_limits<float>::infinity();
  if (v < -kMax) return v == -static_cast<double>(kInfinity) ? -kInfinity : -kMax;
  if (v > kMax) return kInfinity;
  const auto f = static_cast<float>(v);
  return static_cast<double>(f) < v ? std::nextafter(f, kInfinity) : f;
}

// The smallest and the largest of some values; empty (low above high) before the first. Kept as
// floats rounded outward, so that a span holds every value added (and may hold a little more:
// a block is then read that could have been passed over, never the other way).
struct ValueSpan {
  float low = std::numeric_limits<float>::infinity();
  float high = -std::numeric_limits<float>::infinity();
  bool empty() const { return !(low <= high); }
  void add(double v) {
    if (v < low) low = floatAtMost(v);
    if (v > high) high = floatAtLeast(v);
  }
  // True when some value of the span may lie in [from, to] (either end open).
  bool meets(std::optional<double> from, std::optional<double> to) const {
    return !empty() && (!from || high >= *from) && (!to || low <= *to);
  }
};

// One block. Only events (year above 0) count: no other line is ever found.
struct BlockStats {
  uint64_t begin = 0;  // the first line that starts in the block; begin == end: none does
  uint64_t end = 0;    // where the next block's lines begin (or the stretch ends)
  uint64_t events = 0;
  uint32_t endsFile = 0;                                  // 1: a Ctrl-Z in the block ends the file
  uint32_t inOrder = 1;                                   // 1: the events' times (their first instants) never go back
  int64_t yearLow = std::numeric_limits<int64_t>::max();  // recordYear
  int64_t yearHigh = std::numeric_limits<int64_t>::min();
  TimeKey firstLow = std::numeric_limits<TimeKey>::max();  // the earliest first instant
  TimeKey lastHigh = std::numeric_limits<TimeKey>::min();  // the latest last instant
  TimeKey firstTime = 0;                                   // the first instant of the block's first event, and of its last
  TimeKey lastTime = 0;
  // Each number field as the menu-style criteria read it (fieldDecimal: a blank field is 0),
  // and those of kKnownFields as the other criteria do (knownValue: blank or unreadable fields
  // left out).
  std::array<ValueSpan, kNumberFields.size()> menu{};
  std::array<ValueSpan, kKnownFields.size()> known{};

  // Counts the line `line` (any line; only events change anything).
  void add(std::string_view line);

 private:
  template <size_t... I>
  void addFields(std::string_view line, std::array<std::optional<double>, kNumberFields.size()>& values,
                 std::index_sequence<I...>);
};

// The statistics of one file, made from a search of the stretch [from, to).
struct BlockIndex {
  FileIdentity identity;
  uint64_t from = 0;
  uint64_t to = 0;
  uint64_t blockBytes = 0;
  TimeKey headTime = 0;  // the first instant of the file's first event, which precedes `from`
  // From block from / blockBytes on; none after a Ctrl-Z. They lie in `storage`: a vector of
  // their own, or the bytes of a cache file as read.
  std::span<const BlockStats> blocks;
  std::shared_ptr<const void> storage;

  // Takes `made` as the blocks.
  void adopt(std::vector<BlockStats> made);

  // True when every event of the file, its first one included, comes in time order (the first
  // instants never going back): newest first is then the file read backwards.
  bool inTimeOrder() const;
  // True when this index describes the stretch [from, to) of the file `identity` names, read in
  // blocks of `blockBytes`.
  bool fits(const FileIdentity& id, uint64_t from, uint64_t to, uint64_t blockBytes) const;
};

// The index as bytes for a cache file (with a version and a checksum), and back: empty when the
// bytes are not an index of this version or their checksum does not hold. The blocks are copied
// out of `bytes`, unless `keeper` keeps them (and they are aligned as blocks must be): the index
// then holds `keeper` and its blocks lie in the bytes themselves.
std::string serializeBlockIndex(const BlockIndex& index);
std::optional<BlockIndex> parseBlockIndex(std::string_view bytes, std::shared_ptr<const void> keeper = nullptr);

// Whether a block can hold an event that a search finds: false only when no line in it can meet
// the search's criteria by their own rules.
class BlockFilter {
 public:
  // The same inputs as the search's EventFilter.
  BlockFilter(const Query& query, std::span<const SearchCriteria> menu, bool useYears, int yearFrom, int yearTo);
  bool mayMatch(const BlockStats& block) const;

 private:
  const Query& query_;
  std::span<const SearchCriteria> menu_;
  bool useYears_;
  int yearFrom_, yearTo_;
  double circleLatitudeReach_ = 0;  // degrees of latitude within the circle's outer radius
};

// Where statistics are kept between searches: in memory (the service), in a cache file
// (ntsearch). A search asks for the statistics of the file it opened, and hands back those it
// made when it read the whole file without them.
class BlockIndexStore {
 public:
  virtual ~BlockIndexStore() = default;
  // The statistics made from the file `identity` names, when they are kept and trusted.
  virtual std::shared_ptr<const BlockIndex> find(const FileIdentity& identity) = 0;
  // True when statistics made now would be kept (a search then gathers them as it reads).
  virtual bool wants(const FileIdentity&) { return true; }
  virtual void keep(std::shared_ptr<const BlockIndex> index) = 0;
};

// A store in memory that keeps the statistics of the last file handed to it. Safe to use from
// many threads at once.
class MemoryIndexStore final : public BlockIndexStore {
 public:
  std::shared_ptr<const BlockIndex> find(const FileIdentity& identity) override;
  bool wants(const FileIdentity& identity) override;
  void keep(std::shared_ptr<const BlockIndex> index) override;

 private:
  std::mutex mutex_;
  std::shared_ptr<const BlockIndex> index_;
};
