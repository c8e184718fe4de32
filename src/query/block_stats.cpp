#include "query/block_stats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>

#include "catalogue/record.h"
#include "query/event_values.h"

namespace {

static_assert(std::is_trivially_copyable_v<BlockStats>, "block statistics are written as they stand in memory");
static_assert(sizeof(BlockStats) == 80 + (kNumberFields.size() + kKnownFields.size()) * sizeof(ValueSpan),
              "no padding in BlockStats");

static_assert(std::all_of(kKnownFields.begin(), kKnownFields.end(), [](int k) { return numberFieldIndex(k) >= 0; }),
              "the known spans are of number fields");

constexpr char kMagic[8] = {'N', 'T', 'Q', 'B', 'L', 'O', 'C', 'K'};
constexpr uint32_t kVersion = 2;
constexpr double kEarthRadiusKm = 6371;

// A NaN never meets a menu-style bound but meets an open FDSN range: a span that holds one can
// exclude nothing.
void addValue(ValueSpan& span, double v) {
  if (std::isnan(v)) {
    span.low = -std::numeric_limits<float>::infinity();
    span.high = std::numeric_limits<float>::infinity();
    return;
  }
  span.add(v);
}

// True for blanks, an optional minus, 1 to 15 digits with at most one point among or after
// them (a digit before it), and blanks: a text every reading takes for the same number.
bool plainDecimal(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  i += i < n && text[i] == '-';
  size_t digits = 0;
  bool point = false;
  for (; i < n; ++i) {
    if (text[i] >= '0' && text[i] <= '9') ++digits;
    else if (text[i] == '.' && !point && digits > 0) point = true;
    else break;
  }
  while (i < n && text[i] == ' ') ++i;
  return i == n && digits > 0 && digits <= 15;
}

// Field k of `line` into its spans, as FieldFilter and KnownRange read it (`known` is null for
// a field whose known span is not kept); returns the known value.
template <int k>
inline std::optional<double> addField(std::string_view line, ValueSpan& menu, ValueSpan* known) {
  double v = 0;
  switch (quickField(line, k, v)) {
    case QuickField::Blank:  // 0 to the menu, unknown to the rest
      menu.add(0);
      return std::nullopt;
    case QuickField::Whole:
      menu.add(v);
      if (known) known->add(v);
      return v;
    case QuickField::Other:
      break;
  }
  const std::string_view text = fieldText(line, k);
  const double m = fieldDecimal(text);
  addValue(menu, m);
  // A plain decimal (a coordinate, a second) is the same number to both readings.
  const std::optional<double> value = plainDecimal(text) ? std::optional<double>(m) : knownValueSlowly(text);
  if (value && known) addValue(*known, *value);
  return value;
}

// A hash of the bytes, eight at a time, to tell a damaged file.
uint64_t checksum(std::string_view bytes) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ bytes.size();
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, bytes.data() + i, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 29;
  }
  for (; i < bytes.size(); ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * 0x100000001B3ull;
  h ^= h >> 33;
  return h * 0xC4CEB9FE1A85EC53ull;
}

struct Header {
  char magic[8];
  uint32_t version;
  uint32_t statsSize;
  FileIdentity identity;
  uint64_t from;
  uint64_t to;
  uint64_t blockBytes;
  int64_t headTime;
  uint64_t blocks;
};
static_assert(std::is_trivially_copyable_v<Header>);

template <typename T>
void put(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

void BlockStats::add(std::string_view line) {
  const int year = recordYear(line);
  if (year <= 0) return;
  std::array<std::optional<double>, kNumberFields.size()> values;
  addFields(line, values, std::make_index_sequence<kNumberFields.size()>());
  // The date as eventDate reads it, from the values just read.
  static constexpr int kParts[] = {field::Month, field::Day, field::Hour, field::Minute, field::Second};
  static constexpr int kLow[] = {1, 1, 0, 0, 0};
  static constexpr int kHigh[] = {12, 31, 23, 59, 59};
  EventDate d;
  d.parts[0] = year;
  for (int i = 0; i < 5; ++i) {
    const std::optional<double>& v = values[static_cast<size_t>(numberFieldIndex(kParts[i]))];
    if (!v || !(*v >= kLow[i] && *v < kHigh[i] + 1)) break;
    d.parts[i + 1] = static_cast<int>(std::floor(*v));
    d.known = i + 2;
  }
  const TimeKey first = d.first();
  if (events == 0) firstTime = first;
  else if (first < lastTime) inOrder = 0;
  lastTime = first;
  ++events;
  yearLow = std::min<int64_t>(yearLow, year);
  yearHigh = std::max<int64_t>(yearHigh, year);
  firstLow = std::min(firstLow, first);
  lastHigh = std::max(lastHigh, d.last());
}

template <size_t... I>
void BlockStats::addFields(std::string_view line, std::array<std::optional<double>, kNumberFields.size()>& values,
                           std::index_sequence<I...>) {
  // Each field with its columns known to the compiler.
  const auto knownSpan = [&](int j) { return j < 0 ? nullptr : &known[static_cast<size_t>(j)]; };
  ((values[I] = addField<kNumberFields[I]>(line, menu[I], knownSpan(knownFieldIndex(kNumberFields[I])))), ...);
}

bool BlockIndex::inTimeOrder() const {
  TimeKey previous = headTime;
  for (const BlockStats& b : blocks) {
    if (b.events == 0) continue;
    if (!b.inOrder || b.firstTime < previous) return false;
    previous = b.lastTime;
  }
  return true;
}

bool BlockIndex::fits(const FileIdentity& id, uint64_t stretchFrom, uint64_t stretchTo, uint64_t bytes) const {
  return identity == id && from == stretchFrom && to == stretchTo && blockBytes == bytes;
}

std::string serializeBlockIndex(const BlockIndex& index) {
  Header h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.version = kVersion;
  h.statsSize = sizeof(BlockStats);
  h.identity = index.identity;
  h.from = index.from;
  h.to = index.to;
  h.blockBytes = index.blockBytes;
  h.headTime = index.headTime;
  h.blocks = index.blocks.size();
  std::string out;
  out.reserve(sizeof h + index.blocks.size() * sizeof(BlockStats) + 8);
  put(out, h);
  out.append(reinterpret_cast<const char*>(index.blocks.data()), index.blocks.size() * sizeof(BlockStats));
  put(out, checksum(out));
  return out;
}

void BlockIndex::adopt(std::vector<BlockStats> made) {
  auto owned = std::make_shared<const std::vector<BlockStats>>(std::move(made));
  blocks = std::span<const BlockStats>(*owned);
  storage = std::move(owned);
}

std::optional<BlockIndex> parseBlockIndex(std::string_view bytes, std::shared_ptr<const void> keeper) {
  Header h;
  if (bytes.size() < sizeof h + 8) return std::nullopt;
  std::memcpy(&h, bytes.data(), sizeof h);
  if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.version != kVersion || h.statsSize != sizeof(BlockStats))
    return std::nullopt;
  if (h.blocks > (bytes.size() - sizeof h - 8) / sizeof(BlockStats) ||
      bytes.size() != sizeof h + h.blocks * sizeof(BlockStats) + 8)
    return std::nullopt;
  uint64_t stored;
  std::memcpy(&stored, bytes.data() + bytes.size() - 8, 8);
  if (stored != checksum(bytes.substr(0, bytes.size() - 8))) return std::nullopt;
  BlockIndex index;
  index.identity = h.identity;
  index.from = h.from;
  index.to = h.to;
  index.blockBytes = h.blockBytes;
  index.headTime = h.headTime;
  const char* const first = bytes.data() + sizeof h;
  if (keeper && reinterpret_cast<uintptr_t>(first) % alignof(BlockStats) == 0) {
    // The blocks as they stand in the bytes: trivially copyable, written from memory as they are.
    index.blocks = std::span<const BlockStats>(reinterpret_cast<const BlockStats*>(first), h.blocks);
    index.storage = std::move(keeper);
    return index;
  }
  std::vector<BlockStats> blocks(h.blocks);
  // An index of no blocks has no storage to copy into (data() may be null).
  if (h.blocks != 0) std::memcpy(blocks.data(), first, h.blocks * sizeof(BlockStats));
  index.adopt(std::move(blocks));
  return index;
}

BlockFilter::BlockFilter(const Query& query, std::span<const SearchCriteria> menu, bool useYears, int yearFrom, int yearTo)
    : query_(query), menu_(menu), useYears_(useYears), yearFrom_(yearFrom), yearTo_(yearTo) {
  // Two points within d km of each other are at most d / R radians of latitude apart: the
  // meridian is the shortest way between two parallels. A margin covers the rounding.
  if (query.circle) {
    circleLatitudeReach_ = query.circle->maxKm / kEarthRadiusKm * 180 / std::numbers::pi;
    circleLatitudeReach_ = circleLatitudeReach_ * (1 + 1e-9) + 1e-6;
  }
}

bool BlockFilter::mayMatch(const BlockStats& b) const {
  if (b.events == 0) return false;
  if (useYears_ && (b.yearHigh < yearFrom_ || b.yearLow > yearTo_)) return false;
  const Query& q = query_;
  // An event is in the time window when the period its date covers overlaps it.
  if (q.start && b.lastHigh < *q.start) return false;
  if (q.end && b.firstLow > *q.end) return false;
  const auto known = [&](int k) -> const ValueSpan& { return b.known[static_cast<size_t>(knownFieldIndex(k))]; };
  if (q.eventId) {
    const auto id = static_cast<double>(*q.eventId);
    if (!known(field::Record).meets(id, id)) return false;
  }
  if (q.magnitude.given() || q.magnitudeTypeGiven) {
    const bool mm = known(field::MacroseismicMagnitude).meets(q.magnitude.low, q.magnitude.high);
    const bool ms = known(field::InstrumentalMagnitude).meets(q.magnitude.low, q.magnitude.high);
    switch (q.magnitudeType) {
      case MagnitudeType::Field22:
        if (!ms) return false;
        break;
      case MagnitudeType::Field26:
        if (!mm) return false;
        break;
      case MagnitudeType::None:
        return false;
      case MagnitudeType::Preferred:
        if (!mm && !ms) return false;
        break;
    }
  }
  if (q.depth.given() && !known(field::Depth).meets(q.depth.low, q.depth.high)) return false;
  if (q.intensity.given() && !known(field::MaxIntensity).meets(q.intensity.low, q.intensity.high)) return false;
  const ValueSpan& latitude = known(field::Latitude);
  const ValueSpan& longitude = known(field::Longitude);
  if (q.latitude.given() && !latitude.meets(q.latitude.low, q.latitude.high)) return false;
  if (q.longitude.given()) {
    const bool across = q.longitude.low && q.longitude.high && *q.longitude.low > *q.longitude.high;
    // Across the 180th meridian: east of the minimum or west of the maximum.
    if (across ? longitude.empty() || (longitude.high < *q.longitude.low && longitude.low > *q.longitude.high)
               : !longitude.meets(q.longitude.low, q.longitude.high))
      return false;
  }
  if (q.circle) {
    if (latitude.empty() || longitude.empty()) return false;
    if (circleLatitudeReach_ < 180 &&
        !latitude.meets(q.circle->latitude - circleLatitudeReach_, q.circle->latitude + circleLatitudeReach_))
      return false;
  }
  for (const SearchCriteria& c : menu_) {
    if (c.kind == ParameterKind::Text) {
      if (c.text.empty()) return false;  // an empty text finds nothing
      continue;
    }
    const int i = numberFieldIndex(c.searchParameter);
    if (i >= 0 && !b.menu[static_cast<size_t>(i)].meets(c.low, c.high)) return false;
  }
  return true;
}

std::shared_ptr<const BlockIndex> MemoryIndexStore::find(const FileIdentity& identity) {
  std::lock_guard<std::mutex> lock(mutex_);
  return index_ && index_->identity == identity ? index_ : nullptr;
}

bool MemoryIndexStore::wants(const FileIdentity& identity) {
  std::lock_guard<std::mutex> lock(mutex_);
  return !index_ || !(index_->identity == identity);
}

void MemoryIndexStore::keep(std::shared_ptr<const BlockIndex> index) {
  std::lock_guard<std::mutex> lock(mutex_);
  index_ = std::move(index);
}
