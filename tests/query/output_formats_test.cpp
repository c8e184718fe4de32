#include "query/output_formats.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "query/query_parameters.h"
#include "query/query_parser.h"

// Each format is reached by every one of its names and by nothing else: a row whose format
// value is another row's, or a name two rows share, would give one of them the other's output.
TEST(OutputFormats, EachNameReachesItsOwnRowAlone) {
  std::set<std::string_view> names, serviceNames;
  std::set<OutputFormat> formats;
  int defaults = 0;
  for (const OutputFormatRow& row : outputFormats()) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(formats.insert(row.format).second);
    EXPECT_EQ(&outputFormat(row.format), &row);
    for (const std::string_view name : {row.name, row.alias}) {
      if (name.empty()) continue;
      EXPECT_TRUE(names.insert(name).second) << name;
      QueryParser parser;
      const std::string_view values[] = {name};
      ASSERT_EQ(parser.add(*findQueryParameter("format"), "--format", values), "");
      QueryParser::Result r = parser.finish();
      ASSERT_TRUE(r.query);
      EXPECT_EQ(r.query->format, row.format) << name;
    }
    if (row.offer != ServiceOffer::No) {
      EXPECT_TRUE(serviceNames.insert(row.serviceName).second);
      EXPECT_EQ(findServiceFormat(row.serviceName), &row);
    } else {
      EXPECT_EQ(findServiceFormat(row.name), nullptr);
    }
    defaults += row.offer == ServiceOffer::Default;
    // The help's lines fit beside ntsearch's option column.
    for (size_t from = 0, end; from <= row.help.size(); from = end + 1) {
      end = std::min(row.help.find('\n', from), row.help.size());
      EXPECT_LE(end - from, 64u) << row.help.substr(from, end - from);
    }
  }
  EXPECT_EQ(defaults, 1);
  EXPECT_EQ(serviceFormats().front()->offer, ServiceOffer::Default);
}
