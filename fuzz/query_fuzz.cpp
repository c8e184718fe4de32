// A query from any parameters, as the service takes them, run on any catalogue.
//
// Input: NAME=VALUE parameters, one per line, then an empty line, then the catalogue's bytes.
// Whatever the parameters, parsing ends in a query or a one-line error; a query runs in every
// format, and the formats agree with each other: as many text lines and CSV rows as the count,
// 14 columns on every text line, text, GeoJSON and KML writing the count less what they leave out, and
// no control character in the XML but line ends.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "query/query_engine.h"
#include "query/query_parameters.h"
#include "query/query_parser.h"
#include "support/memory_source.h"
#include "support/string_stream.h"

namespace {

size_t countOf(std::string_view text, char c) {
  size_t n = 0;
  for (const char x : text) n += x == c;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find("\n\n");
  const std::string_view parameters = input.substr(0, split);
  const std::string catalogue(split == std::string_view::npos ? std::string_view() : input.substr(split + 2));

  QueryParser parser;
  std::string error;
  for (size_t at = 0; at <= parameters.size() && error.empty();) {
    const size_t end = std::min(parameters.find('\n', at), parameters.size());
    const std::string_view pair = parameters.substr(at, end - at);
    at = end + 1;
    if (pair.empty()) continue;
    const size_t equals = pair.find('=');
    const std::string_view name = pair.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    const QueryParameter* p = findQueryParameter(name);
    if (!p || !p->service) return 0;
    const std::string_view values[] = {value};
    error = parser.add(*p, name, values);
  }
  QueryParser::Result r = parser.finish();
  if (!error.empty() || !r.query) {
    const std::string& e = error.empty() ? r.error : error;
    FUZZ_CHECK(!e.empty() && e.find('\n') == std::string::npos);
    return 0;
  }
  const auto open = [&](const std::string&) -> std::unique_ptr<ByteSource> {
    return std::make_unique<MemorySource>(catalogue, std::vector<size_t>{7, 300, 1});
  };
  const auto run = [&](OutputFormat format, QueryRun* outcome = nullptr) {
    Query q = *r.query;
    q.format = format;
    StringStream out;
    QueryRunSetup setup;
    setup.open = open;
    const QueryRun result = runQuery(q, "memory", out, setup);
    FUZZ_CHECK(result.status == QueryRun::Status::Done);
    if (outcome) *outcome = result;
    return out.bytes;
  };
  const std::string count = run(OutputFormat::Count);
  const int64_t found = std::stoll(count);

  // The text format: a header and a line of 14 columns for each event it writes (those without
  // an epicentre are left out).
  QueryRun textRun;
  const std::string text = run(OutputFormat::Text, &textRun);
  FUZZ_CHECK(textRun.written + textRun.leftOut == found);
  FUZZ_CHECK(static_cast<int64_t>(countOf(text, '\n')) == textRun.written + 1);
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    FUZZ_CHECK(countOf(std::string_view(text).substr(at, end - at), '|') == 13);
    at = end + 1;
  }
  FUZZ_CHECK(static_cast<int64_t>(countOf(run(OutputFormat::Csv), '\n')) >= found + 1);
  for (const OutputFormat format : {OutputFormat::GeoJson, OutputFormat::Kml, OutputFormat::QuakeMl}) {
    QueryRun outcome;
    const std::string bytes = run(format, &outcome);
    FUZZ_CHECK(outcome.written + outcome.leftOut == found);
    if (format == OutputFormat::GeoJson) continue;
    for (const char c : bytes) FUZZ_CHECK(static_cast<unsigned char>(c) >= 32 || c == '\n');
  }
  run(OutputFormat::Report);
  return 0;
}
