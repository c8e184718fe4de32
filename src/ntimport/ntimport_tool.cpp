#include "sys/files.h"
#include "ntimport/ntimport_tool.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "text/cp437.h"
#include "ntimport/catalogue_import.h"
#include "ntimport/output_file.h"

namespace {

constexpr std::string_view kUsage =
    "usage: ntimport CSV OUT\n"
    "  reads the comma-separated catalogue CSV (UTF-8, a header row naming the columns) and\n"
    "  writes the fixed-column catalogue OUT (code page 437, CR LF line ends)\n"
    "  The sample catalogue installed with the program, CPTI15 version 4.0 imported this way:\n"
    "  " NTQUERY_SAMPLE "\n";

// The whole file at `path`; false with `error` set when it cannot be read.
bool readWholeFile(const std::string& path, std::string& bytes, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read " + path + ": " + errorText(errno);
    return false;
  }
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read " + path + ": " + errorText(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.append(block, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

// "1 row", "2 rows".
std::string counted(int64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string fieldLabel(int field) {
  return "field " + std::to_string(field) + " \"" + cp437ToUtf8(parameter(field).name) + "\"";
}

}  // namespace

std::string importSummary(const ImportStats& stats, const std::string& outPath) {
  std::string out = "ntimport: wrote " + std::to_string(stats.events) + " events to " + outPath + "\n";
  if (stats.rowsWithoutYear > 0)
    out += "ntimport: left out " + counted(stats.rowsWithoutYear, "row", "rows") +
           " without a year from 1 to 9999 (the first on line " +
           std::to_string(stats.firstRowWithoutYear) + ")\n";
  out += "ntimport: left " + counted(stats.blankCount(), "field", "fields") + " blank" +
         (stats.blanks.empty() ? "\n" : ":\n");
  for (const auto& [key, blank] : stats.blanks)
    out += "ntimport:   " + fieldLabel(key.first) + ": " + std::to_string(blank.count) + " " +
           std::string(blankReasonText(key.second)) + " (first: \"" + blank.example + "\")\n";
  for (int field = 1; field <= kParameterCount; ++field) {
    const int64_t cut = stats.textsCut[static_cast<size_t>(field)];
    if (cut > 0)
      out += "ntimport: cut " + counted(cut, "text", "texts") + " of " + fieldLabel(field) + " to " +
             std::to_string(parameter(field).width) + " characters\n";
  }
  out += "ntimport: " + counted(stats.distinctAreaNames(), "distinct area name", "distinct area names") +
         "; the cut to " + std::to_string(parameter(field::Area).width) + " characters makes " +
         std::to_string(stats.areaNamesMadeIdentical()) + " of them identical to another, in " +
         counted(stats.areaNameGroupsMadeIdentical(), "group", "groups") + "\n";
  return out;
}

int runNtimport(int argc, const char* const* argv, std::ostream& err) {
  if (argc != 3) {
    err << kUsage;
    return 2;
  }
  const std::string csvPath = argv[1];
  const std::string outPath = argv[2];

  std::string csv;
  std::string error;
  if (!readWholeFile(csvPath, csv, error)) {
    err << "ntimport: " << error << "\n";
    return 1;
  }
  const size_t slash = csvPath.rfind('/');
  CatalogueSource source;
  source.fileName = slash == std::string::npos ? csvPath : csvPath.substr(slash + 1);
  source.release = releaseFromFileName(source.fileName);

  const ImportResult result = importCatalogue(csv, source);
  if (result.error) {
    err << "ntimport: " << csvPath << ":" << result.error->line << ": " << result.error->message
        << "; nothing written\n";
    return 1;
  }
  if (!writeWholeFile(outPath, result.catalogue, error)) {
    err << "ntimport: " << error << "\n";
    return 1;
  }
  err << importSummary(result.stats, outPath);
  return 0;
}
