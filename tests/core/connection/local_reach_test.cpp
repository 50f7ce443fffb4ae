// A provider's freedom redirects, burst probes and WireGuard outbounds, as the core would read them, and what of them
// may reach the core.

#include "core/connection/outside_document/local_reach.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vpn_core {
namespace {

// Puts the outbound at index 0, which is why the expected paths begin with "outbounds[0]".
// Json::array states that the list is an array instead of leaving the nested braces to the
// library's reading.
Json with_outbound(Json outbound) { return {{"outbounds", Json::array({std::move(outbound)})}}; }

// A kept redirect must stay exactly as written, white space included, although it is judged by its
// trimmed host. A refused one loses only its key: the outbound and its settings object remain, and
// the path of the key is reported.
TEST(FreedomRedirectTest, OnlyAPublicIpAddressAsTheCoreReadsItStays) {
  struct Case {
    // A Json value and not a string, so that the table can also hold a number, null and an array,
    // which are refused.
    Json redirect;
    bool kept;
  };
  const Case cases[] = {
      {"1.1.1.1:53", true},
      {"[2606:4700::1111]:53", true},
      {"[1.1.1.1]:53", true},
      {"[::ffff:1.1.1.1]:53", true},
      {"203.0.113.9:0", true},
      // The core trims white space around the host, inside the brackets too.
      {" 1.1.1.1:53", true},
      {"[ 2606:4700::1111\u00a0]:53", true},
      {"127.0.0.1:22", false},
      {"[::1]:22", false},
      {"[127.0.0.1 ]:2222", false},
      {"[\u00a0127.0.0.1]:2222", false},
      {"[::1 ]:2222", false},
      {"[\t::1]:2222", false},
      {" 127.0.0.1:22", false},
      {"10.1.2.3:80", false},
      {"192.168.1.1:80", false},
      {"0.0.0.0:80", false},
      {"[::]:80", false},
      {"[fe80::1]:22", false},
      {"[fe80::1%lo]:22", false},
      // IPv4 addresses written as IPv6, which the machine reaches as the IPv4 address.
      {"[::ffff:127.0.0.1]:22", false},
      {"[::ffff:7f00:1]:22", false},
      {"[::FFFF:192.168.1.1]:80", false},
      // Names are looked up when the connection is made, the document's own dns.hosts first.
      {"printer.example:2222", false},
      {"localhost:22", false},
      {"dns.example:53", false},
      // A text the core reads as a name, or that its split refuses: no port, no host, more than one port.
      {"01.1.1.1:53", false},
      {"1.1.1.1.:53", false},
      {":443", false},
      {"1.1.1.1", false},
      {"[2606:4700::1111]", false},
      {"2606:4700::1111:53", false},
      {"[1.1.1.1]:x:y", false},
      {"[1.1.1.1]53", false},
      {"[[1.1.1.1]]:53", false},
      // Zones of a public address, which the core reads as a name and Go's dialler as that address.
      {"[1.1.1.1%x]:53", false},
      {"[::ffff:1.1.1.1%x]:53", false},
      {"[2606:4700::1111%eth0]:53", false},
      {"1.1.1.1:53]", false},
      {"", false},
      {53, false},
      {nullptr, false},
      {Json::array({"1.1.1.1:53"}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.redirect.dump());
    Json document = with_outbound({{"protocol", "freedom"}, {"settings", {{"redirect", c.redirect}}}});
    RemovedKeys removed;
    drop_local_reach(document, removed);
    // Looked up after the call, and at() throws on a missing key or index, so this line also fails
    // the test if the outbound or its settings were removed.
    const Json& settings = document.at("outbounds").at(0).at("settings");
    if (c.kept) {
      EXPECT_EQ(settings, Json({{"redirect", c.redirect}}));
      EXPECT_TRUE(removed.places().empty());
    } else {
      EXPECT_EQ(settings, Json::object());
      EXPECT_EQ(removed.places(), std::vector<std::string>{"outbounds[0].settings.redirect"});
    }
  }
}

// Spellings of one key can stand side by side in a document, and each is judged by its own value:
// "redirect" is loopback and goes, "Redirect" is public and stays, "REDIRECT" is loopback once
// trimmed and goes. The reports come in byte order, capitals first.
TEST(FreedomRedirectTest, EveryNameOfFreedomAndEverySpellingOfTheKeyIsRead) {
  for (const char* protocol : {"freedom", "Freedom", "FREEDOM", "direct", "Direct", "DIRECT"}) {
    SCOPED_TRACE(protocol);
    Json document = with_outbound(Json::parse(R"({"tag": "d", "settings":
        {"redirect": "127.0.0.1:22", "Redirect": "1.1.1.1:53", "REDIRECT": "[::1 ]:22", "domainStrategy": "UseIP"}})"));
    document["outbounds"][0]["protocol"] = protocol;
    RemovedKeys removed;
    drop_local_reach(document, removed);
    EXPECT_EQ(document["outbounds"][0]["settings"],
              Json::parse(R"({"Redirect": "1.1.1.1:53", "domainStrategy": "UseIP"})"));
    EXPECT_EQ(removed.places(),
              (std::vector<std::string>{"outbounds[0].settings.REDIRECT", "outbounds[0].settings.redirect"}));
  }
  // Other protocols have no redirect: the key means nothing to them and stays.
  for (const char* protocol : {"vless", "blackhole", "freedom2", "freedom "}) {
    // The protocol name is matched whole and without trimming, unlike the host of a redirect:
    // "freedom2" and "freedom " are other protocols here.
    Json document = with_outbound({{"protocol", protocol}, {"settings", {{"redirect", "127.0.0.1:22"}}}});
    const Json before = document;
    RemovedKeys removed;
    drop_local_reach(document, removed);
    EXPECT_EQ(document, before) << protocol;
  }
}

// Each value is tried under two spellings of the protocol and of both keys, and the outcome must
// not depend on the spelling. The port beside the address stays in either case, so a refused
// address takes nothing else with it.
TEST(DnsOutboundTest, AddressAndRewriteAddressStayOnlyAsAPublicIpAddress) {
  struct Case {
    Json address;
    bool kept;
  };
  const Case cases[] = {
      {"1.1.1.1", true},
      {"2606:4700::1111", true},
      {"[2606:4700::1111]", true},
      {" 8.8.8.8", true},
      {"192.168.1.1", false},
      {"10.0.0.1", false},
      {"127.0.0.1", false},
      {"[::1]", false},
      {"::ffff:127.0.0.1", false},
      {"0.0.0.0", false},
      {"dns.example", false},
      {"localhost", false},
      {"1.1.1.1:53", false},
      {"", false},
      {53, false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address.dump());
    for (const char* protocol : {"dns", "DNS"}) {
      for (const char* key : {"address", "Address", "rewriteAddress", "REWRITEADDRESS"}) {
        Json document = with_outbound({{"protocol", protocol}, {"settings", {{key, c.address}, {"port", 80}}}});
        RemovedKeys removed;
        drop_local_reach(document, removed);
        const Json& settings = document.at("outbounds").at(0).at("settings");
        if (c.kept) {
          EXPECT_EQ(settings, Json({{key, c.address}, {"port", 80}}));
          EXPECT_TRUE(removed.places().empty());
        } else {
          EXPECT_EQ(settings, Json({{"port", 80}}));
          EXPECT_EQ(removed.places(), std::vector<std::string>{std::string("outbounds[0].settings.") + key});
        }
      }
    }
  }
  // Other protocols' addresses are their servers.
  Json vless = with_outbound({{"protocol", "vless"}, {"settings", {{"address", "192.168.1.1"}, {"port", 80}}}});
  // The private address must survive here, so the rule has to look at the protocol before it looks
  // at the key.
  const Json before = vless;
  RemovedKeys removed;
  drop_local_reach(vless, removed);
  EXPECT_EQ(vless, before);
}

TEST(BurstProbeTest, NoConnectivityAndOnlyAReadingMethod) {
  struct Case {
    const char* ping;
    const char* kept;
    std::vector<std::string> removed;
  };
  const Case cases[] = {
      {R"({"destination": "https://cp.example/generate_204", "connectivity": "http://192.168.1.1/cgi-bin/reboot",
           "httpMethod": "POST", "interval": "1m", "sampling": 3, "timeout": "5s"})",
       R"({"destination": "https://cp.example/generate_204", "interval": "1m", "sampling": 3, "timeout": "5s"})",
       {"burstObservatory.pingConfig.connectivity", "burstObservatory.pingConfig.httpMethod"}},
      {R"({"Connectivity": "https://public.example/", "CONNECTIVITY": "http://10.0.0.1/"})",
       "{}",
       {"burstObservatory.pingConfig.CONNECTIVITY", "burstObservatory.pingConfig.Connectivity"}},
      {R"({"httpMethod": "GET"})", R"({"httpMethod": "GET"})", {}},
      {R"({"HttpMethod": "HEAD"})", R"({"HttpMethod": "HEAD"})", {}},
      {R"({"httpMethod": "get", "HTTPMETHOD": "DELETE"})",
       "{}",
       {"burstObservatory.pingConfig.HTTPMETHOD", "burstObservatory.pingConfig.httpMethod"}},
      {R"({"httpMethod": "HEAD ", "HttpMethod": 5})",
       "{}",
       {"burstObservatory.pingConfig.HttpMethod", "burstObservatory.pingConfig.httpMethod"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ping);
    // The selector beside pingConfig is compared too, to show that the rest of the section is left
    // as it was.
    Json document = {{"burstObservatory", {{"subjectSelector", {"proxy"}}, {"pingConfig", Json::parse(c.ping)}}}};
    RemovedKeys removed;
    drop_local_reach(document, removed);
    EXPECT_EQ(document.at("burstObservatory"),
              Json({{"subjectSelector", {"proxy"}}, {"pingConfig", Json::parse(c.kept)}}));
    EXPECT_EQ(removed.places(), c.removed);
  }
}

// The flag is forced, not just checked: noKernelTun ends as true whether it was false, text,
// absent or true already, and settings are created if the outbound has none. Setting it is not
// reported as a removal. Other spellings of the key are removed and reported, so that none is left
// to contradict it.
TEST(WireguardOutboundTest, RunsInUserSpaceWhateverTheDocumentSays) {
  struct Case {
    const char* outbound;
    const char* settings;
    std::vector<std::string> removed;
  };
  const Case cases[] = {
      {R"({"protocol": "wireguard", "settings": {"noKernelTun": false}})", R"({"noKernelTun": true})", {}},
      {R"({"protocol": "wireguard", "settings": {}})", R"({"noKernelTun": true})", {}},
      {R"({"protocol": "wireguard"})", R"({"noKernelTun": true})", {}},
      {R"({"protocol": "wireguard", "settings": {"noKernelTun": true}})", R"({"noKernelTun": true})", {}},
      {R"({"protocol": "WireGuard", "settings": {"noKernelTun": "false"}})", R"({"noKernelTun": true})", {}},
      {R"({"protocol": "WIREGUARD", "settings": {"NoKernelTun": false, "noKERNELtun": 0}})",
       R"({"noKernelTun": true})",
       {"outbounds[0].settings.NoKernelTun", "outbounds[0].settings.noKERNELtun"}},
      {R"({"protocol": "wireguard", "Settings": {"noKernelTun": false, "mtu": 1420}})",
       R"({"mtu": 1420, "noKernelTun": true})",
       {}},
      {R"({"protocol": "wireguard", "tag": "wg", "settings": {"secretKey": "k", "address": ["10.9.0.2/32"],
           "peers": [{"endpoint": "203.0.113.7:51820", "publicKey": "p"}], "reserved": [1, 2, 3]}})",
       R"({"secretKey": "k", "address": ["10.9.0.2/32"], "peers": [{"endpoint": "203.0.113.7:51820",
           "publicKey": "p"}], "reserved": [1, 2, 3], "noKernelTun": true})",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outbound);
    Json document = with_outbound(Json::parse(c.outbound));
    RemovedKeys removed;
    drop_local_reach(document, removed);
    const Json& outbound = document.at("outbounds").at(0);
    // The flag must land in the object the document already has, under its own spelling
    // "Settings". An outbound without one is expected to get "settings" in small letters, and at()
    // throws if that was not created.
    const std::string key = outbound.contains("Settings") ? "Settings" : "settings";
    EXPECT_EQ(outbound.at(key), Json::parse(c.settings));
    EXPECT_EQ(removed.places(), c.removed);
  }
}

}  // namespace
}  // namespace vpn_core
