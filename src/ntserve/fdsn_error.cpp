#include "ntserve/fdsn_error.h"

#include "ntserve/request_log.h"

std::string_view statusReason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Error";
  }
}

std::string fdsnErrorBody(const ErrorDetails& d) {
  std::string body = "Error " + std::to_string(d.status) + ": " + std::string(statusReason(d.status)) + "\n\n";
  // The description is the service's own text, each piece from the request in it already shown
  // printable where it was put in (quoted): only a byte that is not printable UTF-8 and slipped
  // through is escaped here, so that nothing is escaped twice.
  body += escapeControls(d.description);
  body += "\n\nUsage details are available from ";
  body += escapeForLog(d.usageUrl);
  body += "\n\nRequest:\n";
  body += escapeForLog(d.requestUrl);
  body += "\n\nRequest Submitted:\n";
  body += escapeForLog(d.submitted);
  body += "\n\nService version:\n";
  body += kServiceVersion;
  body += "\n";
  return body;
}
