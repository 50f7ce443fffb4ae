// Keys as the cores' Go decoder matches them to their fields, measured with Debian's v2ray: letter case aside, with
// the long s and the Kelvin sign read as "s" and "k", and nothing else.
#include "core/base/go_json_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vpn_core {
namespace {

TEST(GoJsonKeys, AKeyReadsAsAFieldInEverySpellingTheDecoderFolds) {
  struct Case {
    const char* key;
    const char* field;
    bool reads_as_field;
  };
  const Case cases[] = {
      {"api", "api", true},
      {"API", "api", true},
      {"aPi", "api", true},
      {"reverſe", "reverse", true},  // U+017F
      {"REVERſE", "reverse", true},
      {"masterKeyLog", "masterKeyLog", true},
      {"MASTERKEYLOG", "masterKeyLog", true},
      {"master\u212AeyLog", "masterKeyLog", true},  // the Kelvin sign
      {"ma\u017FterKeyLog", "masterKeyLog", true},
      {"probeurl", "probeURL", true},
      {"\u212A", "k", true},
      {"\u017F", "s", true},
      {"\u212A", "s", false},
      {"\u017F", "k", false},
      {"reverse ", "reverse", false},
      {"revers", "reverse", false},
      {"reversee", "reverse", false},
      {"rev\u0435rse", "reverse", false},  // a Cyrillic "е"
      {"\u0130p", "ip", false},            // "İ" lowers to "i" and a combining dot
      {"\u0131p", "ip", false},            // the dotless "ı"
      {"ａpi", "api", false},              // a full-width "ａ"
      {"api\xC5", "api", false},           // a stray lead byte
      {"", "api", false},
      {"master_key_log", "masterKeyLog", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_field_key(c.key, c.field), c.reads_as_field) << c.key << " / " << c.field;
}

TEST(GoJsonKeys, ProtocolWordsLowerAsGoDoes) {
  EXPECT_TRUE(lowers_to("FREEDOM", "freedom"));
  EXPECT_TRUE(lowers_to("Freedom", "freedom"));
  EXPECT_TRUE(lowers_to("blac\u212Ahole", "blackhole"));
  EXPECT_FALSE(lowers_to("\u017Focks", "socks"));  // the long s is lower case already: the core refuses "ſocks"
  EXPECT_FALSE(lowers_to("freedom ", "freedom"));
}

TEST(GoJsonKeys, FindingRemovingAndSettingCoverEverySpelling) {
  Json object = Json::parse(R"({"Log": {"error": "/x"}, "log": {"loglevel": "debug"}, "lоg": 1, "other": 2})");
  EXPECT_EQ(field_keys(object, "log"), (std::vector<std::string>{"Log", "log"}));
  // The last spelling in the object's order, as the decoder keeps of a text or an array.
  ASSERT_NE(find_field(object, "log"), nullptr);
  EXPECT_EQ(*find_field(object, "log"), Json::parse(R"({"loglevel": "debug"})"));
  EXPECT_EQ(find_field(object, "api"), nullptr);
  EXPECT_EQ(find_field(Json::array({1}), "log"), nullptr);

  EXPECT_EQ(set_field(object, "log", {{"loglevel", "warning"}}), std::vector<std::string>{"Log"});
  EXPECT_EQ(object, Json::parse(R"({"log": {"loglevel": "warning"}, "lоg": 1, "other": 2})"));
  EXPECT_EQ(erase_field(object, "LOG"), std::vector<std::string>{"log"});
  EXPECT_EQ(object, Json::parse(R"({"lоg": 1, "other": 2})"));  // a Cyrillic "о" is another key
}

TEST(GoJsonKeys, AddingGoesIntoTheObjectUnderItsOwnSpelling) {
  Json document = Json::parse(R"({"Routing": {"balancers": [{"tag": "b"}]}, "DNS": 5})");
  field_array(field_object(document, "routing"), "rules").push_back(1);
  field_object(document, "dns")["hosts"] = Json::object();
  field_object(document, "policy");
  EXPECT_EQ(document, Json::parse(R"({"Routing": {"balancers": [{"tag": "b"}], "rules": [1]},
                                      "DNS": {"hosts": {}}, "policy": {}})"));
}

}  // namespace
}  // namespace vpn_core
