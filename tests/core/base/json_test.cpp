#include "core/base/json.h"

#include <gtest/gtest.h>

namespace vpn_core {
namespace {

TEST(ParseJson, RefusesWhatTheLenientDefaultsAccept) {
  struct Case {
    std::string name;
    std::string text;
    std::string error;
  };
  const std::string deep = std::string(10'000, '[') + std::string(10'000, ']');
  const std::vector<Case> cases = {
      {"byte-order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"duplicate key", R"({"a":1,"a":2})", "duplicate key in an object"},
      {"duplicate nested key", R"({"a":{"b":1,"c":{"d":1,"d":1}}})", "duplicate key in an object"},
      {"number out of range", R"({"x":1e400})", "number out of range at line 1 column 10"},
      {"negative overflow", "[-1e400]", "number out of range at line 1 column 7"},
      {"nesting 10,000 deep", deep, "recursion limit exceeded"},
      {"trailing text", "{} x", "syntax error while parsing value - invalid literal at line 1 column 4"},
      {"second document", "{}\n{}",
       "syntax error while parsing value - unexpected '{'; expected end of input at line 2 column 1"},
      {"invalid UTF-8 in a string", "[\"secret\xFF\"]",
       "syntax error while parsing value - invalid string: ill-formed UTF-8 byte at line 1 column 9"},
      {"invalid UTF-8 outside strings", "\xC3\xA9",
       "syntax error while parsing value - invalid literal at line 1 column 1"},
      {"empty", "",
       "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column "
       "0"},
      {"truncated", "{\"password\":\"hunter",
       "syntax error while parsing value - invalid string: missing closing quote at line 1 column 19"},
  };
  for (const auto& [name, text, error] : cases) {
    auto parsed = parse_json(text);
    ASSERT_FALSE(parsed) << name;
    EXPECT_EQ(parsed.error().text(), error) << name;
    EXPECT_EQ(parsed.error().text().find("secret"), std::string::npos) << name;
    EXPECT_EQ(parsed.error().text().find("hunter"), std::string::npos) << name;
  }
}

TEST(ParseJson, AcceptsDocumentsAtTheLimits) {
  const std::string deep = std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']');
  EXPECT_TRUE(parse_json(deep));
  auto numbers = parse_json(R"([18446744073709551615, -9223372036854775808, 1e308, 0.5])");
  ASSERT_TRUE(numbers);
  EXPECT_TRUE((*numbers)[0].is_number_unsigned());
  EXPECT_TRUE((*numbers)[1].is_number_integer());
  EXPECT_TRUE((*numbers)[3].is_number_float());
  auto spaced = parse_json(" \n\t{\"a\" : [ ] }\r\n");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(to_compact_json(*spaced), R"({"a":[]})");
}

TEST(WriteJson, PrettyAndCompactForms) {
  OrderedJson value = OrderedJson::object();
  value["zeta"] = "Привет\t\"\\\x01";
  value["alpha"] = OrderedJson::array();
  value["nested"] = {{"b", 1}, {"a", nullptr}};
  EXPECT_EQ(to_pretty_json(value),
            "{\n  \"zeta\": \"Привет\\t\\\"\\\\\\u0001\",\n  \"alpha\": [],\n  \"nested\": {\n    \"b\": 1,\n"
            "    \"a\": null\n  }\n}");
  EXPECT_EQ(to_compact_json(value), R"({"zeta":"Привет\t\"\\\u0001","alpha":[],"nested":{"b":1,"a":null}})");
  Json sorted = Json::object();
  sorted["zeta"] = 1;
  sorted["alpha"] = 2;
  sorted["Zeta"] = 3;
  EXPECT_EQ(to_compact_json(sorted), R"({"Zeta":3,"alpha":2,"zeta":1})");
}

TEST(WriteJson, InvalidUtf8IsReplacedNotFatal) {
  Json value = std::string(
      "a\xFF"
      "b");
  EXPECT_EQ(to_compact_json(value),
            "\"a\xEF\xBF\xBD"
            "b\"");
  Json non_finite = std::numeric_limits<double>::infinity();
  EXPECT_EQ(to_compact_json(non_finite), "null");
}

}  // namespace
}  // namespace vpn_core
