/*
 * Runs Hysteria 2 share links through the link parser and checks both outcomes. Accepted links are
 * compared with an expected profile that must also carry the link as its source. Refused links are
 * reduced to one line with the error's kind and message, and in that table "parsed:" marks the
 * links that pass.
 */
#include "core/import/hysteria2_link.h"

#include <gtest/gtest.h>

#include "tests/core/import/link_expect.h"

namespace vpn_core {
namespace {

// Network and security are set here, over whatever the row passes, because they are the same for
// each Hysteria 2 link. A row therefore states only what its link adds, and even security=none in
// a link has to end up as TLS.
Profile hysteria(std::string name, std::string address, std::uint16_t port, std::string auth, StreamSettings stream) {
  stream.network = Network::Hysteria;
  stream.security = Security::Tls;
  return Profile{.name = std::move(name),
                 .address = std::move(address),
                 .port = port,
                 .protocol = Hysteria{std::move(auth)},
                 .stream = std::move(stream)};
}

TEST(Hysteria2Link, RealWorldLinks) {
  struct Case {
    std::string link;
    Profile expected;
  };
  // Without a fragment the name is made of address and port, as in "h:443"; an IPv6 address loses
  // its brackets there, giving "2001:db8::5:36712". The pin loses its colons but keeps its letter
  // case: "AB:cd:EF:01" becomes "ABcdEF01".
  const std::vector<Case> cases = {
      // A pinned certificate as colon-separated hex pairs, sni, alpn and fingerprint.
      {"hysteria2://s3cr%40t@hy.example.com:8443/?sni=real.example.com&alpn=h3,h2&fp=chrome"
       "&pinSHA256=AB:cd:EF:01&obfs=none&insecure=1#%F0%9F%87%AF%F0%9F%87%B5%20Tokyo",
       hysteria("🇯🇵 Tokyo", "hy.example.com", 8443, "s3cr@t",
                {.sni = "real.example.com",
                 .alpn = {"h3", "h2"},
                 .fingerprint = "chrome",
                 .pinned_peer_cert_sha256 = "ABcdEF01"})},
      // hy2 without a port: 443 and the default ALPN.
      {"hy2://token@h", hysteria("h:443", "h", 443, "token", {.alpn = {"h3"}})},
      // An auth with a password part keeps both; peer stands in for sni; "alpn=," gives the default.
      {"HY2://user:p%3Ass@[2001:db8::5]:36712?peer=p.example&alpn=,&sni=",
       hysteria("2001:db8::5:36712", "2001:db8::5", 36712, "user:p:ss", {.sni = "p.example", .alpn = {"h3"}})},
      {"hysteria2://:only-password@h:1", hysteria("h:1", "h", 1, ":only-password", {.alpn = {"h3"}})},
      // The keys that other kinds read change nothing here.
      {"hysteria2://a@h:2?security=none&type=ws&allowInsecure=1&OBFS-PASSWORD=x",
       hysteria("h:2", "h", 2, "a", {.alpn = {"h3"}})},
  };
  for (const auto& [link, expected_template] : cases) {
    SCOPED_TRACE(link);
    // The space and the line break stand for a carelessly pasted link; source_link below expects
    // the link without them.
    const auto parsed = parse_share_link(" " + link + "\n");
    ASSERT_TRUE(parsed) << error_summary(parsed.error());
    EXPECT_TRUE(parsed->warnings.empty());
    Profile expected = expected_template;
    expected.source_link = link;
    expect_profile(parsed->profile, expected);
  }
}

TEST(Hysteria2Link, Refusals) {
  struct Case {
    std::string link;
    std::string error;
  };
  const std::string obfs = "UnsupportedProtocol: Hysteria 2 с обфускацией salamander";
  const std::vector<Case> cases = {
      {"hysteria2://a@h:1?obfs=salamander&obfs-password=x", obfs},
      {"hysteria2://a@h:1?OBFS=Salamander", obfs},
      {"hy2://a@h:1?obfs=None", obfs},
      {"hy2://a@h:1?obfs=NONE", obfs},
      {"hy2://a@h:1?obfs=gost", obfs},
      {"hy2://a@h:1?obfs=none&obfs=xplus", obfs},  // the last occurrence counts
      {"hy2://a@h:1?obfs=", "parsed: h:1"},
      {"hy2://a@h:1?obfs=none", "parsed: h:1"},
      {"hy2://h:1", "ProfileParse: в ссылке нет ключа авторизации"},
      {"hy2://@h:1", "ProfileParse: в ссылке нет ключа авторизации"},
      {"hy2://:@h:1?obfs=salamander", "ProfileParse: в ссылке нет ключа авторизации"},  // auth is checked first
      {"hy2:///x", "ProfileParse: в ссылке нет адреса сервера"},
      {"hysteria2://a@h:70000",
       "ProfileParse: некорректный адрес: ссылка не разбирается как URL (недопустимый символ, "
       "порт больше 65535 или неверный IPv6-адрес)"},
      {"hysteria2://a@[zz]:1",
       "ProfileParse: некорректный адрес: ссылка не разбирается как URL (недопустимый символ, "
       "порт больше 65535 или неверный IPv6-адрес)"},
  };
  for (const auto& [link, error] : cases) EXPECT_EQ(link_error(link), error) << link;
}

}  // namespace
}  // namespace vpn_core
