// The import run on comma-separated text in memory, into memory: the text read through the
// memory byte source, the catalogue's bytes kept in a string.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ntimport/catalogue_import.h"
#include "ntimport/csv_reader.h"
#include "support/memory_source.h"

struct ImportResult {
  std::string catalogue;  // header lines, then one event line per row; each line ends CR LF
  ImportStats stats;
  std::optional<CsvError> error;  // set when the text is malformed; `catalogue` is then empty
};

inline ImportResult importText(std::string_view csv, const CatalogueSource& source) {
  struct StringSink final : CatalogueSink {
    explicit StringSink(std::string& into) : catalogue(into) {}
    void write(std::string_view bytes) override { catalogue.append(bytes); }
    std::string& catalogue;
  };
  ImportResult result;
  MemorySource text{std::string(csv)};
  CsvReader reader(text);
  StringSink sink(result.catalogue);
  ImportOutcome outcome = importRows(reader, source, sink);
  result.stats = std::move(outcome.stats);
  result.error = std::move(outcome.error);
  if (result.error) result.catalogue.clear();
  return result;
}
