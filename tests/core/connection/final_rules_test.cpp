// The block of this computer that every freedom outbound of a provider's document begins its final rules with, the
// provider's own final rules after it (read as its routing is), and the hosts answers in the user's network.

#include "core/connection/outside_document/final_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/connection/outside_document/geo_lists.h"
#include "core/connection/outside_document/hosts_answers.h"
#include "core/connection/outside_document/outside_document.h"
#include "core/connection/outside_document/provider_key_clashes.h"
#include "core/connection/outside_document/provider_xray_config.h"
#include "core/connection/xray_parts.h"
#include "tests/core/connection/golden.h"

namespace vpn_core {
namespace {

using orvane_test::standard_core_settings;

const Json kThisComputerBlock = Json::parse(R"({"action": "block", "ip": ["127.0.0.0/8", "::1", "0.0.0.0/8", "::"]})");

Json server_and(const Json& outbound) {
  return Json{{"outbounds", Json::array({Json::parse(R"({"protocol": "vless", "tag": "proxy",
      "settings": {"vnext": [{"address": "203.0.113.1", "port": 443}]}})"),
                                         outbound})}};
}

TEST(FinalRulesTest, EveryFreedomOutboundBeginsWithTheBlockOfThisComputer) {
  struct Case {
    const char* outbound;
    // The outbound as written; none: left as it is.
    const char* written;
    std::vector<std::string> removed = {};
  };
  const Case cases[] = {
      {R"({"protocol": "freedom", "tag": "direct"})",
       R"({"protocol": "freedom", "tag": "direct", "settings": {"finalRules": [BLOCK]}})"},
      {R"({"protocol": "FREEDOM", "settings": {}})", R"({"protocol": "FREEDOM", "settings": {"finalRules": [BLOCK]}})"},
      {R"({"protocol": "Direct", "Settings": {"domainStrategy": "UseIPv4"}})",
       R"({"protocol": "Direct", "Settings": {"domainStrategy": "UseIPv4", "finalRules": [BLOCK]}})"},
      {R"({"PROTOCOL": "direct", "settings": {"redirect": "1.1.1.1:53"}})",
       R"({"PROTOCOL": "direct", "settings": {"redirect": "1.1.1.1:53", "finalRules": [BLOCK]}})"},
      {R"({"protocol": "freedom", "\u017Fettings": null})",
       R"({"protocol": "freedom", "\u017Fettings": {"finalRules": [BLOCK]}})",
       {"outbounds[1].\u017Fettings"}},
      {R"({"protocol": "freedom", "settings": "UseIP"})",
       R"({"protocol": "freedom", "settings": {"finalRules": [BLOCK]}})",
       {"outbounds[1].settings"}},
      {R"({"protocol": "freedom", "settings": [{"finalRules": []}]})",
       R"({"protocol": "freedom", "settings": {"finalRules": [BLOCK]}})",
       {"outbounds[1].settings"}},
      // The provider's own rules follow in their spelling; the older key is left to the core, which ignores it.
      {R"({"protocol": "freedom", "settings": {"FinalRules": [{"action": "allow", "ip": ["0.0.0.0/0"]}],
          "ipsBlocked": ["10.0.0.0/8"]}})",
       R"({"protocol": "freedom", "settings": {"FinalRules": [BLOCK, {"action": "allow", "ip": ["0.0.0.0/0"]}],
          "ipsBlocked": ["10.0.0.0/8"]}})"},
      {R"({"protocol": "freedom", "settings": {"finalRULES": {"action": "allow"}}})",
       R"({"protocol": "freedom", "settings": {"finalRULES": [BLOCK]}})",
       {"outbounds[1].settings.finalRULES"}},
      {R"({"protocol": "freedom", "settings": {"finalRules": "allow"}})",
       R"({"protocol": "freedom", "settings": {"finalRules": [BLOCK]}})",
       {"outbounds[1].settings.finalRules"}},
      // A rule of the provider's that is itself the block, or an allow of everything, changes nothing: the first
      // rule that matches decides.
      {R"({"protocol": "freedom", "settings": {"finalRules": [{"action": "allow"}, BLOCK]}})",
       R"({"protocol": "freedom", "settings": {"finalRules": [BLOCK, {"action": "allow"}, BLOCK]}})"},
      // No freedom outbound to the core.
      {R"({"protocol": "blackhole", "settings": {}})", nullptr},
      {R"({"protocol": "freedom ", "settings": {}})", nullptr},
      {R"({"protocol": "loopback", "settings": {"inboundTag": "x"}})", nullptr},
      {R"({"protocol": "dns", "settings": {}})", nullptr},
      {R"({"protocol": ["freedom"]})", nullptr},
      {R"("freedom")", nullptr},
  };
  const auto with_block = [](std::string text) {
    for (std::size_t at; (at = text.find("BLOCK")) != std::string::npos;)
      text.replace(at, 5, kThisComputerBlock.dump());
    return Json::parse(text);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outbound);
    const Json outbound = with_block(c.outbound);
    Json document = server_and(outbound);
    RemovedKeys removed;
    block_this_computer(document, removed);
    EXPECT_EQ(document.at("outbounds").at(0), server_and(outbound).at("outbounds").at(0));
    EXPECT_EQ(document.at("outbounds").at(1), c.written ? with_block(c.written) : outbound);
    EXPECT_EQ(removed.places(), c.removed);
    EXPECT_EQ(has_freedom_outbound(document), c.written != nullptr);
  }
}

TEST(FinalRulesTest, EachOfSeveralFreedomOutboundsGetsItOnce) {
  Json document = Json::parse(R"({"outbounds": [{"protocol": "freedom", "tag": "a"}, {"protocol": "vmess"},
      {"protocol": "direct", "tag": "b", "settings": {"finalRules": [{"action": "block", "network": "udp"}]}}]})");
  RemovedKeys removed;
  block_this_computer(document, removed);
  EXPECT_EQ(document.at("outbounds").at(0).at("settings").at("finalRules"), Json::array({kThisComputerBlock}));
  EXPECT_FALSE(document.at("outbounds").at(1).contains("settings"));
  EXPECT_EQ(document.at("outbounds").at(2).at("settings").at("finalRules"),
            Json::array({kThisComputerBlock, Json::parse(R"({"action": "block", "network": "udp"})")}));
  EXPECT_TRUE(removed.places().empty());
  EXPECT_EQ(final_rule_lists(static_cast<const Json&>(document)).size(), 2u);
}

TEST(FinalRulesTest, ThisComputerIsLoopbackAndTheUnspecifiedRangesInEitherFamily) {
  for (const char* address :
       {"127.0.0.1", "127.255.255.254", "::1", "0.0.0.0", "0.1.2.3", "::", "::ffff:127.0.0.1", "::ffff:0.0.0.0"}) {
    EXPECT_TRUE(is_this_computer(orvane_test::ip(address))) << address;
  }
  for (const char* address : {"10.0.0.1", "192.168.1.1", "169.254.0.1", "fe80::1", "fd00::1", "128.0.0.1", "::2",
                              "203.0.113.1", "::ffff:192.168.1.1", "2001:db8::1"}) {
    EXPECT_FALSE(is_this_computer(orvane_test::ip(address))) << address;
  }
}

// The provider's final rules are read as its routing is.
std::string written_or_refusal(const Json& document) {
  auto built = build_provider_xray_config(document, standard_core_settings(), {});
  if (!built) return built.error().message();
  auto checked = check_written_document(*built, standard_core_settings());
  return checked ? "built" : checked.error().message();
}

TEST(FinalRulesTest, TheProvidersFinalRulesAreReadLikeItsRouting) {
  struct Case {
    const char* what;
    const char* settings;
    const char* refusal;
  };
  const Case cases[] = {
      {"two spellings of finalRules", R"({"finalRules": [], "FinalRules": [{"action": "allow"}]})",
       "в конфиге провайдера ключ «outbounds[1].settings.finalRules» задан дважды в разном написании: «FinalRules» и "
       "«finalRules»"},
      {"an ext: list outside the asset folder", R"({"finalRules": [{"action": "allow", "ip": ["ext:../../x.dat:y"]}]})",
       "правила маршрутизации провайдера читают файл вне папки Xray: «ext:../../x.dat:y» — такой конфиг не "
       "запускается"},
      {"a negated ext-ip: list by absolute path", R"({"FinalRules": [{"ip": ["!ext-ip:/etc/passwd:x"]}]})",
       "правила маршрутизации провайдера читают файл вне папки Xray: «!ext-ip:/etc/passwd:x» — такой конфиг не "
       "запускается"},
      {"a port from the environment", R"({"finalRules": [{"action": "allow", "port": "53, env:PORT"}]})",
       "значение «53, env:PORT» в outbounds[1].settings.finalRules[1].port ядро взяло бы из переменных окружения "
       "компьютера — такой конфиг не запускается"},
      {"a list of the asset folder", R"({"finalRules": [{"action": "block", "ip": ["ext:geoip.dat:cn"]}]})", "built"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json freedom = {{"protocol", "freedom"}, {"settings", Json::parse(c.settings)}};
    EXPECT_EQ(written_or_refusal(server_and(freedom)), c.refusal);
  }
  // The same texts in a server's settings are no final rules of the core's: only the clash is refused there.
  Json server_settings = {{"protocol", "trojan"},
                          {"settings", Json::parse(R"({"servers": [{"address": "203.0.113.2", "port": 443}],
                              "finalRules": [{"ip": ["ext:../x:y"]}]})")}};
  EXPECT_EQ(written_or_refusal(server_and(server_settings)), "built");
}

TEST(FinalRulesTest, GeoipPrivateInTheProvidersFinalRulesIsWrittenOut) {
  const Json freedom = Json::parse(R"({"protocol": "direct", "settings": {"finalRules": [
      {"action": "allow", "ip": ["geoip:private", "203.0.113.0/24"]}]}})");
  auto built = build_provider_xray_config(server_and(freedom), standard_core_settings(), {});
  ASSERT_TRUE(built) << built.error().message();
  const Json& rules = built->at("outbounds").at(1).at("settings").at("finalRules");
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules.at(0), kThisComputerBlock);
  Json expected_ip = json_text_list(PRIVATE_IP_RANGES);
  expected_ip.push_back("203.0.113.0/24");
  EXPECT_EQ(rules.at(1), (Json{{"action", "allow"}, {"ip", expected_ip}}));
}

TEST(HostsAnswersTest, AnswersInTheUsersNetworkGoAndThisComputerStays) {
  struct Case {
    const char* value;
    // The entry as written; none: it goes.
    const char* written;
    std::vector<std::string> removed;
  };
  const Case cases[] = {
      {R"("192.168.1.1")", nullptr, {"dns.hosts.a.example"}},
      {R"("10.0.0.1")", nullptr, {"dns.hosts.a.example"}},
      {R"("172.16.5.4")", nullptr, {"dns.hosts.a.example"}},
      {R"("100.64.0.1")", nullptr, {"dns.hosts.a.example"}},
      {R"("169.254.169.254")", nullptr, {"dns.hosts.a.example"}},
      {R"("fd00::1")", nullptr, {"dns.hosts.a.example"}},
      {R"("fe80::1")", nullptr, {"dns.hosts.a.example"}},
      {R"("[fe80::1]")", nullptr, {"dns.hosts.a.example"}},
      {R"(" 192.168.1.1")", nullptr, {"dns.hosts.a.example"}},
      {R"("::ffff:192.168.1.1")", nullptr, {"dns.hosts.a.example"}},
      {R"("224.0.0.251")", nullptr, {"dns.hosts.a.example"}},
      {R"(["10.0.0.1", "192.168.1.1"])", nullptr, {"dns.hosts.a.example"}},
      {R"(["203.0.113.7", "192.168.1.1", "2001:db8::7", "fd00::1"])",
       R"(["203.0.113.7", "2001:db8::7"])",
       {"dns.hosts.a.example[1]", "dns.hosts.a.example[3]"}},
      {R"(["printer.example", "10.0.0.1"])", R"(["printer.example"])", {"dns.hosts.a.example[1]"}},
      // This computer: the final rule refuses to dial it, and ad-blocking documents map names there.
      {R"("127.0.0.1")", R"("127.0.0.1")", {}},
      {R"("0.0.0.0")", R"("0.0.0.0")", {}},
      {R"("::")", R"("::")", {}},
      {R"("::1")", R"("::1")", {}},
      {R"("::ffff:127.0.0.1")", R"("::ffff:127.0.0.1")", {}},
      {R"(["0.0.0.0", "192.168.0.1"])", R"(["0.0.0.0"])", {"dns.hosts.a.example[1]"}},
      // Public addresses, names and what is no address stay.
      {R"("203.0.113.7")", R"("203.0.113.7")", {}},
      {R"("router.lan")", R"("router.lan")", {}},
      {R"("192.168.1")", R"("192.168.1")", {}},
      {R"([])", R"([])", {}},
      {R"(5)", R"(5)", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Json document = {{"dns", {{"hosts", {{"a.example", Json::parse(c.value)}, {"b.example", "203.0.113.9"}}}}}};
    RemovedKeys removed;
    drop_hosts_in_users_network(document, removed);
    Json expected = {{"b.example", "203.0.113.9"}};
    if (c.written) expected["a.example"] = Json::parse(c.written);
    EXPECT_EQ(document.at("dns").at("hosts"), expected);
    EXPECT_EQ(removed.places(), c.removed);
  }
}

TEST(HostsAnswersTest, EverySpellingOfDnsAndHostsIsRead) {
  Json document = Json::parse(R"({"DNS": {"Hosts": {"full:r.example": "192.168.0.1", "geosite:ads": "0.0.0.0"},
      "servers": ["1.1.1.1"]}})");
  RemovedKeys removed;
  drop_hosts_in_users_network(document, removed);
  EXPECT_EQ(document, Json::parse(R"({"DNS": {"Hosts": {"geosite:ads": "0.0.0.0"}, "servers": ["1.1.1.1"]}})"));
  EXPECT_EQ(removed.places(), std::vector<std::string>{"DNS.Hosts.full:r.example"});
}

TEST(HostsAnswersTest, TheProgramsOwnPinsAreWrittenAfter) {
  // A server whose name the provider's hosts answer in the user's network is dialled where connecting found it.
  const Json provider = Json::parse(R"({"outbounds": [{"protocol": "vless", "tag": "proxy",
      "settings": {"vnext": [{"address": "lan.example", "port": 443}]}}],
      "dns": {"hosts": {"lan.example": "192.168.1.5", "router.example": "192.168.1.1"}}})");
  const ResolvedHosts pinned = {{"lan.example", orvane_test::ip("192.168.1.5")}};
  auto built = build_provider_xray_config(provider, standard_core_settings(), pinned);
  ASSERT_TRUE(built) << built.error().message();
  EXPECT_EQ(built->at("dns").at("hosts"), Json::parse(R"({"lan.example": "192.168.1.5"})"));
}

}  // namespace
}  // namespace vpn_core
