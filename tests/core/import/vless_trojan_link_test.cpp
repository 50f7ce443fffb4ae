#include "core/import/vless_trojan_link.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "core/base/log.h"
#include "tests/core/import/link_expect.h"
#include "tests/support/lib/log_capture.h"

namespace vpn_core {
namespace {

constexpr std::string_view kUuid = "b831381d-6324-4d53-ad4f-8cda48b30811";

struct LinkCase {
  std::string link;
  Profile expected;
};

void expect_cases(const std::vector<LinkCase>& cases) {
  for (const auto& [link, expected_template] : cases) {
    SCOPED_TRACE(link);
    const auto parsed = parse_share_link("\u3000 " + link + " \r\n");
    ASSERT_TRUE(parsed) << error_summary(parsed.error());
    Profile expected = expected_template;
    expected.source_link = link;
    expect_profile(parsed->profile, expected);
  }
}

TEST(VlessLink, RealWorldLinks) {
  const std::string id(kUuid);
  expect_cases({
      // REALITY with the vision flow, as panels export it.
      {"vless://" + id +
           "@203.0.113.10:443?encryption=none&flow=xtls-rprx-vision&security=reality&sni=www.microsoft.com"
           "&fp=chrome&pbk=Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw&sid=6ba85179e30d4fc2&spx=%2F&type=tcp"
           "&headerType=none#%F0%9F%87%B3%F0%9F%87%B1%20Amsterdam%20%7C%20Reality",
       Profile{.name = "🇳🇱 Amsterdam | Reality",
               .address = "203.0.113.10",
               .port = 443,
               .protocol = Vless{id, "xtls-rprx-vision", std::nullopt},
               .stream = {.network = Network::Tcp,
                          .security = Security::Reality,
                          .sni = "www.microsoft.com",
                          .fingerprint = "chrome",
                          .public_key = "Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw",
                          .short_id = "6ba85179e30d4fc2",
                          .spider_x = "/"}}},
      // WebSocket over TLS: host header, a path carrying an encoded query, an ALPN list with blanks.
      {"vless://" + id +
           "@Edge.Example.COM:8443?type=ws&security=tls&host=cdn.example.net"
           "&path=%2Fws%3Fed%3D2048%26x%3D1&alpn=h2,%20,http/1.1,&sni=cdn.example.net&fp=firefox"
           "&encryption=mlkem768x25519plus.native.0rtt.abc#WS%20TLS",
       Profile{.name = "WS TLS",
               .address = "Edge.Example.COM",  // the host keeps its letter case
               .port = 8443,
               .protocol = Vless{id, std::nullopt, "mlkem768x25519plus.native.0rtt.abc"},
               .stream = {.network = Network::Ws,
                          .security = Security::Tls,
                          .host = "cdn.example.net",
                          .path = "/ws?ed=2048&x=1",
                          .sni = "cdn.example.net",
                          .alpn = {"h2", "http/1.1"},
                          .fingerprint = "firefox"}}},
      // gRPC: serviceName falls back to the path; mode is kept.
      {"vless://" + id + "@[2001:DB8:0:0::1]:2053?type=grpc&path=grpc-svc&mode=multi&security=tls&encryption=NONE",
       Profile{.name = "2001:db8::1:2053",
               .address = "2001:db8::1",  // IPv6 validated and normalised
               .port = 2053,
               .protocol = Vless{id, std::nullopt, std::nullopt},
               .stream = {.network = Network::Grpc,
                          .security = Security::Tls,
                          .path = "grpc-svc",
                          .service_name = "grpc-svc",
                          .mode = "multi"}}},
      {"vless://" + id + "@h:1?type=gun&serviceName=a&path=b",
       Profile{.name = "h:1",
               .address = "h",
               .port = 1,
               .protocol = Vless{id, std::nullopt, std::nullopt},
               .stream = {.network = Network::Grpc, .path = "b", .service_name = "a"}}},
      // Letter case of scheme and keys; values keep theirs. The fragment is trimmed.
      {"VLESS://" + id + "@h:443?SECURITY=TLS&Type=WS&HOST=Mixed.Case&Sni=SNI.example&HeaderType=None#%20Home%20",
       Profile{.name = "Home",
               .address = "h",
               .port = 443,
               .protocol = Vless{id, std::nullopt, std::nullopt},
               .stream = {.network = Network::Ws,
                          .security = Security::Tls,
                          .host = "Mixed.Case",
                          .header_type = "None",
                          .sni = "SNI.example"}}},
      // Repeated keys: the last wins; empty values count as absent, so "sni=" falls back to "peer".
      {"vless://" + id + "@h:0?sni=&peer=p1&type=tcp&type=ws&path=/a&path=/b&flow=&fp=chrome&fp=safari#%20%09",
       Profile{.name = "h:0",
               .address = "h",
               .port = 0,
               .protocol = Vless{id, std::nullopt, std::nullopt},
               .stream = {.network = Network::Ws, .path = "/b", .sni = "p1", .fingerprint = "safari"}}},
      // Every other stream key, unknown keys ignored, a password part of the user information ignored.
      {"vless://" + id +
           ":ignored@h:80?type=xhttp&security=xtls&mode=auto&authority=a.example&extra=%7B%22x%22%3A1%7D"
           "&ech=AEX%2B&pcs=ab12&vcn=name.example&pqv=pq&headertype=http&unknown=1&spx=%2Fs+p",
       Profile{.name = "h:80",
               .address = "h",
               .port = 80,
               .protocol = Vless{id, std::nullopt, std::nullopt},
               .stream = {.network = Network::Xhttp,
                          .security = Security::Tls,
                          .header_type = "http",
                          .mode = "auto",
                          .authority = "a.example",
                          .extra = "{\"x\":1}",
                          .ech_config_list = "AEX+",
                          .pinned_peer_cert_sha256 = "ab12",
                          .verify_peer_cert_by_name = "name.example",
                          .spider_x = "/s p",
                          .mldsa65_verify = "pq"}}},
      // A non-ASCII host is percent-encoded, not converted to punycode; the user part is percent-decoded.
      {"vless://id%20x@сервер.рф:443", Profile{.name = "%D1%81%D0%B5%D1%80%D0%B2%D0%B5%D1%80.%D1%80%D1%84:443",
                                               .address = "%D1%81%D0%B5%D1%80%D0%B2%D0%B5%D1%80.%D1%80%D1%84",
                                               .port = 443,
                                               .protocol = Vless{"id x", std::nullopt, std::nullopt}}},
  });
}

TEST(TrojanLink, RealWorldLinks) {
  expect_cases({
      // peer instead of sni, a percent-encoded password, TLS by default.
      {"trojan://p%40ss%3Aw%2Frd%25@trojan.example.com:443?peer=sni.example.com&allowInsecure=1#Trojan%20NL",
       Profile{.name = "Trojan NL",
               .address = "trojan.example.com",
               .port = 443,
               .protocol = Trojan{"p@ss:w/rd%"},
               .stream = {.security = Security::Tls, .sni = "sni.example.com"}}},
      {"trojan://pw@[::ffff:192.0.2.1]:8443?security=none&type=ws&path=%2Ft",
       Profile{.name = "::ffff:c000:201:8443",
               .address = "::ffff:c000:201",
               .port = 8443,
               .protocol = Trojan{"pw"},
               .stream = {.network = Network::Ws, .path = "/t"}}},
      {"Trojan://pw@h:443?security=reality&pbk=k&sid=&sni=a&sni=b",
       Profile{.name = "h:443",
               .address = "h",
               .port = 443,
               .protocol = Trojan{"pw"},
               .stream = {.security = Security::Reality, .sni = "b", .public_key = "k"}}},
  });
}

TEST(InsecureLinks, WarnButChangeNothing) {
  struct Case {
    std::string query;
    bool warns;
  };
  const std::vector<Case> cases = {
      {"allowInsecure=1", true},
      {"insecure=TRUE", true},
      {"allowinsecure=true&insecure=0", true},
      {"allowinsecure=0", false},
      {"insecure=yes", false},
      {"allowInsecure=", false},
      {"", false},
  };
  std::optional<Profile> reference;
  for (const std::string kind : {"trojan", "vless"}) {
    reference.reset();
    for (const auto& [query, warns] : cases) {
      SCOPED_TRACE(kind + " " + query);
      orvane_test::LogCapture capture;
      const auto parsed = parse_share_link(kind + "://secret@h:443?sni=s&" + query + "#Мой%20сервер");
      ASSERT_TRUE(parsed);
      const std::vector<std::string> expected_warnings =
          warns ? std::vector<std::string>{std::string(kInsecureLinkWarning)} : std::vector<std::string>{};
      EXPECT_EQ(parsed->warnings, expected_warnings);
      const auto lines = capture.lines();
      if (warns) {
        ASSERT_EQ(lines.size(), 1U);
        EXPECT_EQ(lines[0],
                  "vpn_core::profile warning " + std::string(kInsecureLinkWarning) + " profile=\"Мой сервер\"");
        EXPECT_EQ(lines[0].find("secret"), std::string::npos);
      } else {
        EXPECT_TRUE(lines.empty());
      }
      // Certificate checks stay on: the profile is the same whatever the flag says.
      Profile profile = parsed->profile;
      profile.id = {};
      profile.source_link.reset();
      if (!reference) reference = profile;
      EXPECT_TRUE(profile == *reference);
    }
  }
}

// A link ending in "#" has a fragment that is empty: the profile is named after its server like one without "#".
TEST(ShareLink, EmptyFragmentNamesTheServer) {
  const std::string id(kUuid);
  for (const std::string& link :
       std::vector<std::string>{"vless://" + id + "@h:443#", "trojan://p@h:443#", "ss://YWVzLTEyOC1nY206cA@h:443#",
                                "hysteria2://a@h:443#", "hy2://a@h#", "vless://" + id + "@h:443?type=ws#%20"}) {
    SCOPED_TRACE(link);
    EXPECT_EQ(link_error(link), "parsed: h:443");
  }
  for (const std::string kind : {"trojan", "vless"}) {
    orvane_test::LogCapture capture;
    const auto parsed = parse_share_link(kind + "://p@h:443?allowInsecure=1#");
    ASSERT_TRUE(parsed);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0], "vpn_core::profile warning " + std::string(kInsecureLinkWarning) + " profile=\"h:443\"");
  }
}

TEST(ShareLink, Refusals) {
  struct Case {
    std::string link;
    std::string error;
  };
  const std::string id(kUuid);
  const std::string not_url =
      "ProfileParse: некорректный адрес: ссылка не разбирается как URL (недопустимый символ, "
      "порт больше 65535 или неверный IPv6-адрес)";
  const std::vector<Case> cases = {
      {"", "ProfileParse: в ссылке нет схемы «://»"},
      {"   ", "ProfileParse: в ссылке нет схемы «://»"},
      {"vless:" + id + "@h:443", "ProfileParse: в ссылке нет схемы «://»"},
      {"just some text", "ProfileParse: в ссылке нет схемы «://»"},
      {"://x", "UnsupportedProtocol: "},
      {"Hysteria://x@h:1", "UnsupportedProtocol: hysteria"},
      {"socks://dXNlcjpwYXNz@h:1080", "UnsupportedProtocol: socks"},
      {"WireGuard://k@h:51820", "UnsupportedProtocol: wireguard"},
      {"https://example.com/sub", "UnsupportedProtocol: https"},
      {"vless://" + id + "@h", "ProfileParse: в ссылке не указан порт"},
      {"vless://" + id + "@h:", "ProfileParse: в ссылке не указан порт"},
      {"trojan://pw@h/?x=1", "ProfileParse: в ссылке не указан порт"},
      {"vless://@h:443", "ProfileParse: в ссылке нет идентификатора пользователя или пароля"},
      {"vless://:pw@h:443", "ProfileParse: в ссылке нет идентификатора пользователя или пароля"},
      {"trojan://h:443", "ProfileParse: в ссылке нет идентификатора пользователя или пароля"},
      {"vless:///path", "ProfileParse: в ссылке нет адреса сервера"},
      {"vless://" + id, "ProfileParse: в ссылке не указан порт"},  // the id reads as the host
      {"vless:opaque", "ProfileParse: в ссылке нет схемы «://»"},
      {"vless://" + id + "@h:65536", not_url},
      {"vless://" + id + "@h:-1", not_url},
      {"vless://" + id + "@[2001:db8::zz]:443", not_url},
      {"vless://" + id + "@[::1:443", not_url},
      {"vless://" + id + "@h h:443", not_url},
      {"vless://" + id + "@h:443?type=kcp", "UnsupportedTransport: kcp"},
      {"vless://" + id + "@h:443?type=%20QUIC%20", "UnsupportedTransport: quic"},
      {"vless://" + id + "@h:443?security=auto", "ProfileParse: неизвестный тип шифрования «auto»"},
      {"trojan://pw@h:443?security=SSL", "ProfileParse: неизвестный тип шифрования «ssl»"},
      {"vless://" + id + "@h:443?type=kcp&security=auto", "UnsupportedTransport: kcp"},  // transport first
  };
  for (const auto& [link, error] : cases) EXPECT_EQ(link_error(link), error) << link;
}

TEST(ShareLink, DispatchesEveryScheme) {
  const std::vector<std::pair<std::string, std::string_view>> links = {
      {"vless://u@h:1", "vless"},
      {"trojan://p@h:1", "trojan"},
      {"vmess://eyJhZGQiOiJoIiwicG9ydCI6MSwiaWQiOiJ1In0", "vmess"},
      {"ss://bm9uZTpw@h:1", "shadowsocks"},
      {"hysteria2://a@h", "hysteria"},
      {"HY2://a@h", "hysteria"},
  };
  for (const auto& [link, kind] : links) {
    const auto parsed = parse_share_link(link);
    ASSERT_TRUE(parsed) << link << ": " << error_summary(parsed.error());
    EXPECT_EQ(protocol_kind(parsed->profile.protocol), kind);
    EXPECT_EQ(parsed->profile.source_link, link);
    EXPECT_EQ(parsed->profile.subscription_id, std::nullopt);
    EXPECT_EQ(parsed->profile.template_, std::nullopt);
  }
  // Every profile gets its own fresh id.
  EXPECT_NE(parse_share_link(links[0].first)->profile.id, parse_share_link(links[0].first)->profile.id);
}

TEST(ShareLink, DirectCallWithAnotherKind) {
  ParsedLink parsed;
  EXPECT_EQ(error_summary(parse_vless_or_trojan("vmess://u@h:1", "vmess", parsed).error()),
            "UnsupportedProtocol: vmess");
}

}  // namespace
}  // namespace vpn_core
