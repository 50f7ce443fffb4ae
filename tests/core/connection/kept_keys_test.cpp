// What of a provider's document reaches the core by name: its top-level sections and the keys of its routing
// rules, each matched as the core reads keys (letter case aside, "ſ" as "s").

#include "core/connection/outside_document/kept_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vpn_core {
namespace {

// The whole table goes through one call as a single document, and the kept and the removed keys
// are then compared as complete lists, so a key that lands on the wrong side fails both
// comparisons. Two rows must not share a key: the document would hold it once and the expected
// list twice.
TEST(KeptSectionsTest, OnlyTheKnownSectionsStayInEverySpelling) {
  struct Case {
    const char* key;
    bool kept;
  };
  const Case cases[] = {
      {"routing", true},
      {"ROUTING", true},
      {"dns", true},
      {"Dns", true},
      {"outbounds", true},
      {"policy", true},
      {"observatory", true},
      {"burstObservatory", true},
      {"BURSTOBSERVATORY", true},
      {"fakeDns", true},
      {"fakedns", true},
      {"version", true},
      {"Version", true},
      {"log", true},
      {"inbounds", true},
      {"\u017Ftats", true},
      {"metric\u017F", true},
      {"env", false},
      {"ENV", false},
      {"Env", false},
      {"geodata", false},
      {"geoDATA", false},
      {"GeoData", false},
      {"api", false},
      {"API", false},
      {"reverse", false},
      {"rever\u017Fe", false},
      {"transport", false},
      {"futureFeature", false},
      {"routings", false},
      {"dns ", false},
      {" log", false},
      {"fake_dns", false},
      {"\u017Ftat", false},
      {"", false},
  };
  // This key has no row in the table because it fits neither list: it must leave the document, yet
  // a row with false would demand an entry for it among the removed places.
  Json document = {{"remarks", "the provider's name for it"}};
  for (const Case& c : cases) document[c.key] = {{"listen", "0.0.0.0:9999"}};
  RemovedKeys removed;
  keep_known_sections(document, removed);

  std::vector<std::string> kept;
  for (const auto& [key, value] : document.items()) kept.push_back(key);
  // Both in the document's own order, which is byte order.
  std::vector<std::string> expected_kept, expected_removed;
  for (const Case& c : cases) (c.kept ? expected_kept : expected_removed).emplace_back(c.key);
  std::sort(expected_kept.begin(), expected_kept.end());
  std::sort(expected_removed.begin(), expected_removed.end());
  EXPECT_EQ(kept, expected_kept);
  // Each removed section is named; the document's name goes without a word.
  EXPECT_EQ(removed.places(), expected_removed);
}

// The array holds an object whose key would go at the top level, so the unchanged result also
// shows that the elements of an array are not searched for sections.
TEST(KeptSectionsTest, AValueThatIsNoObjectIsLeftAlone) {
  for (const char* text : {R"([{"env": {}}])", R"("env")", "null"}) {
    Json document = Json::parse(text);
    RemovedKeys removed;
    keep_known_sections(document, removed);
    EXPECT_EQ(document, Json::parse(text));
    EXPECT_TRUE(removed.places().empty());
  }
}

TEST(KeptRuleKeysTest, ARuleKeepsWhatTheCoreReadsAndLosesTheRest) {
  struct Case {
    const char* what;
    const char* rules;
    // Null stands for rules that must come through unchanged; the comparison then falls back to
    // the input.
    const char* kept;  // the rules afterwards
    // In the order of the reports: rule by rule, a rule's keys in byte order, then the rule itself
    // if it goes whole. The index is the one in the provider's list, so the third rule is still
    // rules[2] after the first two were dropped.
    std::vector<std::string> removed;
  };
  // A rule is dropped when it both lost a key and has no condition left. The one with "ips" and
  // "outboundTag" loses "ips" and keeps a mere target, so it goes; the one with "type" and
  // "outboundTag" has no condition either but lost nothing, so it stays.
  const Case cases[] = {
      {"every condition and target the core reads, in spellings it reads",
       R"([{"type": "field", "ruleTag": "t", "outboundTag": "o", "balancerTag": "b", "domain": ["full:a.example"],
            "domains": ["b.example"], "ip": ["1.1.1.1"], "port": "443", "network": "tcp", "sourceIP": ["10.0.0.1"],
            "source": ["10.0.0.2"], "sourcePort": "1000-2000", "user": ["u@example"], "vlessRoute": "1",
            "inboundTag": ["socks-in"], "protocol": ["http"], "attrs": {":method": "GET"}, "localIP": ["10.0.0.3"],
            "localPort": "1080", "process": ["curl"], "localOS": "linux"},
           {"TYPE": "field", "OutboundTag": "o", "DOMAIN": ["x"], "\u017FourceIP": ["10.0.0.1"], "Port": 80}])",
       nullptr,
       {}},
      {"a webhook goes in every spelling and its rule stays",
       R"([{"type": "field", "domain": ["full:a.example"], "outboundTag": "direct",
            "webhook": {"url": "/var/run/docker.sock:/v1.45/containers/prune", "headers": {"X-Key": "v"}}},
           {"ip": ["1.1.1.1"], "outboundTag": "proxy", "WebHook": {"url": "https://hook.example/"},
            "WEBHOOK": {"url": "@hook"}}])",
       R"([{"type": "field", "domain": ["full:a.example"], "outboundTag": "direct"},
           {"ip": ["1.1.1.1"], "outboundTag": "proxy"}])",
       {"routing.rules[0].webhook", "routing.rules[1].WEBHOOK", "routing.rules[1].WebHook"}},
      {"keys of the provider's own go and the rule keeps its condition",
       R"([{"id": "block-ads", "enabled": true, "type": "field", "domain": ["domain:ads.example"],
            "outboundTag": "block", "remarks": "ads"}])",
       R"([{"type": "field", "domain": ["domain:ads.example"], "outboundTag": "block"}])",
       {"routing.rules[0].enabled", "routing.rules[0].id", "routing.rules[0].remarks"}},
      {"keys the core does not read, however near",
       R"([{"domian": ["x"], "ip ": ["1.1.1.1"], "Ip": ["2.2.2.2"], "outboundTags": "p", "outboundTag": "o"}])",
       R"([{"Ip": ["2.2.2.2"], "outboundTag": "o"}])",
       {"routing.rules[0].domian", "routing.rules[0].ip ", "routing.rules[0].outboundTags"}},
      {"a rule left with no condition goes whole: it would match everything",
       R"([{"webhook": {"url": "https://hook.example/"}, "outboundTag": "direct"},
           {"id": "all", "type": "field", "ruleTag": "r", "balancerTag": "b"},
           {"ips": ["10.0.0.0/8"], "outboundTag": "direct"},
           {"domain": ["kept.example"], "outboundTag": "proxy"}])",
       R"([{"domain": ["kept.example"], "outboundTag": "proxy"}])",
       {"routing.rules[0].webhook", "routing.rules[0]", "routing.rules[1].id", "routing.rules[1]",
        "routing.rules[2].ips", "routing.rules[2]"}},
      {"a rule that lost nothing stays as the provider wrote it, with or without a condition",
       R"([{"type": "field", "outboundTag": "direct"}, {}, "text", 5])",
       nullptr,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json document = {{"routing", {{"rules", Json::parse(c.rules)}, {"domainStrategy", "AsIs"}}}};
    RemovedKeys removed;
    keep_known_rule_keys(document, removed);
    EXPECT_EQ(document.at("routing").at("rules"), Json::parse(c.kept ? c.kept : c.rules));
    EXPECT_EQ(document.at("routing").at("domainStrategy"), "AsIs");
    EXPECT_EQ(removed.places(), c.removed);
  }
}

TEST(KeptRuleKeysTest, RulesAreFoundUnderTheProvidersSpellingAndOnlyThere) {
  Json document = Json::parse(R"({
    "ROUTING": {"Rules": [{"ip": ["1.1.1.1"], "outboundTag": "p", "webhook": {}}],
                "balancers": [{"tag": "b", "selector": ["p"], "webhook": {}}]},
    "dns": {"rules": [{"webhook": {}}]}})");
  // Copies taken before the call, which edits the document in place. Both parts hold a "webhook"
  // that has to survive, as neither is a list of routing rules.
  const Json untouched_balancers = document["ROUTING"]["balancers"];
  const Json untouched_dns = document["dns"];
  RemovedKeys removed;
  keep_known_rule_keys(document, removed);
  EXPECT_EQ(document["ROUTING"]["Rules"], Json::parse(R"([{"ip": ["1.1.1.1"], "outboundTag": "p"}])"));
  EXPECT_EQ(document["ROUTING"]["balancers"], untouched_balancers);
  EXPECT_EQ(document["dns"], untouched_dns);
  EXPECT_EQ(removed.places(), std::vector<std::string>{"ROUTING.Rules[0].webhook"});

  // There is no list of rules to walk in these: rules is an object, routing is an array, the
  // document is an array.
  for (const char* text : {R"({"routing": {"rules": {"webhook": {}}}})", R"({"routing": ["x"]})", "[1]"}) {
    Json other = Json::parse(text);
    RemovedKeys none;
    keep_known_rule_keys(other, none);
    EXPECT_EQ(other, Json::parse(text));
    EXPECT_TRUE(none.places().empty());
  }
}

}  // namespace
}  // namespace vpn_core
