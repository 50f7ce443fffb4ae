// Provider documents: each adaptation step, the refusals, the geo database check and what is dropped for safety.

#include "core/connection/outside_document/provider_xray_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/connection/outside_document/geo_lists.h"
#include "core/connection/outside_document/local_reach.h"
#include "core/connection/outside_document/outside_document.h"
#include "core/connection/xray_parts.h"
#include "tests/core/connection/golden.h"
#include "tests/support/lib/log_capture.h"
#include "tests/support/lib/temp_dir.h"

namespace vpn_core {
namespace {

using orvane_test::standard_core_settings;

// Its tag "proxy" is the one that the expected rules below name as "outboundTag", so changing it
// here breaks those comparisons.
constexpr const char* kServer =
    R"({"protocol":"vless","tag":"proxy","settings":{"vnext":[{"address":"p.example","port":443}]}})";

// The server is added only when the key is missing, so a document that brings its own outbounds
// keeps them untouched. Tests that append to "outbounds" afterwards rely on the array being there,
// with the server at index 0.
Json with_server(const char* rest_of_document) {
  Json document = Json::parse(rest_of_document);
  if (!document.contains("outbounds")) document["outbounds"] = Json::array({Json::parse(kServer)});
  return document;
}

// Runs the whole adaptation and expects it to succeed. With the defaults, the settings are the
// standard ones and no host has been resolved, so no address gets into the DNS hosts.
Json adapt(const Json& provider, const CoreSettings& settings = standard_core_settings(),
           const ResolvedHosts& resolved = {}) {
  auto document = build_provider_xray_config(provider, settings, resolved);
  // The message is streamed only when the expectation fails, so error() isn't called on a result
  // that holds a document.
  EXPECT_TRUE(document.has_value()) << document.error().message();
  // EXPECT doesn't end the test, so a failed build still has to return something. A null value
  // makes the caller's next at() throw, which ends that test.
  return document ? *document : Json();
}

// Gives the refusal's text, or "built" when the document was accepted, so that both outcomes can
// be compared as strings in one line.
std::string refusal(const Json& provider) {
  auto document = build_provider_xray_config(provider, standard_core_settings(), {});
  if (document) return "built";
  // The text alone isn't enough: the error must also be of the kind UnusableProfile.
  EXPECT_TRUE(document.error().is<errors::UnusableProfile>());
  return document.error().message();
}

// Changes only the two settings that decide which routing rules are added; the rest stays
// standard, so a difference between two results comes from these.
CoreSettings settings_with(RoutingMode routing, bool telegram) {
  CoreSettings settings = standard_core_settings();
  settings.routing_mode = routing;
  settings.telegram_via_vpn = telegram;
  return settings;
}

// The refusals go from the outside in: the document must be an object, its "outbounds" must be an
// array, and at least one element must be a server.
TEST(ProviderConfigTest, Refusals) {
  EXPECT_EQ(refusal(Json::array()), "конфиг провайдера повреждён: ожидался JSON-объект");
  EXPECT_EQ(refusal(Json("text")), "конфиг провайдера повреждён: ожидался JSON-объект");
  EXPECT_EQ(refusal(Json::parse(R"({"routing":{}})")), "в конфиге провайдера нет исходящих подключений");
  // An object under "outbounds" gets the same message as a missing key, even though it names a
  // server protocol.
  EXPECT_EQ(refusal(Json::parse(R"({"outbounds":{"protocol":"vless"}})")),
            "в конфиге провайдера нет исходящих подключений");
  // The bare string "vless" is an element of the array but not an outbound, so it doesn't count as
  // a server.
  EXPECT_EQ(refusal(Json::parse(R"({"outbounds":[{"protocol":"freedom"},{"protocol":"blackhole"},"vless"]})")),
            "в конфиге провайдера нет ни одного сервера");
  // A server is recognised by its protocol alone, in any case. This one has neither settings nor
  // address and is still built.
  EXPECT_EQ(refusal(Json::parse(R"({"outbounds":[{"protocol":"Trojan"}]})")), "built");
}

// Sections are kept by a list of known names, not dropped by a list of bad ones: "futureFeature",
// which nothing here knows, must go, and its listener with it.
TEST(ProviderConfigTest, TemplateIsCopiedAndOnlyKnownSectionsStay) {
  const Json provider = with_server(R"({"remarks":"r","api":{"tag":"api"},"metrics":{"tag":"m"},"stats":{},
      "fakedns":[{"ipPool":"198.18.0.0/15"}],"transport":{"x":1},"policy":{"levels":{"0":{"uplinkOnly":1}}},
      "Version":{"min":"1.8.0"},"env":{"xray.location.asset":"/tmp"},"geodata":{"cron":"@every 1m"},
      "futureFeature":{"listen":"0.0.0.0:9999"}})");
  // A copy taken before the call, since the same profile may be adapted again and the builder must
  // leave its input as it was.
  const Json before = provider;
  // Provider mode without the messenger adds no rule of its own, which is what lets the end of
  // this test expect no "routing" at all.
  const Json document = adapt(provider, settings_with(RoutingMode::Provider, false));
  EXPECT_EQ(provider, before);
  // "stats" and "metrics" go because they are the provider's. The program adds its own only when a
  // metrics port is set, which the statistics test below does.
  for (const char* gone : {"remarks", "api", "metrics", "stats", "transport", "env", "geodata", "futureFeature"}) {
    EXPECT_FALSE(document.contains(gone)) << gone;
  }
  EXPECT_EQ(document.at("fakedns"), before.at("fakedns"));
  EXPECT_EQ(document.at("Version"), before.at("Version"));
  EXPECT_EQ(document.at("policy"), before.at("policy"));
  EXPECT_EQ(document.at("outbounds"), before.at("outbounds"));
  // Sections that the document lacks are not created empty when there is nothing to put in them.
  EXPECT_FALSE(document.contains("routing"));
  EXPECT_FALSE(document.contains("dns"));
}

// The routing has a balancer and no "rules" key. Equality with the input shows that not even an
// empty rule list is added.
TEST(ProviderConfigTest, ProviderModeWithoutMessengerOnlyExpandsGeoLists) {
  const Json provider = with_server(R"({"routing":{"balancers":[{"tag":"b"}],"domainStrategy":"AsIs"}})");
  const Json document = adapt(provider, settings_with(RoutingMode::Provider, false));
  EXPECT_EQ(document.at("routing"), provider.at("routing"));
}

// The messenger rule needs a target: the first balancer or the first server. When that server has
// no usable tag, one is written into the outbound and into the rule alike, as both must agree for
// the rule to reach it.
TEST(ProviderConfigTest, RuleTargetChoice) {
  struct Case {
    const char* what;
    const char* document;
    Json first_rule;  // null: no rule added
  };
  // Built from the program's own constant, so a change to the list of domains needs no change
  // here.
  const Json messenger_domains = [] {
    Json list = Json::array();
    for (auto domain : MESSENGER_DOMAINS) list.push_back(std::string(domain));
    return list;
  }();
  // In the last row "proxy" can't be used, because the document's text "p" begins it, and "!" is
  // itself a text there. The tag that comes out is the next ASCII character, the double quote.
  // Balancer "b" isn't the target either: its selector begins no tag in the row, and its fallback
  // is a freedom outbound.
  const Case cases[] = {
      {"first balancer with a tag", R"({"routing":{"balancers":[{"tag":"bal"},{"tag":"other"}]},
          "outbounds":[{"protocol":"vless","tag":"proxy"}]})",
       Json{{"balancerTag", "bal"}, {"domain", messenger_domains}, {"type", "field"}}},
      {"first balancer without a text tag falls back to the first server",
       R"({"routing":{"balancers":[{"tag":7}]},"outbounds":[{"protocol":"freedom","tag":"d"},{"protocol":"vless","tag":"proxy"}]})",
       Json{{"domain", messenger_domains}, {"outboundTag", "proxy"}, {"type", "field"}}},
      {"a first server with an empty tag gets one of the program's", R"({"outbounds":[{"protocol":"vless","tag":""}]})",
       Json{{"domain", messenger_domains}, {"outboundTag", "proxy"}, {"type", "field"}}},
      {"so does a first server without a tag",
       R"({"outbounds":[{"protocol":"vless"},{"protocol":"vmess","tag":"later"}]})",
       Json{{"domain", messenger_domains}, {"outboundTag", "proxy"}, {"type", "field"}}},
      {"a tag no text of the document begins, which no selector takes",
       R"({"outbounds":[{"protocol":"vless","tag":null},{"protocol":"freedom","tag":"p"}],
           "routing":{"balancers":[{"tag":"b","selector":["!"],"fallbackTag":"p"}]}})",
       Json{{"domain", messenger_domains}, {"outboundTag", "\""}, {"type", "field"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Global mode with the messenger adds three rules to a document that has none: one by address,
    // one by domain, and the catch-all.
    const Json document = adapt(Json::parse(c.document), settings_with(RoutingMode::Global, true));
    if (c.first_rule.is_null()) {
      EXPECT_FALSE(document.contains("routing")) << document.dump();
      continue;
    }
    const Json& rules = document.at("routing").at("rules");
    // ASSERT, because the lines below index into the list. The order matters as the core takes the
    // first rule that matches: a catch-all placed earlier would hide the messenger rules.
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules.at(1), c.first_rule);
    EXPECT_EQ(rules.at(0).at("ip").size(), 14u);
    EXPECT_EQ(rules.at(2).at("network"), "tcp,udp");
    const Json& outbounds = document.at("outbounds");
    // The rows use only freedom beside server protocols, so "not freedom" is enough to find the
    // first server. Each row must contain one, since the iterator is used below without a check
    // for the end.
    const auto first_server = std::find_if(outbounds.begin(), outbounds.end(),
                                           [](const Json& outbound) { return outbound.at("protocol") != "freedom"; });
    // A rule that goes to a balancer has no "outboundTag", so there is no outbound to compare it
    // with.
    if (c.first_rule.contains("outboundTag")) {
      EXPECT_EQ(first_server->at("tag"), c.first_rule.at("outboundTag"));
    }
  }
}

// A "rules" that isn't an array, or a "routing" that isn't an object, can't take the added rule,
// so it is replaced by a fresh one instead of refusing the document.
TEST(ProviderConfigTest, RoutingAndRulesOfAnotherKindAreReplaced) {
  const Json document =
      adapt(with_server(R"({"routing":{"rules":{"x":1}}})"), settings_with(RoutingMode::Global, false));
  EXPECT_EQ(document.at("routing").at("rules"),
            Json::parse(R"([{"network":"tcp,udp","outboundTag":"proxy","type":"field"}])"));
  const Json replaced = adapt(with_server(R"({"routing":[1]})"), settings_with(RoutingMode::Global, false));
  EXPECT_EQ(replaced.at("routing").size(), 1u);
}

// The table asks the predicate about single rules; the second half runs the whole adaptation and
// checks that the order of the remaining rules and the log line agree with it.
TEST(ProviderConfigTest, GlobalModeRemovesRulesToFreedomWithoutANarrowCondition) {
  // A rule names its target only by tag, so the predicate needs the document to know which tags
  // belong to freedom outbounds: here "direct" and "bypass".
  const DocumentRouting routing(Json::parse(R"({"outbounds":[
      {"protocol":"vless","tag":"proxy"},{"protocol":"freedom","tag":"direct"},{"protocol":"freedom","tag":"bypass"}],
      "inbounds":[{"tag":"socks-in","listen":"127.0.0.1","port":10808}]})"));
  struct Case {
    const char* rule;
    // True when Global mode takes the rule out.
    bool leaves;
  };
  // A narrow condition keeps a rule: a domain does, and so does "6881-6889", nine ports. Wide
  // ranges don't, even when they fall short of the whole: "0-65534" and "0-6553" both leave. White
  // space around a bound changes nothing. The target must be a freedom tag in its exact case, so
  // "DIRECT" stays, and "direct" as a balancer's tag stays as well.
  const Case cases[] = {
      {R"({"type":"field","outboundTag":"direct","port":"0 - 65535"})", true},
      {R"({"type":"field","outboundTag":"bypass","port":"1-65535","network":"tcp","ruleTag":"r","balancerTag":"x"})",
       true},
      {R"({"outboundTag":"direct"})", true},
      {R"({"type":"field","outboundTag":"direct","port":"0-65535","domain":["x"]})", false},
      {R"({"type":"field","outboundTag":"direct","port":0})", true},
      {R"({"type":"field","outboundTag":"direct","port":65535})", false},
      {R"({"type":"field","outboundTag":"direct","port":"0-65534"})", true},
      {R"({"type":"field","outboundTag":"direct","port":"6881-6889"})", false},
      {R"({"type":"field","outboundTag":"direct","port":"0\t-65535"})", true},
      {R"({"type":"field","outboundTag":"direct","port":"\t0-65535"})", true},
      {R"({"type":"field","outboundTag":"direct","port":"0-6553"})", true},
      {R"({"type":"field","outboundTag":"direct","sourcePort":"1024-65535"})", true},
      {R"({"type":"field","outboundTag":"direct","port":null})", true},
      {R"({"type":"field","outboundTag":"proxy","port":"0-65535"})", false},
      {R"({"type":"field","balancerTag":"direct"})", false},
      {R"({"type":"field","outboundTag":"DIRECT"})", false},
      {R"(["direct"])", false},
  };
  for (const Case& c : cases) EXPECT_EQ(leaves_global_mode(Json::parse(c.rule), routing), c.leaves) << c.rule;

  // Of the three rules only the first goes. The second is narrowed by its domain, and the third
  // has the same wide range but sends to the server.
  const Json provider = Json::parse(R"({"outbounds":[
      {"protocol":"vless","tag":"proxy"},{"protocol":"freedom","tag":"direct"}],
      "routing":{"rules":[
        {"type":"field","outboundTag":"direct","port":"0 - 65535"},
        {"type":"field","outboundTag":"direct","domain":["domain:example.ru"]},
        {"type":"field","outboundTag":"proxy","port":"0-65535"}]}})");
  // Must exist before adapt() runs, since it collects only what is logged during its lifetime.
  const orvane_test::LogCapture log{std::string(kXrayConfigLogTarget)};
  const Json document = adapt(provider, settings_with(RoutingMode::Global, false));
  // What is left keeps its order, and the catch-all is appended at the end, so the provider's
  // narrower rules are still met first.
  EXPECT_EQ(document.at("routing").at("rules"), Json::parse(R"([
      {"type":"field","outboundTag":"direct","domain":["domain:example.ru"]},
      {"type":"field","outboundTag":"proxy","port":"0-65535"},
      {"type":"field","outboundTag":"proxy","network":"tcp,udp"}])"));
  // The rule that went is named by its place.
  EXPECT_EQ(log.messages(), std::vector<std::string>{"конфиг провайдера: удалены ключи routing.rules[0]"});
}

// A document of many rules that go is named by its first places and a count, so that the warning stays one line.
TEST(ProviderConfigTest, GlobalModeNamesTheFirstRemovedRulesAndCountsTheRest) {
  // The empty rule list is written out so that the loop below can append to it, and with_server
  // puts in the server that the catch-all needs as its target.
  Json provider = with_server(R"({"routing": {"rules": []}})");
  provider["outbounds"].push_back(Json::parse(R"({"protocol": "freedom", "tag": "direct"})"));
  // Twelve is two above the ten places that the message names, so the expected text lists rules 0
  // to 9 and ends with a count of 2.
  for (int i = 0; i < 12; ++i) {
    provider["routing"]["rules"].push_back(Json::parse(R"({"network": "tcp", "outboundTag": "direct"})"));
  }
  const orvane_test::LogCapture log{std::string(kXrayConfigLogTarget)};
  const Json document = adapt(provider, settings_with(RoutingMode::Global, false));
  // Shortening applies to the message only: all twelve rules are gone, and the one left is the
  // added catch-all.
  EXPECT_EQ(document.at("routing").at("rules").size(), 1u);
  EXPECT_EQ(
      log.messages(),
      std::vector<std::string>{"конфиг провайдера: удалены ключи routing.rules[0], routing.rules[1], routing.rules[2], "
                               "routing.rules[3], routing.rules[4], routing.rules[5], routing.rules[6], "
                               "routing.rules[7], routing.rules[8], routing.rules[9] и ещё 2"});
}

// Global mode takes out the catch-all that ended what a request handed back under "again-in" could meet, and the
// rule after it, a narrow exception, sends the request to its loopback again.
TEST(ProviderConfigTest, ALoopbackIsLookedForInTheDocumentAsWritten) {
  // "socks-in" and "http-in" are the tags the program's inbounds get when the document has none,
  // so the first rule applies to the user's own traffic. A request for example.ru goes to "again"
  // and comes back under "again-in".
  Json provider = with_server(R"({"routing": {"rules": [
      {"inboundTag": ["socks-in", "http-in"], "domain": ["domain:example.ru"], "outboundTag": "again"},
      {"network": "tcp,udp", "outboundTag": "direct"},
      {"inboundTag": ["again-in"], "domain": ["domain:example.ru"], "outboundTag": "again"}]}})");
  provider["outbounds"].push_back(Json::parse(R"({"protocol": "freedom", "tag": "direct"})"));
  provider["outbounds"].push_back(
      Json::parse(R"({"protocol": "loopback", "tag": "again", "settings": {"inboundTag": "again-in"}})"));
  // In Provider mode the returned request skips the first rule, whose inbound tags differ, and
  // meets the catch-all to "direct" before the third rule. It leaves there, so the document is
  // built.
  EXPECT_TRUE(build_provider_xray_config(provider, settings_with(RoutingMode::Provider, false), {}));
  const auto global = build_provider_xray_config(provider, settings_with(RoutingMode::Global, false), {});
  // In Global mode the second rule is gone, so the same request reaches the third rule and goes
  // back to "again" without end. ASSERT, because error() is read next.
  ASSERT_FALSE(global);
  EXPECT_EQ(global.error().message(),
            "в конфиге провайдера исходящее подключение loopback «again» возвращает запрос в маршрутизацию под "
            "входящим тегом «again-in», и правила снова приводят его к этому же подключению — Xray зациклится, такой "
            "конфиг не запускается");
}

// Of the provider's inbounds only the tags and the sniffing survive, as its rules may name those
// tags. Protocols, addresses and ports come from the program.
TEST(ProviderConfigTest, InboundsAreOursWithTheProvidersTagsAndSniffing) {
  struct Case {
    const char* inbounds;
    const char* socks_tag;
    const char* http_tag;
    Json sniffing;
  };
  // Used when the first inbound has no sniffing object, be it missing or of another kind.
  const Json fallback = Json::parse(R"({"destOverride":["http","tls","quic"],"enabled":true,"routeOnly":false})");
  // Differs from the fallback in every key, so a row shows clearly which of the two was taken.
  const Json custom = Json::parse(R"({"enabled":false})");
  // Sniffing is read from the first inbound alone: in the "s1" and "h" row it is true, not an
  // object, and the valid one on the second inbound is not tried. Tags come from the first inbound
  // of each protocol, so "s1" wins over "s2". "SOCKS" in capitals isn't matched, and an empty or
  // numeric tag gives way to the default.
  const Case cases[] = {
      {R"(null)", "socks-in", "http-in", fallback},
      {R"([])", "socks-in", "http-in", fallback},
      {R"({"protocol":"socks","tag":"s"})", "socks-in", "http-in", fallback},
      {R"([{"protocol":"socks","tag":"","sniffing":{"enabled":false}}])", "socks-in", "http-in", custom},
      {R"([{"protocol":"http","tag":"h","sniffing":{"enabled":false}},{"protocol":"SOCKS","tag":"x"}])", "socks-in",
       "h", custom},
      {R"([{"protocol":"socks","tag":"s1","sniffing":true},{"protocol":"http","tag":"h","sniffing":{"enabled":false}}])",
       "s1", "h", fallback},
      {R"([{"protocol":"socks","tag":"s1"},{"protocol":"socks","tag":"s2"},{"protocol":"http","tag":5}])", "s1",
       "http-in", fallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inbounds);
    Json provider = with_server("{}");
    // The text "null" stands for a document without the key, not for a key holding null.
    if (std::string(c.inbounds) != "null") provider["inbounds"] = Json::parse(c.inbounds);
    CoreSettings settings = standard_core_settings();
    // Two unusual, different ports, so that swapped or fixed port numbers would show in the
    // comparison.
    settings.socks_port = 30000;
    settings.http_port = 30001;
    const Json document = adapt(provider, settings);
    EXPECT_EQ(document.at("inbounds"), xray_inbounds(settings, c.socks_tag, c.http_tag, c.sniffing));
  }
}

// The three sections are treated differently: the log and the statistics are replaced outright,
// while the policy is merged.
TEST(ProviderConfigTest, LogIsReplacedAndStatisticsAdded) {
  const Json provider = with_server(R"({"log":{"loglevel":"debug","access":"/tmp/a.log","error":"/tmp/e.log"},
      "stats":{"x":1},"policy":{"system":{"statsInboundDownlink":true}}})");
  CoreSettings settings = standard_core_settings();
  settings.log_level = "error";
  // A metrics port is what makes the program add statistics, their listener and the policy
  // switches.
  settings.metrics_port = 20000;
  const Json document = adapt(provider, settings);
  // The level comes from the settings, not from the provider's "debug", and neither of its file
  // paths remains, so the core writes no log where the document says.
  EXPECT_EQ(document.at("log"), Json::parse(R"({"access":"none","loglevel":"error"})"));
  // The provider's own content, {"x":1}, is not merged in.
  EXPECT_EQ(document.at("stats"), Json::object());
  EXPECT_EQ(document.at("metrics"), Json::parse(R"({"listen":"127.0.0.1:20000","tag":"metrics"})"));
  // The provider's "statsInboundDownlink" stays, and the two outbound counters are added beside it
  // in the same object.
  EXPECT_EQ(document.at("policy"),
            Json::parse(
                R"({"system":{"statsInboundDownlink":true,"statsOutboundDownlink":true,"statsOutboundUplink":true}})"));
}

// UseIP makes the core look the server's name up through its own DNS, which pays off only where
// the address was already resolved. Elsewhere the outbound must stay as the provider wrote it.
TEST(ProviderConfigTest, UseIpOnlyForServerOutboundsWhoseHostWasResolved) {
  const Json provider = Json::parse(R"({"outbounds":[
      {"protocol":"vless","settings":{"vnext":[{"address":"a.example","port":443}]}},
      {"protocol":"vless","settings":{"vnext":[{"address":"b.example","port":443}]}},
      {"protocol":"vless","settings":{"vnext":[{"address":"a.example"}]}},
      {"protocol":"freedom","settings":{"address":"a.example","port":443}},
      {"protocol":"trojan","settings":{"servers":[{"address":"a.example:8443"}]},"streamSettings":{"sockopt":{"domainStrategy":"ForceIPv6"}}}]})");
  // Only a.example has an address. Four of the five outbounds mention it, so each of the others
  // shows a different reason to be passed over.
  const ResolvedHosts resolved = {{"a.example", IpAddress{Ipv4{{203, 0, 113, 1}}}}};
  // Held by value: at() returns a reference into the temporary document, which would dangle after
  // this line.
  const Json outbounds = adapt(provider, standard_core_settings(), resolved).at("outbounds");
  const Json use_ip = Json::parse(R"({"sockopt":{"domainStrategy":"UseIP"}})");
  EXPECT_EQ(outbounds[0].at("streamSettings"), use_ip);
  EXPECT_FALSE(outbounds[1].contains("streamSettings"));  // not resolved
  EXPECT_FALSE(outbounds[2].contains("streamSettings"));  // no endpoint without a port
  EXPECT_FALSE(outbounds[3].contains("streamSettings"));  // not a server
  // The address is "a.example:8443" with no "port" key, so there is no endpoint to match, and the
  // provider's own strategy stays in place.
  EXPECT_EQ(outbounds[4].at("streamSettings").at("sockopt").at("domainStrategy"), "ForceIPv6");
}

TEST(ProviderConfigTest, DnsHostsOfTheProviderStay) {
  const Json provider =
      with_server(R"({"dns":{"hosts":{"p.example":["192.0.2.1"]},"servers":["https://dns.example/q"]}})");
  const ResolvedHosts resolved = {{"p.example", IpAddress{Ipv4{{203, 0, 113, 1}}}},
                                  {"q.example", IpAddress{Ipv4{{203, 0, 113, 2}}}}};
  EXPECT_EQ(adapt(provider, standard_core_settings(), resolved).at("dns"),
            Json::parse(R"({"hosts":{"p.example":["192.0.2.1"],"q.example":"203.0.113.2"},
                            "servers":["https://dns.example/q"]})"));
}

// The expansion works in place and replaces one element by several. A name counts only as a whole
// element of an array: the same text as the value of a key stays, and so do a negated, an
// upper-case and a cut-off name.
TEST(ExpandPrivateGeoRefsTest, ExactArrayElementsAtAnyDepth) {
  Json value = Json::parse(R"({"rules":[{"ip":["1.1.1.1","geoip:private"],"domain":["geosite:private","x"],
      "nested":[["geoip:private"]],"text":"geoip:private"}],"other":["!geoip:private","GEOIP:private","geosite:privat"]})");
  // A copy, since the call below changes the value itself.
  const Json untouched_other = value.at("other");
  // Made from the value before it grows, then passed along to the expansion, which reports failure
  // through its result.
  GeoExpansionBudget budget(value);
  ASSERT_TRUE(expand_private_geo_refs(value, budget));
  // Taken only after the expansion, because growing an array may move its elements and leave an
  // earlier reference invalid.
  const Json& rule = value.at("rules").at(0);
  // One address was there and "geoip:private" became 13 ranges, so 1 + 13 = 14. The ranges take
  // the place of the name, from index 1 to 13.
  ASSERT_EQ(rule.at("ip").size(), 14u);
  EXPECT_EQ(rule.at("ip").at(0), "1.1.1.1");
  EXPECT_EQ(rule.at("ip").at(1), PRIVATE_IP_RANGES.front());
  EXPECT_EQ(rule.at("ip").at(13), PRIVATE_IP_RANGES.back());
  // Here the name comes first: six local domains fill the indexes 0 to 5, and "x" moves from 1 to
  // 6.
  ASSERT_EQ(rule.at("domain").size(), 7u);
  EXPECT_EQ(rule.at("domain").at(0), LOCAL_DOMAINS.front());
  EXPECT_EQ(rule.at("domain").at(6), "x");
  EXPECT_EQ(rule.at("nested").at(0).size(), 13u);
  EXPECT_EQ(rule.at("text"), "geoip:private");
  EXPECT_EQ(value.at("other"), untouched_other);
}

// Gives each test its own directory with an empty "bin", where the databases are looked for.
// GoogleTest builds a new fixture for each test, so files installed in one don't reach another.
class GeoFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(dir_ / "bin"); }

  // The stream is a temporary, so the file is written and closed by the end of the statement and
  // is on disk for the next check.
  void install(const char* name) { std::ofstream(dir_ / "bin" / name) << "data"; }

  // Returns "ok" or the error's text, after making sure that the error is of the expected kind.
  // The profile carries only a template.
  std::string check(const char* template_text) {
    Profile profile;
    profile.template_ = Json::parse(template_text);
    auto result = check_geo_files(dir_.path(), profile);
    if (result) return "ok";
    EXPECT_TRUE(result.error().is<errors::UnusableProfile>());
    return result.error().message();
  }

  orvane_test::TempDir dir_;
};

std::string geo_message(const char* names) {
  return std::string("правила маршрутизации провайдера используют ") + names +
         " — переустановите Xray в настройках, вместе с ним скачаются базы geoip и geosite";
}

// The directory starts without databases and they are installed one by one near the end, so the
// order of these checks matters: each looks at the disk as it is at that moment.
TEST_F(GeoFilesTest, NamesTheMissingDatabases) {
  // The private lists need no file, since the adaptation writes their contents into the document.
  EXPECT_EQ(check(R"({"routing":{"rules":[{"ip":["geoip:private"],"domain":["geosite:private"]}]}})"), "ok");
  // Both databases are named in one message, geoip first, although the rule mentions geosite
  // first.
  EXPECT_EQ(check(R"({"routing":{"rules":[{"domain":["geosite:cn"],"ip":["geoip:ru"]}]}})"),
            geo_message("geoip.dat и geosite.dat"));
  // Leading exclamation marks, even two, don't hide the reference.
  EXPECT_EQ(check(R"({"dns":{"servers":[{"domains":["!!geosite:category-ads"]}]}})"), geo_message("geosite.dat"));
  // A reference to another file through "ext:" is also answered with geoip.dat, here on the
  // strength of an "ip" condition.
  EXPECT_EQ(check(R"({"routing":{"rules":[{"ip":["ext:geoip_custom.dat:ru"]}]}})"), geo_message("geoip.dat"));
  // The keys of the DNS hosts name lists too.
  EXPECT_EQ(check(R"({"dns":{"hosts":{"geosite:category-ads":"127.0.0.1"}}})"), geo_message("geosite.dat"));
  // So do a freedom outbound's final rules, in every spelling the core reads.
  EXPECT_EQ(check(R"({"outbounds":[{"protocol":"Direct","Settings":{"FinalRules":[{"ip":["geoip:ru"]}]}}]})"),
            geo_message("geoip.dat"));
  EXPECT_EQ(check(R"({"outbounds":[{"protocol":"freedom","settings":{"finalRules":[{"ip":["geoip:private"]}]}}]})"),
            "ok");
  // Keys are not looked at, and other parts of the template are not scanned.
  EXPECT_EQ(check(R"({"routing":{"geoip:ru":1},"outbounds":["geosite:cn"]})"), "ok");
  // Final rules are read only for freedom outbounds; under vless the same key is ignored.
  EXPECT_EQ(check(R"({"outbounds":[{"protocol":"vless","settings":{"finalRules":[{"ip":["geoip:ru"]}]}}]})"), "ok");

  // With one database present, the rule that needed both is now missing only geoip.dat; once that
  // is installed too, the same rule passes.
  install("geosite.dat");
  EXPECT_EQ(check(R"({"routing":{"rules":[{"domain":["geosite:cn"],"ip":["geoip:ru"]}]}})"), geo_message("geoip.dat"));
  install("geoip.dat");
  EXPECT_EQ(check(R"({"routing":{"rules":[{"domain":["geosite:cn"],"ip":["geoip:ru"]}]}})"), "ok");
}

// The path must lead to a regular file: a directory called geoip.dat exists but can't be read as a
// database.
TEST_F(GeoFilesTest, ADirectoryIsNotADatabaseAndOwnProfilesPass) {
  std::filesystem::create_directories(dir_ / "bin" / "geoip.dat");
  EXPECT_EQ(check(R"({"routing":{"rules":[{"ip":["geoip:ru"]}]}})"), geo_message("geoip.dat"));
  // A template that isn't an object has no routing or DNS to scan, so this check passes it;
  // refusing it is left to the builder.
  EXPECT_EQ(check(R"(["geoip:ru"])"), "ok");
  // Without a template there is no provider document, and nothing is asked of the disk.
  Profile own;
  EXPECT_TRUE(check_geo_files(dir_.path(), own).has_value());
}

// --- Safety: nothing in a provider's document may reach into the user's machine or network. ---

TEST(ProviderSafetyTest, IsLocalHost) {
  for (const char* host :
       {"127.0.0.1",      "127.8.9.10",  "0.0.0.0",    "10.1.2.3",           "172.31.0.1",    "192.168.1.1",
        "169.254.1.1",    "100.64.0.1",  "224.0.0.1",  "255.255.255.255",    "::1",           "::",
        "fd00::1",        "fe80::1",     "ff02::1",    "::ffff:192.168.1.1", "[::1]",         "localhost",
        "LocalHost.",     "a.localhost", "router.lan", "nas.home.arpa",      "printer.local", "x.internal",
        "box.localdomain"}) {
    EXPECT_TRUE(is_local_host(host)) << host;
  }
  for (const char* host : {"1.1.1.1", "203.0.113.1", "172.32.0.1", "2001:db8::1", "example.com", "lan.example.com",
                           "notlocalhost", "192.168.1.1.example"}) {
    EXPECT_FALSE(is_local_host(host)) << host;
  }
}

TEST(ProviderSafetyTest, ReachIntoTheUsersMachineOrNetworkIsDropped) {
  // The document tries each way in at once: listeners, reverse tunnels, probes of local hosts, and
  // redirects. The redirect outbounds are tagged "a" to "g" and sit at the indexes 2 to 8.
  const Json provider = Json::parse(R"({
    "reverse":{"bridges":[{"tag":"bridge","domain":"r.example"}],"portals":[{"tag":"portal","domain":"r.example"}]},
    "api":{"tag":"api","listen":"0.0.0.0:10085"},
    "metrics":{"tag":"metrics","listen":"0.0.0.0:11111"},
    "inbounds":[{"protocol":"dokodemo-door","listen":"0.0.0.0","port":5555,"tag":"door"},
                {"protocol":"tun","tag":"tun"},{"protocol":"socks","listen":"0.0.0.0","port":1080,"tag":"s"}],
    "observatory":{"subjectSelector":["direct"],"probeURL":"http://user@[fe80::1]:8080/cgi"},
    "burstObservatory":{"pingConfig":{"destination":"http://router.lan/reboot","interval":"1m"}},
    "outbounds":[
      {"protocol":"vless","settings":{"address":"p.example","port":443,"reverse":{"tag":"r-in"}}},
      {"protocol":"vless","settings":{"vnext":[{"address":"p.example","port":443,"reverse":{},
                                                "users":[{"id":"x","reverse":{"tag":"r-in"}}]}]}},
      {"protocol":"freedom","tag":"a","settings":{"redirect":"127.0.0.1:8080"}},
      {"protocol":"freedom","tag":"b","settings":{"redirect":"[::1]:22"}},
      {"protocol":"freedom","tag":"c","settings":{"redirect":"192.168.0.1"}},
      {"protocol":"freedom","tag":"d","settings":{"redirect":"localhost:631"}},
      {"protocol":"freedom","tag":"e","settings":{"redirect":"1.1.1.1:53"}},
      {"protocol":"freedom","tag":"f","settings":{"redirect":":443"}},
      {"protocol":"freedom","tag":"g","settings":{"redirect":"dns.example:53"}}]})");
  const Json document = adapt(provider);
  EXPECT_FALSE(document.contains("reverse"));
  EXPECT_FALSE(document.contains("api"));
  EXPECT_FALSE(document.contains("metrics"));
  // Only the probe's address goes and the section stays. The host has to be found behind a user
  // name, inside brackets and before a port: "user@[fe80::1]:8080" gives fe80::1, a link-local
  // address.
  EXPECT_EQ(document.at("observatory"), Json::parse(R"({"subjectSelector":["direct"]})"));
  // The same for the nested key: "destination" is removed because router.lan is a local name, and
  // "interval" stays.
  EXPECT_EQ(document.at("burstObservatory"), Json::parse(R"({"pingConfig":{"interval":"1m"}})"));

  const Json& outbounds = document.at("outbounds");
  // "reverse" can stand at three depths: beside a flat address, in a "vnext" entry, and in a user
  // of that entry. Each is removed, and the server around it remains usable.
  EXPECT_EQ(outbounds[0].at("settings"), Json::parse(R"({"address":"p.example","port":443})"));
  EXPECT_EQ(outbounds[1].at("settings"),
            Json::parse(R"({"vnext":[{"address":"p.example","port":443,"users":[{"id":"x"}]}]})"));
  // Only a public IP address stays a redirect target: a name may be looked up to the user's machine. The final rules
  // are the block of this computer alone.
  const Json blocked =
      Json::parse(R"({"finalRules":[{"action":"block","ip":["127.0.0.0/8","::1","0.0.0.0/8","::"]}]})");
  // Comparing the whole settings shows that "redirect" is gone, not merely overruled. ":443" at
  // index 7 has no host at all, and dns.example at index 8 is a name, so neither is a public
  // address.
  for (std::size_t i : {2, 3, 4, 5, 7, 8}) EXPECT_EQ(outbounds[i].at("settings"), blocked) << i;
  EXPECT_EQ(outbounds[6].at("settings").at("redirect"), "1.1.1.1:53");

  // The only inbounds are ours, and every listener of the document is on the loopback address.
  ASSERT_EQ(document.at("inbounds").size(), 2u);
  for (const Json& inbound : document.at("inbounds")) EXPECT_EQ(inbound.at("listen"), "127.0.0.1");
  EXPECT_EQ(document.at("inbounds")[0].at("tag"), "s");
}

// The counterpart of the test above: with public hosts both sections must come through unchanged,
// so the filter can't simply drop every probe.
TEST(ProviderSafetyTest, PublicProbesStay) {
  const Json provider = with_server(R"({"observatory":{"probeURL":"https://www.google.com/generate_204"},
      "burstObservatory":{"pingConfig":{"destination":"https://cp.example/generate_204"}}})");
  const Json document = adapt(provider);
  EXPECT_EQ(document.at("observatory"), provider.at("observatory"));
  EXPECT_EQ(document.at("burstObservatory"), provider.at("burstObservatory"));
}

}  // namespace
}  // namespace vpn_core
