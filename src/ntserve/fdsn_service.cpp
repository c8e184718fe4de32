/*
 * Turns a request into a reply: the path is sorted into a page file, a fixed text or a search, and
 * unknown paths and methods are refused before anything is built. The arguments of a query or
 * count are split: those the service answers for itself are checked and dropped, the rest go to
 * the query engine to be prepared. No search runs here; the reply carries the prepared search
 * together with the catalogue snapshot it is to read. Refusals go through error, which gives them
 * one text form.
 */
#include "ntserve/fdsn_service.h"

#include "catalogue/survey.h"
#include "ntserve/fdsn_error.h"
#include "ntserve/request_log.h"
#include "ntserve/wadl.h"
#include "query/format_pieces.h"
#include "text/cp437.h"

namespace {

// The standard's parameters that the engine's table does not hold, and what the service does
// with them: each value that would ask for something this catalogue cannot give is refused.
struct StandardParameter {
  std::string_view name;
  std::string_view accepted;  // the one value taken (empty: none); any other is refused
  std::string_view refusal;
};
// search tests an entry in this order: catalog and contributor by name, then true or false
// (updatedafter excepted), then refusal. An empty refusal means that no value is refused at that
// last step.
constexpr StandardParameter kStandardOnly[] = {
    {"includearrivals", "false", "this catalogue has no phase arrivals (includearrivals=true cannot be honoured)"},
    {"includeallorigins", "", ""},  // one origin per event: true and false give the same
    {"updatedafter", "", "this catalogue keeps no update times (updatedafter cannot be honoured)"},
    {"catalog", "", ""},
    {"contributor", "", ""},
};

bool isBoolean(std::string_view value) { return value == "true" || value == "false"; }

}  // namespace

// The watch and the query method are held by reference, so both must outlive the service.
FdsnService::FdsnService(CatalogueWatch& catalogue, const QueryMethod& query, CatalogueNames names)
    : catalogue_(catalogue), query_(query), names_(std::move(names)) {}

// Matches the full name or an alias exactly, case included. The view returned points into the
// query method's own table, so it stays valid after the call; it is empty for a name the table
// does not hold.
std::string_view FdsnService::canonicalName(std::string_view name) const {
  for (const QueryParameterInfo& p : query_.parameters()) {
    if (p.name == name) return p.name;
    for (const std::string& alias : p.aliases)
      if (alias == name) return p.name;
  }
  return {};
}

const QueryParameterInfo* FdsnService::formatParameter() const {
  for (const QueryParameterInfo& p : query_.parameters())
    if (p.name == "format") return &p;
  return nullptr;
}

// The contributor is taken from the first of these that is not empty: the catalogue's header, the
// configured name, the catalogue's own name. Each call surveys the catalogue again, so callers ask
// only when they need the contributor.
CatalogueNames FdsnService::names() const {
  CatalogueNames names = names_;
  std::string reason;
  // The reason is dropped on purpose of the fallback: a catalogue that cannot be read leaves the
  // configured names standing instead of failing the request.
  if (const std::shared_ptr<const CatalogueSnapshot> snapshot = catalogue_.current(reason)) {
    if (const std::optional<CatalogueSurvey> survey = surveyCatalogue(snapshot->path);
        survey && !survey->header.contributor.empty())
      names.contributor = headerUtf8(survey->header.contributor);
  }
  if (names.contributor.empty()) names.contributor = names.catalog;
  return names;
}

// The engine's parameters followed by those that search handles itself; a change to what search
// takes must be made here too. updatedafter is not listed, since search knows it only to refuse
// its values with a reason.
std::vector<QueryParameterInfo> FdsnService::wadlParameters() const {
  // The local variable hides the method of the same name, hence this->.
  const CatalogueNames names = this->names();
  std::vector<QueryParameterInfo> all = query_.parameters();
  all.push_back({"nodata", {}, "xs:int", "The status of an answer without events: 204 or 404.", {"204", "404"}, "204"});
  all.push_back({"includeallorigins",
                 {},
                 "xs:boolean",
                 "Every event has one origin: true and false give the same.",
                 {"true", "false"},
                 "false"});
  all.push_back(
      {"includearrivals", {}, "xs:boolean", "The catalogue has no phase arrivals: only false is taken.", {"false"}, "false"});
  all.push_back({"catalog", {}, "xs:string", "The catalogue served, the only one.", {names.catalog}, ""});
  all.push_back({"contributor",
                 {},
                 "xs:string",
                 "Who made the data served, as the catalogue's header names it; the only one.",
                 {names.contributor},
                 ""});
  return all;
}

ServiceReply FdsnService::fixed(int status, std::string_view type, std::string body) const {
  ServiceReply reply;
  reply.status = status;
  reply.contentType = std::string(type);
  reply.body = std::move(body);
  return reply;
}

ServiceReply FdsnService::error(const ServiceRequest& request, int status, std::string_view description) const {
  ErrorDetails details;
  details.status = status;
  details.description = description;
  // ErrorDetails holds views, so the usage address and the time below need named strings that live
  // until fdsnErrorBody has copied them; a temporary would leave the view dangling.
  const std::string usage = request.origin + std::string(kMethods) + "application.wadl";
  details.usageUrl = usage;
  details.requestUrl = request.url;
  const std::string submitted = utcTimestamp(request.received, 6);
  details.submitted = submitted;
  ServiceReply reply = fixed(status, "text/plain; charset=UTF-8", fdsnErrorBody(details));
  // HTTP requires a 405 answer to list the methods that are allowed.
  if (status == 405) reply.headers.emplace_back("Allow", "GET, HEAD, OPTIONS");
  return reply;
}

// Any status other than 404 gives a bare 204, which by HTTP carries no body.
ServiceReply FdsnService::noData(const ServiceRequest& request, int status) const {
  if (status == 404) return error(request, 404, "No events match the request.");
  ServiceReply reply;
  reply.status = 204;
  return reply;
}

ServiceReply FdsnService::handle(const ServiceRequest& request) const {
  const std::string_view path = request.path;
  const PageFile* page = nullptr;
  std::string_view method;
  // At most one of page and method is set. For example "/static/map.js" looks up "map.js"; a file
  // not found leaves page null, and the path then counts as unknown.
  if (path == "/") {
    page = findPageFile("index.html");
  } else if (path.substr(0, 8) == "/static/") {
    page = findPageFile(path.substr(8));
  } else if (path.substr(0, kMethods.size()) == kMethods) {
    method = path.substr(kMethods.size());
  }
  bool known = page != nullptr || path == kMethods || path == kStatsPath;
  // method is empty for a path outside kMethods. A new method needs its name in kMethodNames as
  // well as a branch below: without the name it is answered 404 here.
  for (const std::string_view k : kMethodNames) known = known || method == k;
  if (!known)
    return error(request, 404, "There is nothing at " + quoted(path) + ": the methods are under " + std::string(kMethods) + ".");
  if (request.method == "OPTIONS") {
    // A browser's preflight before a request from another page: every method may be asked
    // from anywhere (the answers carry Access-Control-Allow-Origin: *).
    ServiceReply reply;
    reply.status = 204;
    reply.headers = {{"Allow", "GET, HEAD, OPTIONS"},
                     {"Access-Control-Allow-Methods", "GET, HEAD, OPTIONS"},
                     {"Access-Control-Allow-Headers", "*"},
                     {"Access-Control-Max-Age", "86400"}};
    return reply;
  }
  // HEAD passes as GET does, and both get the same reply from here on.
  if (request.method != "GET" && request.method != "HEAD")
    return error(request, 405, "The method " + quoted(request.method) + " is not allowed here: GET, HEAD and OPTIONS only.");

  if (page) {
    ServiceReply reply;
    reply.contentType = std::string(mediaTypeFor(page->path));
    reply.pageFile = page;
    return reply;
  }
  if (path == kMethods) return fixed(200, "text/html; charset=UTF-8", methodsPage(request.origin));
  if (path == kStatsPath) return stats(request);
  if (method == "query") return search(request, false);
  if (method == "count") return search(request, true);
  // query, count and stats have returned by now; the methods left take no arguments, and even a
  // malformed query string is refused.
  if (!request.arguments.empty() || !request.argumentsProblem.empty())
    return error(request, 400, "The " + std::string(method) + " method takes no parameters.");
  if (method == "version") return fixed(200, "text/plain; charset=UTF-8", std::string(kServiceVersion) + "\n");
  if (method == "application.wadl")
    return fixed(200, "application/xml", applicationWadl(request.origin + std::string(kMethods), wadlParameters()));
  // names_ is enough here, as names() changes only the contributor and would survey the file for
  // nothing.
  if (method == "catalogs")
    return fixed(200, "application/xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Catalogs>\n  <Catalog>" + xmlEscaped(names_.catalog) +
                     "</Catalog>\n</Catalogs>\n");
  // The last return has no test of its own: a name in kMethodNames without a branch above would be
  // answered as contributors.
  return fixed(200, "application/xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Contributors>\n  <Contributor>" + xmlEscaped(names().contributor) +
                   "</Contributor>\n</Contributors>\n");
}

std::string FdsnService::methodsPage(const std::string& origin) const {
  static constexpr std::pair<std::string_view, std::string_view> kWhat[] = {
      {"query", "the events, in QuakeML (format=xml, the default), text, geojson, csv or kml"},
      {"count", "the number of events, as plain text"},
      {"version", "the version of the service"},
      {"application.wadl", "the parameters the methods take"},
      {"catalogs", "the catalogue served"},
      {"contributors", "its contributors"},
  };
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>fdsnws-event</title></head>\n<body>\n"
      "<h1>FDSN event web service " +
      std::string(kServiceVersion) + "</h1>\n<p>" + xmlEscaped(names_.catalog) +
      ", with a <a href=\"/\">map page</a>. The methods:</p>\n<ul>\n";
  // The origin is escaped because it stands inside an attribute; the names and descriptions are
  // the literals above.
  for (const auto& [name, what] : kWhat)
    page += "  <li><a href=\"" + xmlEscaped(origin) + std::string(kMethods) + std::string(name) + "\">" + std::string(name) +
            "</a>: " + std::string(what) + "</li>\n";
  page += "</ul>\n</body>\n</html>\n";
  return page;
}

ServiceReply FdsnService::search(const ServiceRequest& request, bool countOnly) const {
  if (!request.argumentsProblem.empty()) return error(request, 400, request.argumentsProblem);
  QueryArguments engineArguments;
  std::vector<std::string> seen;
  int nodata = 204;
  bool formatGiven = false;
  for (const auto& [name, value] : request.arguments) {
    // The engine's table is asked first, so the service's own handling applies only to names the
    // table lacks, except for nodata and format, which are picked out by canonical name below.
    std::string_view canonical = canonicalName(name);
    const StandardParameter* standard = nullptr;
    if (canonical.empty()) {
      if (name == "nodata") canonical = "nodata";
      if (name == "format") canonical = "format";
      for (const StandardParameter& s : kStandardOnly)
        if (s.name == name) standard = &s, canonical = s.name;
    }
    if (canonical.empty())
      return error(request, 400, "Unknown parameter " + quoted(name) + " (application.wadl lists the parameters).");
    // Canonical names are compared, so a parameter given once by its full name and once by its
    // alias is a duplicate.
    for (const std::string& s : seen)
      if (s == canonical) return error(request, 400, "The parameter " + std::string(canonical) + " is given more than once.");
    seen.emplace_back(canonical);

    if (canonical == "nodata") {
      if (value != "204" && value != "404") return error(request, 400, "nodata: " + quoted(value) + " is not 204 or 404.");
      nodata = value == "404" ? 404 : 204;
    } else if (canonical == "format") {
      formatGiven = true;
      if (countOnly) {
        if (value != "text") return error(request, 400, "format: the count method answers in plain text only (format=text).");
        // The format is not passed on, because prepare sets the count format itself when countOnly
        // is true.
        continue;
      }
      const QueryParameterInfo* format = formatParameter();
      bool allowed = false;
      std::string names;
      // Without a format parameter the list is empty, so every value is refused.
      for (const std::string& f : format ? format->options : std::vector<std::string>{}) {
        allowed = allowed || value == f;
        names += (names.empty() ? "" : ", ") + f;
      }
      if (!allowed) return error(request, 400, "format: " + quoted(value) + " is not one of " + names + ".");
      engineArguments.emplace_back(name, value);
    } else if (standard) {
      if (standard->name == "catalog" || standard->name == "contributor") {
        // names() is called only for contributor, which spares a catalog argument the survey.
        const std::string ours = standard->name == "catalog" ? names_.catalog : names().contributor;
        if (value != ours)
          return error(request, 400,
                       std::string(standard->name) + ": " + quoted(value) + " is not served here (only " + quoted(ours) + ").");
      } else if (!isBoolean(value) && standard->name != "updatedafter") {
        // With includearrivals, "maybe" stops here, "true" goes on to its refusal, and "false"
        // equals the accepted value and passes. updatedafter is exempt because it is not a
        // boolean.
        return error(request, 400, std::string(standard->name) + ": " + quoted(value) + " is not true or false.");
      } else if (!standard->refusal.empty() && value != standard->accepted) {
        return error(request, 400, std::string(standard->refusal) + ".");
      }
    } else {
      engineArguments.emplace_back(name, value);
    }
  }
  // The service's default is passed explicitly, so that the engine does not fall back on a default
  // of its own.
  if (const QueryParameterInfo* format = formatParameter(); !countOnly && !formatGiven && format)
    engineArguments.emplace_back("format", format->defaultValue);

  std::string problem;
  std::shared_ptr<const PreparedSearch> prepared = query_.prepare(engineArguments, countOnly, problem);
  if (!prepared) return error(request, 400, problem);
  // A count of zero is itself an answer, so count passes 0 in place of a no-data status.
  return searchReply(request, std::move(prepared), countOnly ? 0 : nodata);
}

// The snapshot is taken after the arguments have been checked, so a bad request gets its 400 even
// while the catalogue is unreadable. The reply shares ownership of the snapshot, which keeps any
// held bytes alive until the search is done, even if the file changes meanwhile.
ServiceReply FdsnService::searchReply(const ServiceRequest& request, std::shared_ptr<const PreparedSearch> prepared,
                                      int nodata) const {
  std::string reason;
  std::shared_ptr<const CatalogueSnapshot> snapshot = catalogue_.current(reason);
  if (!snapshot) return error(request, 503, "The catalogue cannot be read now: " + reason + ".");
  ServiceReply reply;
  // This must come before the move on the next line, which leaves prepared null.
  reply.contentType = prepared->contentType();
  reply.search = std::move(prepared);
  reply.catalogue = std::move(snapshot);
  reply.nodataStatus = nodata;
  return reply;
}

ServiceReply FdsnService::stats(const ServiceRequest& request) const {
  if (!request.argumentsProblem.empty()) return error(request, 400, request.argumentsProblem);
  std::vector<std::string_view> seen;
  for (const auto& [name, value] : request.arguments) {
    for (const std::string_view s : seen)
      if (s == name) return error(request, 400, "The parameter " + name + " is given more than once.");
    seen.emplace_back(name);
  }
  std::string problem;
  // The arguments go on unfiltered: prepareStats decides which names it takes, and it refuses
  // format, since it sets JSON itself.
  std::shared_ptr<const PreparedSearch> prepared = query_.prepareStats(request.arguments, problem);
  if (!prepared) return error(request, 400, problem);
  return searchReply(request, std::move(prepared), 0);  // the statistics of no event are an answer too
}
