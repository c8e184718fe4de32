// What ntsearch does with each event a search finds: a CSV row, a GeoJSON feature, or nothing
// but the count. Each sink writes into a BlockOutput, allocates nothing per event, and stops the
// scan as soon as the output has failed.
#pragma once

#include <cstdint>
#include <string_view>

#include "sys/block_output.h"
#include "query/exported_fields.h"
#include "query/scan.h"

// Writes the code page 437 `text` as UTF-8. Codes 0-31 and 127 come out as their glyphs, so no
// control character reaches the output.
void writeUtf8(BlockOutput& out, std::string_view text);

// A header row of the 27 column names, then one row per event with all 27 fields: RFC 4180
// (a field holding a comma or a double quote is quoted, the quote doubled), UTF-8, CR LF.
class CsvSink final : public MatchSink {
 public:
  explicit CsvSink(BlockOutput& out);  // writes the header row
  bool match(std::string_view line) override;
  bool keepGoing() override { return !out_.failed(); }

 private:
  BlockOutput& out_;
  ExportReader reader_;
};

// A FeatureCollection, one Point feature per line, [longitude, latitude] from fields 17 and 16
// with the 27 fields as properties (numbers as JSON numbers, texts as strings, blank fields as
// null). Events whose coordinates are blank, unreadable or outside the globe are left out and
// counted.
class GeoJsonSink final : public MatchSink {
 public:
  explicit GeoJsonSink(BlockOutput& out);  // writes the collection's opening
  bool match(std::string_view line) override;
  // The feature of `line` alone, without the separator before it; false when it is left out.
  bool feature(std::string_view line);
  // The separator that comes before the next feature written ("\n" first, then ",\n").
  void separator();
  bool keepGoing() override { return !out_.failed(); }
  void finish();  // writes the collection's close
  int64_t leftOut() const { return leftOut_; }

 private:
  BlockOutput& out_;
  ExportReader reader_;
  bool first_ = true;
  bool separate_ = false;  // match() is writing: the separator goes just before the feature
  int64_t leftOut_ = 0;
};
