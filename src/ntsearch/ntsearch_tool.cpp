#include "ntsearch/ntsearch_tool.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <sys/stat.h>

#include <optional>

#include "ntsearch/index_cache.h"
#include "ntsearch/search_options.h"
#include "query/parallel_scan.h"
#include "query/query_engine.h"
#include "sys/block_output.h"
#include "sys/files.h"
#include "text/cp437.h"

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Below this a catalogue is read whole as fast as its statistics would be.
constexpr off_t kSmallestIndexed = 1 << 20;

// The end of a run whose output may have failed: a reader that went away ends it quietly.
int writeFailure(int errorNumber, std::string& errors) {
  if (errorNumber == EPIPE) return kDone;
  errors += writeErrorLine(errorNumber);
  return kFailed;
}

int outputStatus(const BlockOutput& out, std::string& errors) {
  return out.failed() ? writeFailure(out.errorNumber(), errors) : kDone;
}

std::string eventsLeftOut(int64_t count) {
  return "ntsearch: " + std::to_string(count) + (count == 1 ? " event" : " events") + " without coordinates left out\n";
}

}  // namespace

std::string writeErrorLine(int errorNumber) { return std::string("ntsearch: write error: ") + std::strerror(errorNumber) + "\n"; }

int runNtsearch(const std::vector<std::string_view>& args, int outFd, std::string& errors, const CatalogueOpener& open) {
  const ParsedCommandLine command = parseSearchCommandLine(args);
  BlockOutput out(outFd);
  switch (command.action) {
    case ParsedCommandLine::Action::UsageError:
      errors += "ntsearch: " + command.error + "\n";
      return kUsage;
    case ParsedCommandLine::Action::Help:
      out.write(searchUsageText());
      out.flush();
      return outputStatus(out, errors);
    case ParsedCommandLine::Action::Version:
      out.write("ntsearch " NTQUERY_VERSION "\n");
      out.flush();
      return outputStatus(out, errors);
    case ParsedCommandLine::Action::Run:
      break;
  }
  DescriptorStream stream(outFd);
  const int threads = command.threads > 0 ? command.threads : availableProcessors();
  QueryRunSetup setup{threads, 0, open};
  // The block statistics cache, for a catalogue large enough to gain from it.
  std::optional<FileIndexStore> cache;
  struct stat st {};
  if (!command.noIndex && ::stat(command.cataloguePath.c_str(), &st) == 0 && st.st_size >= kSmallestIndexed) {
    cache.emplace(defaultIndexFolder(), command.cataloguePath, [&](const std::string& line) {
      if (command.verbose) errors += "ntsearch: " + line + "\n";
    });
    setup.blockIndex = &*cache;
  }
  QueryRun run;
  try {
    run = runQuery(command.query, command.cataloguePath, stream, setup);
  } catch (const std::bad_alloc&) {
    // Whatever went out before is not the answer: the status says so, and the line why.
    errors += command.query.orderBy != OrderBy::File
                  ? "ntsearch: out of memory: every event found is kept to be sorted (add --limit, or narrow the "
                    "search); the output is incomplete\n"
                  : "ntsearch: out of memory; the output is incomplete\n";
    return kFailed;
  }
  switch (run.status) {
    case QueryRun::Status::CannotOpen:
      errors += "ntsearch: cannot open the catalogue \"" + printableText(command.cataloguePath) + "\": " + run.reason + "\n";
      return kFailed;
    case QueryRun::Status::ReadFailed:
      errors += "ntsearch: read error: " + errorText(run.errorNumber) + "\n";
      return kFailed;
    case QueryRun::Status::OutputFailed:
      return writeFailure(run.errorNumber, errors);
    case QueryRun::Status::TooLarge:  // ntsearch sets no sort memory: its order takes what it needs
    case QueryRun::Status::Done:
      break;
  }
  // Told only once the output reached its reader.
  if (run.leftOut > 0) errors += eventsLeftOut(run.leftOut);
  return kDone;
}
