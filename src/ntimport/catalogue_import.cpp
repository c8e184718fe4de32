/*
 * Turns the reader's records into catalogue lines and hands them to the sink as they are made, so
 * the rows are never held together in memory. importRows() wraps readRows(), which takes the
 * header record, maps its columns, writes the header lines and then one line for each row with a
 * valid year. Counts and error share one ImportOutcome: the first fault stops the reading and is
 * stored there, and the counts gathered until then stay.
 */
#include "ntimport/catalogue_import.h"

#include "text/cp437.h"
#include "catalogue/catalogue_header.h"
#include "catalogue/record.h"

#include <new>

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// A header line: a fixed label of 14 characters, so that columns 11-14 never hold digits,
// then the text, turned into code page 437 with control characters made harmless.
std::string headerLine(std::string_view label, std::string_view utf8Text) {
  std::string line(label);
  line.resize(14, ' ');
  // The cast matters where char is signed: code page 437 bytes from 128 up would be negative,
  // count as below 32 and turn into '?'.
  for (char c : utf8ToCp437(utf8Text)) line.push_back(static_cast<unsigned char>(c) < 32 ? '?' : c);
  return std::string(cutText(line, kMaxLine));
}

}  // namespace

std::string releaseFromFileName(std::string_view fileName) {
  // Stopping one short of the end means a 'v' has at least one character after it; written as i +
  // 1, the test also holds for an empty name, where size() - 1 would wrap.
  for (size_t i = 0; i + 1 < fileName.size(); ++i) {
    const bool startsWord = i == 0 || fileName[i - 1] == '_' || fileName[i - 1] == '-' || fileName[i - 1] == ' ';
    if (!startsWord || (fileName[i] != 'v' && fileName[i] != 'V')) continue;
    size_t end = i + 1;
    while (end < fileName.size() && ((fileName[end] >= '0' && fileName[end] <= '9') || fileName[end] == '.')) ++end;
    // For "CPTI15_v4.0.csv" the run after the 'v' is "4.0.", as the dot of the extension belongs
    // to it; dropping the dots at its end leaves "4.0".
    std::string_view release = fileName.substr(i + 1, end - i - 1);
    while (!release.empty() && release.back() == '.') release.remove_suffix(1);  // "v4.0.csv"
    // A 'v' with no digits after it, or with a dot first ("v.5"), is passed over and the search
    // goes on.
    if (!release.empty() && release.front() != '.') return std::string(release);
  }
  return {};
}

std::vector<std::string> headerLines(const CatalogueSource& source) {
  const std::string release = source.release.empty() ? "unknown" : source.release;
  std::vector<std::string> lines = {
      headerLine("* Catalogue:", "CPTI15, Catalogo Parametrico dei Terremoti Italiani, version " + release),
      headerLine("* Source:", "Istituto Nazionale di Geofisica e Vulcanologia (INGV), file " + source.fileName),
      headerLine("* Licence:", "Creative Commons Attribution 4.0 International (CC BY 4.0)"),
  };
  // Compared as text: "4" or "4.00" takes the general citation below, as an unknown release does.
  if (source.release == "4.0") {
    lines.push_back(headerLine("* Cite as:",
                               "Rovida A., Locati M., Camassi R., Lolli B., Gasperini P., "
                               "Antonucci A. (2022). Catalogo Parametrico dei Terremoti"));
    lines.push_back(headerLine("*",
                               "Italiani (CPTI15), versione 4.0. Istituto Nazionale di Geofisica e "
                               "Vulcanologia (INGV). https://doi.org/10.13127/CPTI/CPTI15.4"));
    lines.push_back(headerLine("* and:",
                               "Rovida A., Locati M., Camassi R., Lolli B., Gasperini P. (2020). "
                               "The Italian earthquake catalogue CPTI15."));
  } else {
    lines.push_back(headerLine("* Cite as:",
                               "the citation INGV gives for this version, and "
                               "Rovida A., Locati M., Camassi R., Lolli B., Gasperini P. (2020)."));
    lines.push_back(headerLine("*", "The Italian earthquake catalogue CPTI15."));
  }
  // Completes the citation that both branches above leave open at the article's title, so it has
  // to follow them directly.
  lines.push_back(headerLine("*",
                             "Bulletin of Earthquake Engineering 18, 2953-2984. "
                             "https://doi.org/10.1007/s10518-020-00818-y"));
  lines.push_back(headerLine("* Format:",
                             "converted by ntimport; one event per line in fixed columns, "
                             "names in capitals cut to 22 characters"));
  lines.push_back(headerLine(kMagnitudesLabel,
                             "field 26 Mw preferred (MwDef); field 22 Mw instrumental (MwIns, "
                             "its method in field 23: MWMT moment tensor, PRY_ proxy)"));
  return lines;
}

namespace {

// "row 12", counted from 1 after the header row; "the header row" for the first record.
std::string rowName(const CsvReader& reader) {
  // The header is record 1, so the third record read is "row 2".
  return reader.recordCount() <= 1 ? "the header row" : "row " + std::to_string(reader.recordCount() - 1);
}

CsvError readerError(const CsvReader& reader) {
  CsvError error = reader.error();
  // The reader's text, "longer than 1048576 bytes", is made to fit inside this sentence. The
  // reader counts a record before it reads its fields, so the row named is the one that was too
  // long.
  if (error.kind == CsvError::Kind::TooLong)
    error.message = rowName(reader) + " is " + error.message + ", more than a row may hold";
  return error;
}

void writeLine(CatalogueSink& out, std::string_view line) {
  out.write(line);
  out.write(kLineEnd);
}

void readRows(CsvReader& reader, const CatalogueSource& source, CatalogueSink& out, ImportOutcome& outcome) {
  auto fail = [&outcome](size_t line, std::string message) { outcome.error = CsvError{line, std::move(message)}; };
  if (!reader.next()) {
    if (reader.failed()) return void(outcome.error = readerError(reader));
    return fail(1, "no header row: the text is empty");
  }
  std::string message;
  // Mapped before anything is written: a wrong header leaves the sink untouched.
  const std::optional<ColumnMap> columns = mapColumns(reader.record(), message);
  if (!columns) return fail(reader.recordLine(), message);

  for (const std::string& line : headerLines(source)) writeLine(out, line);
  while (reader.next()) {
    const CsvRecord& row = reader.record();
    // Must come before eventLine(), which picks cells by the header's positions; CsvRecord does
    // not check an index, so a short row would be read past its last field.
    if (row.size() != columns->columnCount)
      return fail(reader.recordLine(),
                  "row has " + std::to_string(row.size()) + " fields, the header has " + std::to_string(columns->columnCount));
    const std::optional<std::string> line = eventLine(row, *columns, outcome.stats, reader.recordLine());
    if (!line) {
      // A row without a valid year is skipped and counted, not an error; the line of the first one
      // is kept.
      if (outcome.stats.rowsWithoutYear++ == 0) outcome.stats.firstRowWithoutYear = reader.recordLine();
      continue;
    }
    writeLine(out, *line);
  }
  // next() gives false at the end of the text and on a fault alike, so the two are told apart
  // here.
  if (reader.failed()) return void(outcome.error = readerError(reader));
  if (outcome.stats.events == 0) return fail(reader.recordLine(), "no events: no row has a valid year");
}

}  // namespace

ImportOutcome importRows(CsvReader& reader, const CatalogueSource& source, CatalogueSink& out) {
  ImportOutcome outcome;
  try {
    // The outcome lives outside the try, so the counts survive running out of memory. Other
    // exceptions, such as one thrown by the sink, pass through to the caller.
    readRows(reader, source, out, outcome);
  } catch (const std::bad_alloc&) {
    // Every row the reader accepts is small enough; memory may still run short under a limit.
    outcome.error = CsvError{reader.recordLine(), rowName(reader) + ": out of memory", CsvError::Kind::Syntax};
  }
  return outcome;
}
