#include "ntimport/catalogue_import.h"

#include "text/cp437.h"
#include "catalogue/record.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// A header line: a fixed label of 14 characters, so that columns 11-14 never hold digits,
// then the text, turned into code page 437 with control characters made harmless.
std::string headerLine(std::string_view label, std::string_view utf8Text) {
  std::string line(label);
  line.resize(14, ' ');
  for (char c : utf8ToCp437(utf8Text)) line.push_back(static_cast<unsigned char>(c) < 32 ? '?' : c);
  return std::string(cutText(line, kMaxLine));
}

}  // namespace

std::string releaseFromFileName(std::string_view fileName) {
  for (size_t i = 0; i + 1 < fileName.size(); ++i) {
    const bool startsWord = i == 0 || fileName[i - 1] == '_' || fileName[i - 1] == '-' || fileName[i - 1] == ' ';
    if (!startsWord || (fileName[i] != 'v' && fileName[i] != 'V')) continue;
    size_t end = i + 1;
    while (end < fileName.size() && ((fileName[end] >= '0' && fileName[end] <= '9') || fileName[end] == '.')) ++end;
    std::string_view release = fileName.substr(i + 1, end - i - 1);
    while (!release.empty() && release.back() == '.') release.remove_suffix(1);  // "v4.0.csv"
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
  if (source.release == "4.0") {
    lines.push_back(headerLine("* Cite as:", "Rovida A., Locati M., Camassi R., Lolli B., Gasperini P., "
                                              "Antonucci A. (2022). Catalogo Parametrico dei Terremoti"));
    lines.push_back(headerLine("*", "Italiani (CPTI15), versione 4.0. Istituto Nazionale di Geofisica e "
                                     "Vulcanologia (INGV). https://doi.org/10.13127/CPTI/CPTI15.4"));
    lines.push_back(headerLine("* and:", "Rovida A., Locati M., Camassi R., Lolli B., Gasperini P. (2020). "
                                          "The Italian earthquake catalogue CPTI15."));
  } else {
    lines.push_back(headerLine("* Cite as:", "the citation INGV gives for this version, and "
                                              "Rovida A., Locati M., Camassi R., Lolli B., Gasperini P. (2020)."));
    lines.push_back(headerLine("*", "The Italian earthquake catalogue CPTI15."));
  }
  lines.push_back(headerLine("*", "Bulletin of Earthquake Engineering 18, 2953-2984. "
                                  "https://doi.org/10.1007/s10518-020-00818-y"));
  lines.push_back(headerLine("* Format:", "converted by ntimport; one event per line in fixed columns, "
                                          "names in capitals cut to 22 characters"));
  return lines;
}

ImportResult importCatalogue(std::string_view csv, const CatalogueSource& source) {
  ImportResult result;
  auto fail = [&result](size_t line, std::string message) {
    result.catalogue.clear();
    result.error = CsvError{line, std::move(message)};
    return std::move(result);
  };

  CsvReader reader(csv);
  std::vector<std::string> row;
  if (!reader.next(row)) {
    if (reader.failed()) return fail(reader.error().line, reader.error().message);
    return fail(1, "no header row: the text is empty");
  }
  std::string message;
  const std::optional<ColumnMap> columns = mapColumns(row, message);
  if (!columns) return fail(reader.recordLine(), message);

  for (const std::string& line : headerLines(source)) {
    result.catalogue.append(line);
    result.catalogue.append(kLineEnd);
  }
  while (reader.next(row)) {
    if (row.size() != columns->columnCount)
      return fail(reader.recordLine(), "row has " + std::to_string(row.size()) + " fields, the header has " +
                                           std::to_string(columns->columnCount));
    const std::optional<std::string> line = eventLine(row, *columns, result.stats);
    if (!line) {
      if (result.stats.rowsWithoutYear++ == 0) result.stats.firstRowWithoutYear = reader.recordLine();
      continue;
    }
    result.catalogue.append(*line);
    result.catalogue.append(kLineEnd);
  }
  if (reader.failed()) return fail(reader.error().line, reader.error().message);
  if (result.stats.events == 0) return fail(reader.recordLine(), "no events: no row has a valid year");
  return result;
}
