// application.wadl: the methods of the service and exactly the parameters the query and count
// methods take, with their short forms, types, allowed values and defaults.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ntserve/query_method.h"

// `base` is the methods' folder ("http://127.0.0.1:8080/fdsnws/event/1/"); `parameters` are
// those query and count take, the engine's and the service's own.
std::string applicationWadl(std::string_view base, const std::vector<QueryParameterInfo>& parameters);

// `text` escaped for XML character data and attribute values; bytes that XML 1.0 cannot carry
// (control characters but tab, line feed and carriage return) are dropped.
std::string xmlEscaped(std::string_view text);
