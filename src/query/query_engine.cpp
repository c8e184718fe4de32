#include "query/query_engine.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "catalogue/catalogue_file.h"
#include "catalogue/record.h"
#include "catalogue/survey.h"
#include "sys/files.h"
#include "query/criteria.h"
#include "query/event_formats.h"
#include "query/event_test.h"
#include "query/event_values.h"

namespace {

// An event kept for sorting: its key, its place in the file (ties keep the file's order) and
// where its line is kept.
struct Kept {
  int64_t key;
  int64_t place;
  size_t at;
  size_t length;
};

bool before(const Kept& a, const Kept& b) { return a.key != b.key ? a.key < b.key : a.place < b.place; }

constexpr int64_t kUnknownLast = std::numeric_limits<int64_t>::max();

// The sort key of `line`: smaller keys come first.
int64_t sortKey(const Query& q, std::string_view line) {
  switch (q.orderBy) {
    case OrderBy::Time: return -eventDate(line).first();
    case OrderBy::TimeAsc: return eventDate(line).first();
    case OrderBy::Magnitude:
    case OrderBy::MagnitudeAsc: {
      const std::optional<double> m = eventMagnitude(line, q.magnitudeType);
      if (!m || !(std::fabs(*m) < 1e12)) return kUnknownLast;
      const auto v = static_cast<int64_t>(std::llround(*m * 1000));
      return q.orderBy == OrderBy::Magnitude ? -v : v;
    }
    case OrderBy::File: break;
  }
  return 0;
}

// The events found, kept in order: all of them, or with a bound only the best `bound`.
class Sorter {
 public:
  Sorter(const Query& q, int64_t bound) : query_(q), bound_(bound) {}

  void add(std::string_view line) {
    const int64_t place = places_++;
    Kept k{sortKey(query_, line), place, 0, line.size()};
    if (bound_ < 0) {
      k.at = lines_.size();
      lines_.append(line);
      kept_.push_back(k);
      return;
    }
    // A heap whose top is the worst kept; each event kept has a slot of its own.
    if (static_cast<int64_t>(kept_.size()) < bound_) {
      k.at = kept_.size() * kMaxLine;
      lines_.resize(k.at + kMaxLine);
    } else if (before(k, kept_.front())) {
      k.at = kept_.front().at;
      std::pop_heap(kept_.begin(), kept_.end(), before);
      kept_.pop_back();
    } else {
      return;
    }
    std::memcpy(lines_.data() + k.at, line.data(), line.size());
    kept_.push_back(k);
    std::push_heap(kept_.begin(), kept_.end(), before);
  }

  // Calls f(line) for each event kept, in order, until f returns false.
  template <typename F>
  void forEach(F&& f) {
    std::sort(kept_.begin(), kept_.end(), before);
    for (const Kept& k : kept_)
      if (!f(std::string_view(lines_.data() + k.at, k.length))) return;
  }

 private:
  static constexpr size_t kMaxLine = 255;
  const Query& query_;
  int64_t bound_;  // -1: keep all
  int64_t places_ = 0;
  std::vector<Kept> kept_;
  std::string lines_;
};

// Beyond this many events kept under a limit, all events found are kept instead of a heap.
constexpr int64_t kLargestHeap = int64_t{1} << 20;

}  // namespace

std::string whyNotOpened(const std::string& path) {
  std::string why = "cannot be read";
  const int fd = openRegularFile(path, &why);
  if (fd >= 0) ::close(fd);
  return why;
}

QueryRun runQuery(const Query& query, const std::string& cataloguePath, OutputStream& stream, const CatalogueOpener& open) {
  QueryRun run;
  int readError = 0;
  CatalogueFile file;
  // One reading of the file: the survey's figures come from its first lines and its end.
  const std::optional<CatalogueSurvey> survey = openForSearch(file, cataloguePath, open, &readError);
  if (readError != 0) {
    run.status = QueryRun::Status::ReadFailed;
    run.errorNumber = readError;
    return run;
  }
  if (!survey) {
    run.status = QueryRun::Status::CannotOpen;
    run.reason = whyNotOpened(cataloguePath);
    return run;
  }

  // The year interval, as the menu's interval dialogue sets it; else the catalogue's span.
  int yearFrom = survey->yearFrom, yearTo = survey->yearTo;
  std::string yearFromText = survey->yearFromText, yearToText = survey->yearToText;
  if (query.yearsGiven) {
    yearFromText = query.yearFromText;
    yearToText = query.yearToText;
    yearFrom = parseInteger(yearFromText);
    yearTo = parseInteger(yearToText);
  }
  std::vector<SearchCriteria> menu;
  for (const MenuCriterion& c : query.menuCriteria)
    menu.push_back(buildCriteria(c.parameter, c.wholeInterval ? yearFromText : c.value1, c.wholeInterval ? yearToText : c.value2));
  const bool useYears = query.yearsGiven || !query.menuCriteria.empty();
  const EventTest test(query, menu, useYears, yearFrom, yearTo);

  BlockOutput out(stream);
  const std::unique_ptr<EventFormat> format = makeEventFormat(query, ReportHeading{yearFromText, yearToText});
  format->begin(out);

  const int64_t skip = query.offset - 1;
  const int64_t wanted = query.limit && *query.limit <= std::numeric_limits<int64_t>::max() - skip ? skip + *query.limit : -1;
  int64_t found = 0;
  const auto write = [&](std::string_view line) {
    ++found;
    if (found <= skip) return true;
    if (format->event(line, out)) ++run.written;
    else ++run.leftOut;
    return (wanted < 0 || found < wanted) && !out.failed();
  };
  // A count is the same in any order: nothing is kept for it.
  if (query.orderBy == OrderBy::File || query.format == OutputFormat::Count) {
    file.forEachLine([&](std::string_view line) { return !test(line) || write(line); });
  } else {
    Sorter sorter(query, wanted >= 0 && wanted <= kLargestHeap ? wanted : -1);
    file.forEachLine([&](std::string_view line) {
      if (test(line)) sorter.add(line);
      return true;
    });
    sorter.forEach(write);
  }
  if (file.readError() != 0) {
    format->readFailed(out, errorText(file.readError()));
    run.status = QueryRun::Status::ReadFailed;
    run.errorNumber = file.readError();
    out.flush();
    return run;
  }
  format->end(out, run.written);
  if (!out.flush()) {
    run.status = QueryRun::Status::OutputFailed;
    run.errorNumber = out.errorNumber();
  }
  return run;
}
