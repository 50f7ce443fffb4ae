/*
 * Checks Shadowsocks links through parse_share_link, the entry point for a whole link. Accepted
 * links are compared with a complete profile by expect_profile, and refused ones by the one-line
 * summary of link_error. Two shapes are covered: method and password before "@" in base64 or plain
 * text, and the older one with everything up to "#" in base64. Most base64 is made by
 * encode_base64 in place, so the text inside stays readable here.
 */
#include "core/import/ss_link.h"

#include <gtest/gtest.h>

#include "core/base/base64.h"
#include "tests/core/import/link_expect.h"

namespace vpn_core {
namespace {

// Fields not named here keep their defaults, so expect_profile also fails if the parser sets one
// of them. Callers in the table pass an empty link, and the loop fills in the real one.
Profile ss_profile(std::string name, std::string address, std::uint16_t port, std::string method, std::string password,
                   std::string link) {
  return Profile{.name = std::move(name),
                 .address = std::move(address),
                 .port = port,
                 .protocol = Shadowsocks{std::move(method), std::move(password)},
                 .source_link = std::move(link)};
}

TEST(ShadowsocksLink, RealWorldForms) {
  const std::string key2022 = "k+9/Xk1mZ2+Hs/abcdEFGH0123456789+/AbCdE=";  // 32-byte key in standard base64
  // The password holds colons itself, so the method must end at the first ":" and the rest stay
  // whole.
  const std::string userinfo = "chacha20-ietf-poly1305:s3cr3t:with:colons";
  struct Case {
    std::string link;
    Profile expected;
  };
  const std::vector<Case> cases = {
      // SIP002 with URL-safe unpadded base64 user information, a plugin-free query and a name.
      {"ss://" + encode_base64(userinfo, Base64Alphabet::UrlSafe, false) +
           "@ss.example.com:8388/?outline=1#%F0%9F%87%AB%F0%9F%87%B7%20Paris",
       ss_profile("🇫🇷 Paris", "ss.example.com", 8388, "chacha20-ietf-poly1305", "s3cr3t:with:colons", "")},
      // The same user information in standard padded base64, and in plain text.
      {"ss://" + encode_base64(userinfo) + "@ss.example.com:8388#Paris",
       ss_profile("Paris", "ss.example.com", 8388, "chacha20-ietf-poly1305", "s3cr3t:with:colons", "")},
      {"ss://" + userinfo + "@ss.example.com:8388#Paris",
       ss_profile("Paris", "ss.example.com", 8388, "chacha20-ietf-poly1305", "s3cr3t:with:colons", "")},
      // Shadowsocks 2022: the key keeps its "+" and "/" (plain form, and percent-encoded as some panels write it).
      {"ss://2022-blake3-aes-256-gcm:" + key2022 + "@[2001:db8::1]:8388",
       ss_profile("2001:db8::1:8388", "2001:db8::1", 8388, "2022-blake3-aes-256-gcm", key2022, "")},
      {"ss://2022-blake3-aes-256-gcm%3Ak%2B9%2FXk1mZ2%2BHs%2FabcdEFGH0123456789%2B%2FAbCdE%3D@h:1#%20",
       ss_profile("h:1", "h", 1, "2022-blake3-aes-256-gcm", key2022, "")},
      {"ss://" + encode_base64("2022-blake3-aes-128-gcm:" + key2022) + "@1.2.3.4:443/#x",
       ss_profile("x", "1.2.3.4", 443, "2022-blake3-aes-128-gcm", key2022, "")},
      // The older form: everything base64, name outside; the method in capitals is stored lower-cased.
      {"ss://" + encode_base64("AES-256-GCM:pa@ss@198.51.100.7:8388") + "#Old",
       ss_profile("Old", "198.51.100.7", 8388, "aes-256-gcm", "pa@ss", "")},
      {"ss://" + encode_base64("aes-128-gcm:p@[2001:db8::2]:443", Base64Alphabet::UrlSafe, false),
       ss_profile("2001:db8::2:443", "2001:db8::2", 443, "aes-128-gcm", "p", "")},
      // Line breaks inside the older form's base64 are ignored too.
      {"ss://" + encode_base64("none:x@h:+80").insert(6, "\n"), ss_profile("h:80", "h", 80, "none", "x", "")},
      // Letter case of the scheme; a trailing slash and an empty query.
      {"SS://plain:pw%40x@h:9//?", ss_profile("h:9", "h", 9, "plain", "pw@x", "")},
  };
  for (const auto& [link, expected_template] : cases) {
    // The white space around the link is trimmed before parsing and must not show up in
    // source_link.
    const auto parsed = parse_share_link(" \t" + link + " ");
    ASSERT_TRUE(parsed) << link << ": " << error_summary(parsed.error());
    Profile expected = expected_template;
    // The link is kept as it was written, including a scheme in capitals or a line break inside
    // its base64.
    expected.source_link = link;
    expect_profile(parsed->profile, expected);
  }
}

TEST(ShadowsocksLink, Refusals) {
  struct Case {
    std::string link;
    std::string error;
  };
  const std::string plugin = "UnsupportedProtocol: Shadowsocks с плагином (obfs, v2ray-plugin)";
  // The presence of the plugin key refuses a link, in any letter case and even with an empty
  // value, which link_query_params would drop. A missing password is reported before an
  // unsupported cipher: "rc4-md5" alone lacks the password, and "rc4-md5:p" is an unsupported
  // protocol. The word "secret" lacks a method when it was decoded from base64, but is undecodable
  // when it stands in the clear. An empty method before ":" is reported as an unsupported cipher
  // with an empty name.
  const std::vector<Case> cases = {
      {"ss://YWVzLTI1Ni1nY206cA@h:1/?plugin=obfs-local%3Bobfs%3Dhttp#n", plugin},
      {"ss://YWVzLTI1Ni1nY206cA@h:1?PLUGIN=", plugin},
      {"ss://YWVzLTI1Ni1nY206cA@h:1?a=1&Plugin=v2ray-plugin", plugin},
      {"ss://YWVzLTI1Ni1nY206cA@h:1/?outline=1&amp;plugin=obfs-local%3Bobfs%3Dhttp", plugin},
      {"ss://YWVzLTI1Ni1nY206cA@h:1?&amp;plugin=", plugin},
      {"ss://YWVzLTI1Ni1nY206cA@h:1?a=1&amp;amp;plugin=x", "parsed: h:1"},  // only the one entity is read
      {"ss://YWVzLTI1Ni1nY206cA@h:1#?plugin=x", "parsed: ?plugin=x"},       // after "#" it is the name
      {"ss://YWVzLTI1Ni1nY206cA@h:1?plugins=x", "parsed: h:1"},
      {"ss://!!!@h:1", "ProfileParse: не удалось раскодировать метод и пароль в ss-ссылке"},
      {"ss://" + encode_base64("aes-256-gcm:\xff") + "@h:1",
       "ProfileParse: не удалось раскодировать метод и пароль в ss-ссылке"},
      {"ss://@h:1", "ProfileParse: не удалось раскодировать метод и пароль в ss-ссылке"},
      {"ss://!!!", "ProfileParse: тело ss-ссылки не является base64"},
      {"ss://", "ProfileParse: тело ss-ссылки не является base64"},
      {"ss://" + encode_base64("aes-256-gcm:p\xff@h:1"), "ProfileParse: тело ss-ссылки не является base64"},
      {"ss://" + encode_base64("aes-256-gcm:p"), "ProfileParse: в ss-ссылке нет адреса сервера"},
      // A cipher name alone lacks the password, whether the cipher is accepted or refused, in base64 or in the
      // clear (as links of 2022 ciphers are written); any other text without ":" lacks the method.
      {"ss://" + encode_base64("aes-256-gcm") + "@h:1", "ProfileParse: в ss-ссылке нет пароля"},
      {"ss://" + encode_base64(" AES-256-GCM ") + "@h:1", "ProfileParse: в ss-ссылке нет пароля"},
      {"ss://" + encode_base64("aes-256-gcm@h:1"), "ProfileParse: в ss-ссылке нет пароля"},
      {"ss://" + encode_base64("rc4-md5") + "@h:1", "ProfileParse: в ss-ссылке нет пароля"},
      {"ss://" + encode_base64("rc4-md5@h:1"), "ProfileParse: в ss-ссылке нет пароля"},
      {"ss://2022-blake3-aes-128-gcm@h.example:8388", "ProfileParse: в ss-ссылке нет пароля"},
      {"ss://aes-256-gcm@h.example:8388", "ProfileParse: в ss-ссылке нет пароля"},
      {"ss://AES-256-GCM@h:1#n", "ProfileParse: в ss-ссылке нет пароля"},
      {"ss://%202022-blake3-aes-256-gcm%20@h:1/?outline=1", "ProfileParse: в ss-ссылке нет пароля"},
      {"ss://none@h:1", "ProfileParse: в ss-ссылке нет пароля"},
      {"ss://rc4-md5@h:1", "ProfileParse: в ss-ссылке нет пароля"},
      {"ss://" + encode_base64("secret") + "@h:1", "ProfileParse: в ss-ссылке нет метода шифрования"},
      {"ss://" + encode_base64("secret@h:1"), "ProfileParse: в ss-ссылке нет метода шифрования"},
      {"ss://" + encode_base64("aes-256") + "@h:1", "ProfileParse: в ss-ссылке нет метода шифрования"},
      {"ss://secret@h:1", "ProfileParse: не удалось раскодировать метод и пароль в ss-ссылке"},
      {"ss://rc4-md5:p@h:1", "UnsupportedProtocol: Shadowsocks с шифрованием „rc4-md5“"},
      {"ss://" + encode_base64(" RC4-MD5 :p") + "@h:1", "UnsupportedProtocol: Shadowsocks с шифрованием „rc4-md5“"},
      {"ss://:p@h:1", "UnsupportedProtocol: Shadowsocks с шифрованием „“"},
      {"ss://aes-256-gcm:@h:1", "ProfileParse: в ss-ссылке нет пароля"},
      {"ss://aes-256-gcm:p@h", "ProfileParse: в ссылке не указан порт"},
      {"ss://aes-256-gcm:p@h:65536", "ProfileParse: некорректный порт «65536»"},
      {"ss://aes-256-gcm:p@[::1:443", "ProfileParse: некорректный IPv6-адрес"},
      {"ss://aes-256-gcm:p@:443", "ProfileParse: в ссылке нет адреса сервера"},
  };
  // link_error gives "parsed: <name>" for an accepted link, so near misses such as "plugins=x" can
  // sit in the same table as the refusals.
  for (const auto& [link, error] : cases) EXPECT_EQ(link_error(link), error) << link;
}

// Ties the parser to the list: a method added to kShadowsocksMethods that the parser does not
// accept fails here by name.
TEST(ShadowsocksLink, EveryAcceptedMethod) {
  for (const std::string_view method : kShadowsocksMethods) {
    // The password is just "p" for each method, so the parser must not check here whether it suits
    // the cipher as a key.
    const auto parsed = parse_share_link("ss://" + encode_base64(std::string(method) + ":p") + "@h:1");
    ASSERT_TRUE(parsed) << method;
    // Methods are stored in lower case, so an entry of the list with capitals would fail this
    // comparison.
    EXPECT_EQ(std::get<Shadowsocks>(parsed->profile.protocol).method, method);
  }
}

}  // namespace
}  // namespace vpn_core
