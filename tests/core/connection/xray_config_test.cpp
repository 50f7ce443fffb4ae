// Own-mode Xray documents and the pieces shared with provider documents.

#include "core/connection/xray_config.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/base/log.h"
#include "core/connection/profile_checks.h"
#include "tests/core/connection/golden.h"
#include "tests/support/lib/log_capture.h"

namespace vpn_core {
namespace {

// The default address is an IP literal, so a test of host name handling has to pass a name. Each
// call draws a new id. Flow and encryption are unset and TLS is on, so a test of another security
// mode has to change stream.security.
Profile vless_profile(std::string address = "203.0.113.10") {
  Profile p;
  p.id = Uuid::random_v4();
  p.name = "test";
  p.address = std::move(address);
  p.port = 443;
  p.protocol = Vless{"b831381d-6324-4d53-ad4f-8cda48b30811", std::nullopt, std::nullopt};
  p.stream.security = Security::Tls;
  return p;
}

// The check is an EXPECT because ASSERT works only in functions that return void. On failure the
// result is a null document, and the next at() on it throws, which ends the test.
Json build(const Profile& profile, const CoreSettings& settings = orvane_test::standard_core_settings(),
           const ResolvedHosts& resolved = {}) {
  auto document = build_xray_config(profile, settings, resolved);
  EXPECT_TRUE(document.has_value()) << document.error().message();
  return document ? *document : Json();
}

// These helpers return references into the document they are given. A test that passes build(...)
// directly must copy the result or use it within the same statement, since the temporary document
// is gone afterwards.
const Json& proxy_outbound(const Json& document) { return document.at("outbounds").at(0); }
const Json& proxy_stream(const Json& document) { return proxy_outbound(document).at("streamSettings"); }
const Json& vless_user(const Json& document) {
  return proxy_outbound(document).at("settings").at("vnext").at(0).at("users").at(0);
}

using orvane_test::ip;

// The two settings belong together: dns.hosts holds the resolved address, and UseIP makes the core
// look the name up through its own DNS, where that entry is found. Without an address for this
// very host neither is written.
TEST(XrayConfigTest, HostNameGetsUseIpAndDnsOnlyWhenResolved) {
  const Profile by_name = vless_profile("node.example.com");
  Json unresolved = build(by_name);
  EXPECT_FALSE(unresolved.contains("dns"));
  EXPECT_FALSE(proxy_stream(unresolved).contains("sockopt"));

  // The address goes in as 2001:db8:0:0::5 and is expected as 2001:db8::5, so the document holds
  // the short standard form and not the text that was given.
  Json resolved = build(by_name, orvane_test::standard_core_settings(), {{"node.example.com", ip("2001:db8:0:0::5")}});
  EXPECT_EQ(proxy_stream(resolved).at("sockopt"), Json({{"domainStrategy", "UseIP"}}));
  EXPECT_EQ(resolved.at("dns"), Json({{"hosts", {{"node.example.com", "2001:db8::5"}}}}));

  // Another host's entry does not count for this profile.
  Json other = build(by_name, orvane_test::standard_core_settings(), {{"other.example.com", ip("203.0.113.1")}});
  EXPECT_FALSE(other.contains("dns"));
  EXPECT_FALSE(proxy_stream(other).contains("sockopt"));

  // An IPv6 literal is an address too, even when it is a key of the map.
  const Profile by_v6 = vless_profile("2001:db8::5");
  Json literal = build(by_v6, orvane_test::standard_core_settings(), {{"2001:db8::5", ip("2001:db8::5")}});
  EXPECT_FALSE(literal.contains("dns"));
  EXPECT_FALSE(proxy_stream(literal).contains("sockopt"));
}

// A name that is not ASCII is kept percent-encoded in the profile, as a link's host holds it; the document names
// the server, its resolved address, the SNI default and the HTTP Host default by the name's ASCII form.
TEST(XrayConfigTest, NonAsciiServerNameIsDialledInItsAsciiForm) {
  // Both constants spell пример.рф, the first as percent-encoded UTF-8 bytes and the second in
  // Punycode.
  const std::string encoded = "%D0%BF%D1%80%D0%B8%D0%BC%D0%B5%D1%80.%D1%80%D1%84";
  const std::string ascii = "xn--e1afmkfd.xn--p1ai";
  Profile vless = vless_profile(encoded);
  Profile trojan = vless;
  trojan.protocol = Trojan{"p"};
  Profile hysteria = vless;
  hysteria.protocol = Hysteria{"a"};
  hysteria.stream.network = Network::Hysteria;
  // The pointer leads to the object that holds the server's address, and its place depends on the
  // protocol: a vnext entry, a servers entry or the settings object itself.
  for (const auto& [profile, servers] :
       {std::pair{vless, "/settings/vnext/0"}, {trojan, "/settings/servers/0"}, {hysteria, "/settings"}}) {
    SCOPED_TRACE(servers);
    // The map is keyed by the ASCII name while the profile holds the encoded one, so the builder
    // has to convert before the lookup; otherwise sockopt and dns would be missing.
    const Json document = build(profile, orvane_test::standard_core_settings(), {{ascii, ip("203.0.113.5")}});
    const Json& outbound = proxy_outbound(document);
    EXPECT_EQ(outbound.at(Json::json_pointer(std::string(servers) + "/address")), ascii);
    EXPECT_EQ(outbound.at("streamSettings").at("tlsSettings").at("serverName"), ascii);
    EXPECT_EQ(outbound.at("streamSettings").at("sockopt"), Json({{"domainStrategy", "UseIP"}}));
    EXPECT_EQ(document.at("dns"), Json({{"hosts", {{ascii, "203.0.113.5"}}}}));
  }

  // Raw UTF-8 in the address is converted as well. The profile's host is unset, so the Host header
  // takes the server name.
  Profile http_header = vless_profile("пример.рф");
  http_header.stream.header_type = "http";
  EXPECT_EQ(proxy_stream(build(http_header)).at("/tcpSettings/header/request/headers/Host/0"_json_pointer), ascii);

  // The text decodes to "é(", and a bracket has no place in a host name, so the conversion fails
  // and the whole build is refused as a parse error.
  const auto refused = build_xray_config(vless_profile("%C3%A9(.example"), orvane_test::standard_core_settings(), {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), CoreErrorKind::ProfileParse);
}

// An unset encryption is written as "none", while an empty one stays an empty text. For flow the
// difference does not matter: unset and empty both leave the key out.
TEST(XrayConfigTest, VlessUserFlowAndEncryption) {
  struct Case {
    std::optional<std::string> flow, encryption;
    Json expected_flow, expected_encryption;  // null: key absent
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, nullptr, "none"},
      {"", "", nullptr, ""},
      {"xtls-rprx-vision", "mlkem768x25519plus.native.0rtt.key", "xtls-rprx-vision",
       "mlkem768x25519plus.native.0rtt.key"},
  };
  for (const Case& c : cases) {
    Profile p = vless_profile();
    p.protocol = Vless{"id", c.flow, c.encryption};
    const Json user = vless_user(build(p));
    EXPECT_EQ(user.contains("flow") ? user.at("flow") : Json(nullptr), c.expected_flow);
    EXPECT_EQ(user.contains("encryption") ? user.at("encryption") : Json(nullptr), c.expected_encryption);
  }
}

// Texts are compared exactly: "HTTP" gives no header object and "Multi" leaves multiMode false.
// Unset and empty differ too. An unset ws path becomes "/", while an empty httpupgrade path stays
// empty; an unset host in the tcp header falls back to the server address, while an empty one
// gives [""].
TEST(XrayConfigTest, TransportObjects) {
  struct Case {
    const char* what;
    void (*setup)(StreamSettings&);
    const char* network;
    const char* key;
    Json expected;  // null: no transport object at all
  };
  const Case cases[] = {
      {"tcp header HTTP in other case", [](StreamSettings& s) { s.header_type = "HTTP"; }, "tcp", "tcpSettings",
       nullptr},
      {"tcp header none", [](StreamSettings& s) { s.header_type = "none"; }, "tcp", "tcpSettings", nullptr},
      {"tcp http header defaults", [](StreamSettings& s) { s.header_type = "http"; }, "tcp", "tcpSettings",
       Json::parse(R"({"header":{"request":{"headers":{"Host":["203.0.113.10"]},"path":["/"]},"type":"http"}})")},
      {"tcp http header with empty host",
       [](StreamSettings& s) {
         s.header_type = "http";
         s.host = "";
       },
       "tcp", "tcpSettings",
       Json::parse(R"({"header":{"request":{"headers":{"Host":[""]},"path":["/"]},"type":"http"}})")},
      {"grpc Multi in other case",
       [](StreamSettings& s) {
         s.network = Network::Grpc;
         s.mode = "Multi";
       },
       "grpc", "grpcSettings", Json::parse(R"({"multiMode":false,"serviceName":""})")},
      {"grpc path as service name",
       [](StreamSettings& s) {
         s.network = Network::Grpc;
         // For gRPC the profile's path is written as serviceName, and an unset path gives an empty
         // name instead of "/".
         s.path = "svc";
         s.mode = "gun";
       },
       "grpc", "grpcSettings", Json::parse(R"({"multiMode":false,"serviceName":"svc"})")},
      {"ws defaults", [](StreamSettings& s) { s.network = Network::Ws; }, "ws", "wsSettings",
       Json::parse(R"({"path":"/"})")},
      {"httpupgrade empty host kept",
       [](StreamSettings& s) {
         s.network = Network::HttpUpgrade;
         s.host = "";
         s.path = "";
       },
       "httpupgrade", "httpupgradeSettings", Json::parse(R"({"host":"","path":""})")},
      {"xhttp empty extra object",
       [](StreamSettings& s) {
         s.network = Network::Xhttp;
         s.extra = "{}";
         s.mode = "packet-up";
       },
       "xhttp", "xhttpSettings", Json::parse(R"({"extra":{},"mode":"packet-up","path":"/"})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Profile p = vless_profile();
    // With security off, the stream holds just network and security besides the transport object.
    // That is why a size of 2 below proves that no transport object was written.
    p.stream.security = Security::None;
    p.protocol = Vmess{"id", 0, "auto"};
    // The row's changes come after the shared defaults, so a row may override them.
    c.setup(p.stream);
    const Json stream = proxy_stream(build(p));
    EXPECT_EQ(stream.at("network"), c.network);
    EXPECT_EQ(stream.at("security"), "none");
    if (c.expected.is_null()) {
      EXPECT_EQ(stream.size(), 2u) << stream.dump();
    } else {
      EXPECT_EQ(stream.at(c.key), c.expected);
    }
  }
}

TEST(XrayConfigTest, XhttpExtraThatIsNotAnObjectIsLeftOutWithOneWarning) {
  // The last text begins with a valid object but has more after it, so a parser that stopped at
  // the closing brace would wrongly accept it. In each case the build still succeeds and only the
  // extra key is dropped.
  for (const char* extra : {"[1, 2]", "not json", "\"text\"", "null", "{\"a\": 1} trailing"}) {
    SCOPED_TRACE(extra);
    Profile p = vless_profile();
    p.stream.network = Network::Xhttp;
    p.stream.extra = extra;
    orvane_test::LogCapture captured("vpn_core::xray_config");
    const Json stream = proxy_stream(build(p));
    EXPECT_FALSE(stream.at("xhttpSettings").contains("extra"));
    // Matching lines are counted instead of comparing the whole log, so other messages under the
    // same target do not disturb the test.
    int warnings = 0;
    for (const std::string& line : captured.messages()) {
      if (line.find("параметр extra для XHTTP не является JSON-объектом и пропущен") != std::string::npos) {
        ++warnings;
      }
    }
    EXPECT_EQ(warnings, 1);
  }
}

TEST(XrayConfigTest, SecurityObjects) {
  Profile tls_tcp = vless_profile();
  // The host must not fill in for an empty sni. The fallback is for an unset one, as in the
  // REALITY profile below, where serverName becomes front.example.
  tls_tcp.stream.sni = "";
  tls_tcp.stream.host = "host.example";
  Json tls = proxy_stream(build(tls_tcp)).at("tlsSettings");
  EXPECT_FALSE(tls.contains("alpn"));
  EXPECT_EQ(tls.at("serverName"), "");  // a present empty sni is taken as it is
  EXPECT_EQ(tls.at("fingerprint"), "chrome");

  Profile hysteria = vless_profile();
  hysteria.protocol = Hysteria{"auth"};
  hysteria.stream.network = Network::Hysteria;
  hysteria.stream.alpn = {"h3", "h2"};
  EXPECT_EQ(proxy_stream(build(hysteria)).at("tlsSettings").at("alpn"), Json({"h3", "h2"}));

  Profile reality = vless_profile();
  reality.stream.security = Security::Reality;
  // The REALITY object carries no alpn key, so the h2 set here must not show up in it. The empty
  // fingerprint likewise stays empty instead of becoming "chrome".
  reality.stream.alpn = {"h2"};
  reality.stream.host = "front.example";
  reality.stream.fingerprint = "";
  // Validation refuses REALITY without a public key, so the stream builder is asked directly.
  const Json settings = xray_stream_settings(reality)->at("realitySettings");
  EXPECT_EQ(settings, Json::parse(R"({"fingerprint":"","password":"","serverName":"front.example","shortId":""})"));
}

TEST(XrayConfigTest, RefusedProfileErrorIsReturnedUnchanged) {
  Profile p = vless_profile();
  p.stream.network = Network::Http;
  const auto expected = validate_profile_for_xray(p);
  ASSERT_FALSE(expected.has_value());
  const auto document = build_xray_config(p, orvane_test::standard_core_settings(), {});
  ASSERT_FALSE(document.has_value());
  EXPECT_EQ(document.error().message(), expected.error().message());
  EXPECT_EQ(document.error().kind(), expected.error().kind());

  // Called directly, the stream builder has no validation in front of it, so it must refuse the
  // transport by itself and name it in the error.
  const auto stream = xray_stream_settings(p);
  ASSERT_FALSE(stream.has_value());
  ASSERT_TRUE(stream.error().is<errors::UnsupportedTransport>());
  EXPECT_EQ(stream.error().get_if<errors::UnsupportedTransport>()->text, "http");
}

TEST(XrayConfigTest, RoutingAndTopLevelKeysOfOwnMode) {
  const Profile p = vless_profile();
  CoreSettings plain = orvane_test::standard_core_settings();
  plain.telegram_via_vpn = false;
  // The reference document. The builds below use the same profile, so a difference from it can
  // come only from the two settings that vary.
  const Json base = build(p, plain);
  std::vector<std::string> keys;
  for (const auto& [key, value] : base.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"inbounds", "log", "outbounds", "routing"}));
  EXPECT_EQ(base.at("routing").at("rules").size(), 2u);

  // The routing mode and the messenger switch belong to provider documents only.
  for (RoutingMode routing : {RoutingMode::Provider, RoutingMode::Global}) {
    for (bool telegram : {false, true}) {
      CoreSettings settings = orvane_test::standard_core_settings();
      settings.routing_mode = routing;
      settings.telegram_via_vpn = telegram;
      EXPECT_EQ(build(p, settings), base);
    }
  }
}

// For debug and info the access key is left out; at the other levels it is "none", which turns the
// core's access log off. "Info" falls into the second group because the level is matched exactly,
// and it is passed on unchanged.
TEST(XrayConfigTest, LogLevels) {
  EXPECT_EQ(xray_log("debug"), Json({{"loglevel", "debug"}}));
  EXPECT_EQ(xray_log("info"), Json({{"loglevel", "info"}}));
  for (const char* level : {"warning", "error", "none", "Info"}) {
    EXPECT_EQ(xray_log(level), Json({{"access", "none"}, {"loglevel", level}})) << level;
  }
}

TEST(XrayConfigTest, InboundsCarryEqualSniffingCopies) {
  CoreSettings settings = orvane_test::standard_core_settings();
  settings.socks_port = 20000;
  settings.http_port = 20001;
  const Json sniffing = {{"enabled", false}};
  const Json inbounds = xray_inbounds(settings, "s", "h", sniffing);
  // Indexing a const array past its end is undefined, so the size is settled before the elements
  // are read.
  ASSERT_EQ(inbounds.size(), 2u);
  EXPECT_EQ(inbounds[0].at("port"), 20000);
  EXPECT_EQ(inbounds[0].at("tag"), "s");
  EXPECT_EQ(inbounds[1].at("port"), 20001);
  EXPECT_EQ(inbounds[1].at("tag"), "h");
  EXPECT_EQ(inbounds[0].at("sniffing"), sniffing);
  EXPECT_EQ(inbounds[1].at("sniffing"), sniffing);
}

TEST(XrayConfigTest, AddUseIpSockopt) {
  struct Case {
    const char* outbound;
    const char* expected;
  };
  // What is absent is filled in, and what the document already decided stays: a sockopt that is
  // null or a list and a domainStrategy of 7 are left alone. A streamSettings that is a text is
  // replaced by an object, since nothing can be nested in a text. An outbound that is no object is
  // not touched.
  const Case cases[] = {
      {R"([1])", R"([1])"},
      {R"({})", R"({"streamSettings":{"sockopt":{"domainStrategy":"UseIP"}}})"},
      {R"({"streamSettings":"x"})", R"({"streamSettings":{"sockopt":{"domainStrategy":"UseIP"}}})"},
      {R"({"streamSettings":{"sockopt":null}})", R"({"streamSettings":{"sockopt":null}})"},
      {R"({"streamSettings":{"sockopt":[]}})", R"({"streamSettings":{"sockopt":[]}})"},
      {R"({"streamSettings":{"sockopt":{"domainStrategy":"AsIs","mark":1}}})",
       R"({"streamSettings":{"sockopt":{"domainStrategy":"AsIs","mark":1}}})"},
      {R"({"streamSettings":{"sockopt":{"domainStrategy":7}}})",
       R"({"streamSettings":{"sockopt":{"domainStrategy":7}}})"},
  };
  for (const Case& c : cases) {
    Json outbound = Json::parse(c.outbound);
    add_use_ip_sockopt(outbound);
    EXPECT_EQ(outbound, Json::parse(c.expected)) << c.outbound;
  }
}

TEST(XrayConfigTest, DnsHostsAreAddedWithoutReplacingProviderEntries) {
  // With no resolved hosts the call must not leave an empty dns object behind.
  Json untouched = {{"log", {}}};
  xray_dns(untouched, {});
  EXPECT_FALSE(untouched.contains("dns"));

  Json document = Json::parse(R"({"dns":{"hosts":{"b.example":"192.0.2.1"},"servers":["1.1.1.1"]}})");
  xray_dns(document, {{"a.example", ip("203.0.113.1")},
                      {"b.example", ip("203.0.113.2")},
                      {"c.example", ip("2001:0db8:0000:0000:0000:0000:0000:0001")}});
  EXPECT_EQ(document, Json::parse(R"({"dns":{"hosts":{"a.example":"203.0.113.1","b.example":"192.0.2.1",
      "c.example":"2001:db8::1"},"servers":["1.1.1.1"]}})"));

  // A dns value that is a list cannot take hosts, so it is replaced whole: its content is lost,
  // while x stays.
  Json broken = Json::parse(R"({"dns":[1],"x":1})");
  xray_dns(broken, {{"a.example", ip("203.0.113.1")}});
  EXPECT_EQ(broken, Json::parse(R"({"dns":{"hosts":{"a.example":"203.0.113.1"}},"x":1})"));
}

TEST(XrayConfigTest, StatsPolicyKeepsOtherPolicyKeys) {
  Json document = Json::parse(R"({"stats":{"old":1},"metrics":{"listen":"0.0.0.0:1"},
      "policy":{"levels":{"0":{}},"system":{"statsInboundUplink":true,"statsOutboundUplink":false}}})");
  xray_stats_policy(document, 45678, "stats-out");
  EXPECT_EQ(document, Json::parse(R"({"stats":{},"metrics":{"listen":"127.0.0.1:45678","tag":"stats-out"},
      "policy":{"levels":{"0":{}},"system":{"statsInboundUplink":true,"statsOutboundDownlink":true,
      "statsOutboundUplink":true}}})"));

  // The number 5 cannot be merged into, so a new system object takes its place.
  Json odd = Json::parse(R"({"policy":{"system":5}})");
  xray_stats_policy(odd, 1, kOwnMetricsTag);
  EXPECT_EQ(odd.at("policy"), Json::parse(R"({"system":{"statsOutboundDownlink":true,"statsOutboundUplink":true}})"));

  // Own mode with the standard settings asks for no statistics, so none of the three keys may
  // appear.
  const Json without = build(vless_profile());
  EXPECT_FALSE(without.contains("stats"));
  EXPECT_FALSE(without.contains("policy"));
  EXPECT_FALSE(without.contains("metrics"));
}

}  // namespace
}  // namespace vpn_core
