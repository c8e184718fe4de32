// The import: comma-separated rows in, the catalogue's lines out as they are made.
// Nothing here touches a file, so tests and fuzzers can feed it any text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ntimport/csv_reader.h"
#include "ntimport/event_line.h"

// What the header lines of the catalogue say about where it came from.
struct CatalogueSource {
  std::string fileName;  // the source file's name without its folders (UTF-8)
  std::string release;   // the catalogue's version, such as "4.0"; empty when unknown
};

// The release named in a file name such as "CPTI15_v4.0.csv" ("4.0"); empty when it names none.
std::string releaseFromFileName(std::string_view fileName);

// The lines that open the catalogue, without line ends: the catalogue's name and release, the
// source file, the licence and the citation. Code page 437, at most 255 characters each, and
// none of them reads as an event (columns 11-14 never hold a number).
std::vector<std::string> headerLines(const CatalogueSource& source);

// Where the catalogue's bytes go, as they are made.
class CatalogueSink {
 public:
  virtual ~CatalogueSink() = default;
  virtual void write(std::string_view bytes) = 0;
};

struct ImportOutcome {
  ImportStats stats;
  std::optional<CsvError> error;  // set when the text is malformed or a row cannot be held
};

// Reads the comma-separated text (a header row naming the columns, then one row per event) and
// writes the catalogue to `out`: the header lines once the header row names every column, then
// one event line per row, each ending CR LF. A row with another number of fields than the
// header, a missing column, broken quoting, a row longer than the reader's limit, a row that
// memory cannot hold, or a text without a single event is an error naming its line (and the
// row, counted from 1 after the header, where the row itself is at fault); what was written
// before it is then to be thrown away.
ImportOutcome importRows(CsvReader& reader, const CatalogueSource& source, CatalogueSink& out);
