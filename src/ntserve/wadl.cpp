/*
 * Builds the WADL document front to back in one string, with the indentation written into the
 * literals. applicationWadl() writes the head and then one resource per method: query and count
 * through methodWithParameters(), the others through plainMethod(). Parameter texts, the base and
 * the formats' media types pass through xmlEscaped(); paths and plainMethod's types go in as they
 * stand, so they must be literals that need no escaping.
 */
#include "ntserve/wadl.h"

#include <algorithm>

#include "query/output_formats.h"

namespace {

// `name` is apart from `p` so that a short form can be written with the type, default and options
// of its long one. An empty default means no attribute at all.
void addParameter(std::string& out, std::string_view name, const QueryParameterInfo& p, std::string_view doc) {
  out += "          <param name=\"" + xmlEscaped(name) + "\" style=\"query\" type=\"" + xmlEscaped(p.type) + "\"";
  if (!p.defaultValue.empty()) out += " default=\"" + xmlEscaped(p.defaultValue) + "\"";
  out += ">\n            <doc xml:lang=\"en\">" + xmlEscaped(doc) + "</doc>\n";
  for (const std::string& option : p.options) out += "            <option value=\"" + xmlEscaped(option) + "\"/>\n";
  out += "          </param>\n";
}

// A method that takes the query's parameters. `okTypes`: every media type its 200 answers have;
// `formats`: the formats it accepts (count: text alone), in place of the parameter's own list.
std::string methodWithParameters(std::string_view path, const std::vector<std::string>& okTypes,
                                 const std::vector<QueryParameterInfo>& parameters,
                                 const std::vector<std::string>* formats = nullptr) {
  std::string out = "    <resource path=\"" + std::string(path) + "\">\n";
  out += "      <method name=\"GET\" id=\"" + std::string(path) + "\">\n        <request>\n";
  // A copy, because the format entry is changed below while the caller's list serves both query
  // and count.
  for (QueryParameterInfo p : parameters) {
    if (formats && p.name == "format") {
      // `formats` must not be empty. With {"text"}, as for count, the one option and the default
      // are "text" and the help reads "The answer's form: text only." Done before the parameter is
      // written, so its short forms get the same narrowed list.
      p.options = *formats;
      p.defaultValue = formats->front();
      p.help = "The answer's form: " + formats->front() + " only.";
    }
    addParameter(out, p.name, p, p.help);
    for (const std::string& alias : p.aliases) addParameter(out, alias, p, "The short form of " + p.name + ".");
  }
  out += "        </request>\n";
  out += "        <response status=\"200\">\n";
  for (const std::string& type : okTypes) out += "          <representation mediaType=\"" + xmlEscaped(type) + "\"/>\n";
  out += "        </response>\n";
  // The path also decides this: under another name the query method would lose its 204 answer.
  if (path == "query") out += "        <response status=\"204\"/>\n";
  out += "        <response status=\"400 404 503\">\n          <representation mediaType=\"text/plain\"/>\n        </response>\n";
  out += "      </method>\n    </resource>\n";
  return out;
}

std::string plainMethod(std::string_view path, std::string_view type) {
  return "    <resource path=\"" + std::string(path) + "\">\n      <method name=\"GET\" id=\"" + std::string(path) +
         "\">\n        <response status=\"200\">\n          <representation mediaType=\"" + std::string(type) +
         "\"/>\n        </response>\n      </method>\n    </resource>\n";
}

}  // namespace

std::string xmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Where char is signed, the bytes of a UTF-8 character beyond ASCII are negative and would
    // fail the test for 32 below. Unsigned, the two bytes of "é", 195 and 169, pass unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // 127, the delete character, is dropped along with those below 32.
        if ((c >= 32 && c != 127) || ch == '\t' || ch == '\n' || ch == '\r') out += ch;
    }
  }
  return out;
}

std::string applicationWadl(std::string_view base, const std::vector<QueryParameterInfo>& parameters) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<application xmlns=\"http://wadl.dev.java.net/2009/02\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
      "  <doc title=\"FDSN event web service 1.2 over one NT 4.1 catalogue file\"/>\n";
  out += "  <resources base=\"" + xmlEscaped(base) + "\">\n";
  // The query answers in the media type of each format the service offers, once each.
  std::vector<std::string> queryTypes;
  // Formats sharing a media type give one entry, at the place of the first, so the order of
  // serviceFormats() is kept.
  for (const OutputFormatRow* f : serviceFormats())
    if (std::find(queryTypes.begin(), queryTypes.end(), f->mediaType) == queryTypes.end()) queryTypes.emplace_back(f->mediaType);
  const std::vector<std::string> countFormats = {"text"};
  out += methodWithParameters("query", queryTypes, parameters);
  out += methodWithParameters("count", {"text/plain"}, parameters, &countFormats);
  out += plainMethod("version", "text/plain");
  out += plainMethod("application.wadl", "application/xml");
  out += plainMethod("catalogs", "application/xml");
  out += plainMethod("contributors", "application/xml");
  out += "  </resources>\n</application>\n";
  return out;
}
