// Synthetic catalogues for measuring the program on large files.
//
// The same count and seed give the same bytes on every machine: the random numbers come from a
// fixed generator of our own, not from the library's distributions. Two header lines come first
// (their columns 11-14 do not read as a year), then the events, 134 characters each in the
// program's fixed columns. Years ascend from 1000 to 2020 over the catalogue; the areas are a few
// hundred names; intensities and magnitudes are in tenths, coordinates in decimal degrees, zones
// 1-80, 91 and 98. About 10% of the events have an observed intensity of 8 or more
// (intensity 8 to 11 finds them), about 1% lie in "MESSINA".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SyntheticCatalogue {
 public:
  SyntheticCatalogue(int64_t eventCount, uint64_t seed);

  // The header lines, without line ends.
  std::vector<std::string> headerLines() const;
  // The next event line (134 characters, without its line end); events come in order.
  const std::string& nextEvent();
  int64_t eventCount() const { return count_; }

 private:
  int64_t count_;
  uint64_t seed_;
  uint64_t state_;
  int64_t index_ = 0;
  std::vector<std::string> areas_;
  std::string line_;

  uint64_t next();
  int between(int low, int high);
  bool percent(int chance);
  void text(int k, const std::string& value);
  void text(int k, const char* value);
  void number(int k, long value, int columns = 0, int digits = 1);
  void decimal(int k, double value, int columns);
  template <size_t N>
  const char* pick(const char* const (&list)[N]);
};

// The whole catalogue as one string with CR LF line ends (for in-memory measurements).
std::string syntheticCatalogueText(int64_t eventCount, uint64_t seed = 1);
