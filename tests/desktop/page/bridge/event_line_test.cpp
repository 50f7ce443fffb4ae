#include "desktop/page/bridge/event_line.h"

#include <gtest/gtest.h>

#include "core/base/json.h"

namespace orvane {
namespace {

TEST(EventLine, NameAsAJsonStringPayloadAsItStandsWithLineBreaksAsTabs) {
  const struct {
    const char* name;
    const char* payload;
    const char* line;
  } cases[] = {
      {"vpn://status", R"({"state":"connected"})", R"(["vpn://status",{"state":"connected"}])"},
      {"vpn://log", "null", R"(["vpn://log",null])"},
      // A pretty-printed payload stays one line and the same value.
      {"vpn://library", "{\n  \"profiles\": []\n}", "[\"vpn://library\",{\t  \"profiles\": []\t}]"},
      // A line break inside a JSON string is not valid JSON; as a tab it stays invalid.
      {"vpn://log", "\"a\nb\"", "[\"vpn://log\",\"a\tb\"]"},
      // A name is written as JSON, so its own quotes and line breaks are escaped, never turned into tabs.
      {"odd \"name\"\n", "1", R"(["odd \"name\"\n",1])"},
      {"vpn://log", "{broken", R"(["vpn://log",{broken])"},
  };
  for (const auto& c : cases) EXPECT_EQ(event_line(c.name, c.payload), c.line) << c.name << " " << c.payload;
}

TEST(EventLine, ALineOfAValidPayloadReadsBackAsTheNameAndTheSameValue) {
  const std::string payload = "{\n  \"text\": \"Франкфурт 🇩🇪\",\n  \"n\": [1,\n2]\n}";
  const auto read = vpn_core::parse_json(event_line("vpn://log", payload));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, vpn_core::Json::array({"vpn://log", *vpn_core::parse_json(payload)}));
}

}  // namespace
}  // namespace orvane
