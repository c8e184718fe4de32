// The plain-text error body of the FDSN web services: "Error CODE: REASON", a description,
// where usage is documented, then the request, the time it was submitted and the service
// version, each under its label.
#pragma once

#include <string>
#include <string_view>

// The service version the version method gives and every error body names.
inline constexpr std::string_view kServiceVersion = "1.2.0";

// The reason phrase of an HTTP status ("Bad Request"); "Error" for one not known here.
std::string_view statusReason(int status);

struct ErrorDetails {
  int status = 400;
  std::string_view description;  // one or more lines, without the last line end
  std::string_view usageUrl;     // where the parameters are documented
  std::string_view requestUrl;   // the request as submitted
  std::string_view submitted;    // UTC time, ISO 8601
};

// The body; the request is shown printable (control bytes as \xHH); the description, whose
// pieces from the request are quoted where they are put in, is written as it is but for a byte
// that is not printable UTF-8, which is escaped as \xHH.
std::string fdsnErrorBody(const ErrorDetails& details);
