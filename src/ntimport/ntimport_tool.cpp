/*
 * Runs one import from the command line to the exit status. runImport parses the arguments, opens
 * the CSV, refuses an OUT that is the same file, and lets importRows pull rows through a CsvReader
 * and push catalogue lines into a FileSink. The output is then either abandoned or committed, and
 * the closing report, built from the import's statistics before the commit, is printed only after
 * it. runNtimport wraps all this to turn a lack of memory into an ordinary error.
 */
#include "ntimport/ntimport_tool.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "text/command_line.h"
#include "text/cp437.h"
#include "ntimport/catalogue_import.h"
#include "ntimport/output_file.h"
#include "sys/files.h"

namespace {

// The synopsis must stay the first paragraph: after wrong usage, runImport prints this text only
// up to the first blank line.
constexpr std::string_view kUsage =
    "Usage: ntimport CSV OUT\n"
    "       ntimport --help | --version\n"
    "\n"
    "Reads the comma-separated catalogue CSV (UTF-8, RFC 4180 quoting, a header row naming the\n"
    "columns) and writes the fixed-column catalogue OUT that ntquery and ntsearch search (code\n"
    "page 437, CR LF line ends, 134 columns an event). The columns are found by their names.\n"
    "Magnitudes: the preferred Mw (MwDef) in field 26, the instrumental Mw (MwIns) in field 22\n"
    "with its method TMwIns in field 23 and its standard deviation ErMwIns in field 25; the\n"
    "header line \"* Magnitudes:\" says so, and the outputs name both types Mw from it. The\n"
    "macroseismic Mw (MwM) has no field of its own: where it is the preferred one, field 26\n"
    "holds it.\n"
    "\n"
    "OUT is written to a temporary file beside it and renamed only when complete: an error, or\n"
    "an interruption (Ctrl-C, SIGTERM, SIGHUP), leaves OUT as it was and nothing else behind.\n"
    "An existing OUT keeps its permissions; a symbolic link OUT keeps leading where it led, and\n"
    "the file there is replaced. A device, pipe or terminal (as /dev/stdout) is written directly.\n"
    "OUT may not be the CSV itself. The CSV is read as a stream: its size does not matter, but a\n"
    "row may hold at most 1 MiB (1048576 bytes).\n"
    "\n"
    "At the end, standard error tells how many events were written, which fields were left\n"
    "blank and why, which texts were cut, and which distinct texts the cut made identical.\n"
    "(A file named like an option: give it as ./--help, or after --.)\n"
    "\n"
    "The sample catalogue installed with the program, CPTI15 version 4.0 imported this way:\n"
    "  " NTQUERY_SAMPLE
    "\n"
    "\n"
    "Exit status: 0 written, 1 the CSV cannot be read or is malformed or OUT cannot be\n"
    "written (nothing written then), 2 wrong usage, 128+n ended by signal n.\n";

constexpr size_t kGroupsShown = 30;     // per field, in the closing report
constexpr size_t kSpellingsShown = 10;  // per group

// The CSV file, read in blocks from start to end (a pipe or a device as well as a file).
class FileCsvSource final : public ByteSource {
 public:
  // Takes over the descriptor and closes it when destroyed, hence no copies: a second owner would
  // close it twice.
  explicit FileCsvSource(int fd) : fd_(fd) {}
  ~FileCsvSource() override { ::close(fd_); }
  FileCsvSource(const FileCsvSource&) = delete;
  FileCsvSource& operator=(const FileCsvSource&) = delete;

  ReadResult read(char* buffer, size_t size) override {
    // A read interrupted by a signal before any data arrived is tried again; any other failure is
    // returned as its errno. At the end of the input the result is size 0 with error 0.
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) return {static_cast<size_t>(n), 0};
      if (errno != EINTR) return {0, errno};
    }
  }

 private:
  int fd_;
};

// The output file as the import's sink.
class FileSink final : public CatalogueSink {
 public:
  // Holds only a reference, so the OutputFile must outlive the sink.
  explicit FileSink(OutputFile& file) : file_(file) {}
  // Returns no result: runImport learns of a failed write from commit, which checks the flush
  // before it renames anything.
  void write(std::string_view bytes) override { file_.write(bytes); }

 private:
  OutputFile& file_;
};

// "1 row", "2 rows".
std::string counted(int64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// The catalogue's names are in code page 437, while the report is UTF-8, hence the conversion.
std::string fieldLabel(int field) { return "field " + std::to_string(field) + " \"" + cp437ToUtf8(parameter(field).name) + "\""; }

// The groups of texts that the cut makes identical, one line each.
std::string groupLines(const TextCuts& cuts) {
  std::string out;
  size_t shown = 0;
  for (const auto& [cut, group] : cuts.byCut) {
    // A cut form with a single spelling lost no distinction, so it is neither shown nor counted
    // towards the limit.
    if (group.spellings.size() < 2) continue;
    // True on reaching the group after the last one allowed: with 31 shared groups, 30 are listed
    // and the line says "1 group more".
    if (shown++ == kGroupsShown) {
      out += "ntimport:   ... and " + counted(cuts.groups() - static_cast<int64_t>(kGroupsShown), "group", "groups") + " more\n";
      break;
    }
    // The map is ordered by hash, which means nothing to a reader, so the spellings are sorted by
    // their bytes. The views point into the group and copy no text.
    std::vector<std::string_view> spellings;
    for (const auto& entry : group.spellings) spellings.push_back(entry.second);
    std::sort(spellings.begin(), spellings.end());
    out += "ntimport:   \"" + cp437ToUtf8(cut) + "\":";
    for (size_t i = 0; i < spellings.size() && i < kSpellingsShown; ++i)
      out += std::string(i == 0 ? " \"" : ", \"") + std::string(spellings[i]) + "\"";
    if (spellings.size() > kSpellingsShown) out += " and " + std::to_string(spellings.size() - kSpellingsShown) + " more";
    out += "\n";
  }
  return out;
}

std::string cutSummary(const TextCuts& cuts, int field, std::string_view what) {
  // The colon appears only when group lines follow; with no groups, groupLines adds nothing and
  // the sentence ends the line.
  return std::to_string(cuts.distinct()) + " " + std::string(what) + "; the cut to " + std::to_string(parameter(field).width) +
         " characters makes " + std::to_string(cuts.madeIdentical()) + " of them identical to another, in " +
         counted(cuts.groups(), "group", "groups") + (cuts.groups() > 0 ? ":\n" : "\n") + groupLines(cuts);
}

struct Arguments {
  CommandAction action = CommandAction::UsageError;
  std::string csvPath;
  std::string outPath;
  std::string error;  // for a usage error: what is wrong, empty when only the count is
};

// CSV and OUT; no options but --help and --version.
Arguments parseArguments(int argc, const char* const* argv) {
  Arguments parsed;
  // Skips the program's name, so argc must be at least 1.
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  std::vector<std::string_view> paths;
  // Only collects the operands in order; how many there are is checked once the whole line has
  // been read.
  const auto operand = [&paths](std::string_view path) {
    paths.push_back(path);
    return std::string();
  };
  const CommandOutcome outcome = readCommandLine(args, {{}, operand, {}, ""});
  parsed.action = outcome.action;
  parsed.error = outcome.error;
  // Comes before the count of paths, so that "--help" alone is not taken for a missing CSV and
  // OUT.
  if (parsed.action != CommandAction::Run) return parsed;
  if (paths.size() != 2) {
    // The error text stays as it was, so for a wrong count alone runImport prints just the usage
    // lines.
    parsed.action = CommandAction::UsageError;
    return parsed;
  }
  parsed.csvPath = paths[0];
  parsed.outPath = paths[1];
  return parsed;
}

int writeToOutput(std::ostream& out, std::ostream& err, std::string_view text) {
  out << text;
  // Flushed before the test, since a full disk or closed output may show only when the buffered
  // text is really written.
  out.flush();
  if (out) return 0;
  err << "ntimport: write error: standard output\n";
  return 1;
}

}  // namespace

std::string importSummary(const ImportStats& stats, const std::string& outPath) {
  std::string out = "ntimport: wrote " + std::to_string(stats.events) + " events to " + outPath + "\n";
  if (stats.rowsWithoutYear > 0)
    out += "ntimport: left out " + counted(stats.rowsWithoutYear, "row", "rows") +
           " without a year from 1 to 9999 (the first on line " + std::to_string(stats.firstRowWithoutYear) + ")\n";
  out += "ntimport: left " + counted(stats.blankCount(), "field", "fields") + " blank" + (stats.blanks.empty() ? "\n" : ":\n");
  // The map's key order lists the blanks by field number, then by reason in the order of the enum.
  for (const auto& [key, blank] : stats.blanks)
    out += "ntimport:   " + fieldLabel(key.first) + ": " + std::to_string(blank.count) + " " +
           std::string(blankReasonText(key.second)) + " (first: \"" + blank.example + "\")\n";
  for (int field = 1; field <= kParameterCount; ++field) {
    // Indexed by the field number itself, which is why the loop runs from 1 and slot 0 is not
    // read.
    const int64_t cut = stats.textsCut[static_cast<size_t>(field)];
    if (cut > 0)
      out += "ntimport: cut " + counted(cut, "text", "texts") + " of " + fieldLabel(field) + " to " +
             std::to_string(parameter(field).width) + " characters\n";
  }
  // The area names are reported even when none were noted: an empty TextCuts stands in. Other text
  // fields appear below only if the cut made some of their texts identical.
  const auto areas = stats.texts.find(field::Area);
  out += "ntimport: " + cutSummary(areas == stats.texts.end() ? TextCuts{} : areas->second, field::Area, "distinct area names");
  for (const auto& [field, cuts] : stats.texts)
    if (field != field::Area && cuts.groups() > 0)
      out += "ntimport: " + fieldLabel(field) + ": " + cutSummary(cuts, field, "distinct texts");
  if (stats.textsUntrackedFrom != 0)
    out += "ntimport: more than " + std::to_string(ImportStats::kTextsTracked) + " distinct texts: those first met from line " +
           std::to_string(stats.textsUntrackedFrom) + " on are left out of the counts of distinct texts\n";
  return out;
}

namespace {

int runImport(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  const Arguments arguments = parseArguments(argc, argv);
  switch (arguments.action) {
    case CommandAction::Help:
      return writeToOutput(out, err, kUsage);
    case CommandAction::Version:
      return writeToOutput(out, err, "ntimport " NTQUERY_VERSION "\n");
    case CommandAction::UsageError:
      if (!arguments.error.empty()) err << "ntimport: " << arguments.error << "\n";
      // The + 1 keeps the line end of the last synopsis line and drops the blank line after it.
      err << kUsage.substr(0, kUsage.find("\n\n") + 1) << "Try \"ntimport --help\" for more.\n";
      return 2;
    case CommandAction::Run:
      break;
  }
  const std::string& csvPath = arguments.csvPath;
  const std::string& outPath = arguments.outPath;

  // O_NOCTTY keeps a terminal given as CSV from becoming the controlling terminal.
  const int fd = ::open(csvPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    err << "ntimport: cannot read " << csvPath << ": " << errorText(errno) << "\n";
    return 1;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // From here on, each return closes the descriptor through this object.
  FileCsvSource input(fd);
  // OUT must not be the CSV itself, by whatever name or link (writing it would destroy the input).
  struct stat in {
  }, to{};
  // Device and inode together identify a file, so hard and symbolic links are caught too. The CSV
  // side asks the open descriptor, not the path again. If OUT does not exist yet, stat fails and
  // the import goes on.
  if (::fstat(fd, &in) == 0 && ::stat(outPath.c_str(), &to) == 0 && in.st_dev == to.st_dev && in.st_ino == to.st_ino) {
    err << "ntimport: " << outPath << " is the CSV file itself (" << csvPath << "): OUT must be another file; nothing written\n";
    return 2;
  }
  // The source gets the name without its folders: "data/a.csv" becomes "a.csv".
  const size_t slash = csvPath.rfind('/');
  CatalogueSource source;
  source.fileName = slash == std::string::npos ? csvPath : csvPath.substr(slash + 1);
  source.release = releaseFromFileName(source.fileName);

  OutputFile file;
  std::string error;
  // For a regular or new OUT this creates the temporary file beside it; OUT itself is untouched
  // until commit.
  if (!file.open(outPath, error)) {
    err << "ntimport: " << error << "\n";
    return 1;
  }
  CsvReader reader(input);
  FileSink sink(file);
  const ImportOutcome outcome = importRows(reader, source, sink);
  if (outcome.error) {
    // Removes the temporary file before the error is reported.
    file.abandon();
    // A read failure concerns the file as a whole; other errors name the line in the form
    // "file:line:".
    if (outcome.error->kind == CsvError::Kind::Read)
      err << "ntimport: cannot read " << csvPath << ": " << outcome.error->message << "; nothing written\n";
    else err << "ntimport: " << csvPath << ":" << outcome.error->line << ": " << outcome.error->message << "; nothing written\n";
    return 1;
  }
  const std::string summary = importSummary(outcome.stats, outPath);  // before the rename: it may run short of memory
  // On failure commit has already abandoned the output, so no cleanup is needed here.
  if (!file.commit(error)) {
    err << "ntimport: " << error << "\n";
    return 1;
  }
  // Printed only now, because it states that the events were written.
  err << summary;
  return 0;
}

}  // namespace

int runNtimport(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  // Catching here also guarantees that the stack unwinds: OutputFile's destructor then removes an
  // uncommitted temporary file, whereas an uncaught exception may end the program without running
  // destructors.
  try {
    return runImport(argc, argv, out, err);
  } catch (const std::bad_alloc&) {
    // The rows have their own message, naming the row; this is for the rest (the summary).
    err << "ntimport: out of memory; nothing written\n";
    return 1;
  }
}
