// The service's routes, independent of any HTTP library: a request (method, path, decoded
// parameters) in, what to answer out. Only fixed names exist: the page's embedded files and the
// methods under /fdsnws/event/1/. Every parameter is checked before anything runs: the query's
// through the engine's table, the service's own (nodata) and the standard's that this catalogue
// cannot honour here, each refused with a 400 that says why.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ntserve/catalogue_watch.h"
#include "ntserve/page_files.h"
#include "ntserve/query_method.h"

struct ServiceRequest {
  std::string_view method;       // as sent
  std::string_view path;         // decoded, without the query
  QueryArguments arguments;      // decoded, in order
  std::string argumentsProblem;  // why the parameters cannot be read (a NUL byte ...), or empty
  std::string origin;            // "http://HOST:PORT", for the documentation's address
  std::string url;               // the request as submitted, for error bodies
  timespec received{};
};

struct ServiceReply {
  int status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  const PageFile* pageFile = nullptr;  // set: the body is this embedded file
  // Set: the body is this search's answer, streamed; when it finds nothing the status is
  // nodataStatus (204, or 404 with an error body).
  std::shared_ptr<const PreparedSearch> search;
  std::shared_ptr<const CatalogueSnapshot> catalogue;
  int nodataStatus = 204;
};

// What the catalogs and contributors methods name: the catalogue's file name, and who made its
// data as its header lines say ("INGV"); without such a line, the file name again.
struct CatalogueNames {
  std::string catalog;
  std::string contributor;
};

class FdsnService {
 public:
  FdsnService(CatalogueWatch& catalogue, const QueryMethod& query, CatalogueNames names);

  ServiceReply handle(const ServiceRequest& request) const;

  // An error reply with the standard's plain-text body.
  ServiceReply error(const ServiceRequest& request, int status, std::string_view description) const;
  // The reply to a search that found nothing.
  ServiceReply noData(const ServiceRequest& request, int status) const;

  static constexpr std::string_view kMethods = "/fdsnws/event/1/";
  // The statistics of any query's criteria, outside the standard's methods (see README).
  static constexpr std::string_view kStatsPath = "/ntquery/1/stats";
  static constexpr std::string_view kMethodNames[] = {"query",    "count",       "version", "application.wadl",
                                                      "catalogs", "contributors"};

 private:
  ServiceReply search(const ServiceRequest& request, bool countOnly) const;
  ServiceReply stats(const ServiceRequest& request) const;
  // The reply that runs `prepared` on the catalogue as it is now (503 when it cannot be read);
  // `nodata`: the status of an answer without events (0: none, the answer stands).
  ServiceReply searchReply(const ServiceRequest& request, std::shared_ptr<const PreparedSearch> prepared, int nodata) const;
  ServiceReply fixed(int status, std::string_view type, std::string body) const;
  // The page at /fdsnws/event/1/: each method named, linked and said in a line.
  std::string methodsPage(const std::string& origin) const;
  // What application.wadl lists: the engine's parameters, then the service's own and the
  // standard's that it takes (updatedafter is never taken, so not listed).
  std::vector<QueryParameterInfo> wadlParameters() const;
  // The query method's format parameter (its values, its default), or null.
  const QueryParameterInfo* formatParameter() const;
  // The canonical name of a query parameter (its long name), or empty when not in the table.
  std::string_view canonicalName(std::string_view name) const;
  // The names for the catalogue as it is on disk now (its header may have changed).
  CatalogueNames names() const;

  CatalogueWatch& catalogue_;
  const QueryMethod& query_;
  CatalogueNames names_;
};
