// A stand-in for the search engine behind ntserve's query method: parameters `minmagnitude`
// (minmag), `events` (how many lines the answer has), `fail` (the catalogue read fails after
// that many lines) and `format`. Each event is one line "event K\n" padded to `lineBytes`; an
// answer without events is a format's empty frame.
#pragma once

#include <charconv>
#include <string>

#include "ntserve/query_method.h"

namespace servetest {

class FakeSearch final : public PreparedSearch {
 public:
  FakeSearch(long events, long failAfter, bool count, size_t lineBytes)
      : events_(events), failAfter_(failAfter), count_(count), lineBytes_(lineBytes) {}
  SearchOutcome run(const CatalogueSnapshot&, SearchOutput& out) const override {
    SearchOutcome outcome;
    if (count_) {
      out.write(std::to_string(events_) + "\n");
      outcome.events = events_;
      return outcome;
    }
    // Like the engine's formats: the frame comes with the first event, or whole at the end.
    if (events_ == 0) out.write("<frame>\n</frame>\n");
    for (long k = 0; k < events_; ++k) {
      if (k == failAfter_) return {false, k, "read error"};
      std::string line = "event " + std::to_string(k);
      line.resize(lineBytes_ - 1, ' ');
      line += '\n';
      if (!out.write(line)) break;
      ++outcome.events;
    }
    if (failAfter_ == events_) return {false, events_, "read error"};
    return outcome;
  }
  std::string contentType() const override { return count_ ? "text/plain" : "text/plain; charset=UTF-8"; }

 private:
  long events_, failAfter_;
  bool count_;
  size_t lineBytes_;
};

class FakeQuery final : public QueryMethod {
 public:
  size_t lineBytes = 64;
  const std::vector<QueryParameterInfo>& parameters() const override { return parameters_; }
  std::unique_ptr<PreparedSearch> prepare(const QueryArguments& arguments, bool countOnly, std::string& error) const override {
    long events = 3, failAfter = -1;
    for (const auto& [name, value] : arguments) {
      long number = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
      const bool isNumber = ec == std::errc() && end == value.data() + value.size();
      if (name == "format") continue;
      if (!isNumber) {
        error = name + ": \"" + value + "\" is not a number";
        return nullptr;
      }
      if (name == "events") events = number;
      if (name == "fail") failAfter = number;
    }
    return std::make_unique<FakeSearch>(events, failAfter, countOnly, lineBytes);
  }

 private:
  std::vector<QueryParameterInfo> parameters_ = {
      {"minmagnitude", {"minmag"}, "xs:double", "magnitude at least M", {}, ""},
      {"events", {}, "xs:int", "how many events", {}, ""},
      {"fail", {}, "xs:int", "fail after so many", {}, ""},
      {"format", {}, "xs:string", "the form", {"xml", "text"}, "xml"},
  };
};

}  // namespace servetest
