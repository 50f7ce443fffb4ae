// An address as the core's ParseAddress reads it (common/net/address.go): one pair of enclosing brackets off, then,
// when the text begins or ends with anything but an ASCII letter or digit, Go's strings.TrimSpace.

#include "core/base/go_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace vpn_core {
namespace {

TEST(CoreAddressTextTest, BracketsFirstThenUnicodeWhiteSpace) {
  struct Case {
    const char* text;
    const char* read;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"[ 127.0.0.1 ]", "127.0.0.1"},
      {"[::1]", "::1"},
      {"[ ::1\t]", "::1"},
      {" \t127.0.0.1\n", "127.0.0.1"},
      {"\u00a0127.0.0.1\u3000", "127.0.0.1"},
      {"\u2028\u205f\u202f\u1680\u0085127.0.0.1\u2000\u200a\u2029\v\f\r", "127.0.0.1"},
      {"[\u00a0node.example ]", "node.example"},
      // One pair only, and only when they enclose the whole text.
      {"[[::1]]", "[::1]"},
      {" [127.0.0.1] ", "[127.0.0.1]"},
      {"[::1]:443", "[::1]:443"},
      {"[127.0.0.1", "[127.0.0.1"},
      // Characters that are no white space stay.
      {"\u200b127.0.0.1", "\u200b127.0.0.1"},
      {"\ufeff127.0.0.1", "\ufeff127.0.0.1"},
      {"node .example", "node .example"},
      {"[]", ""},
      {"[ ]", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(core_address_text(c.text), c.read) << c.text;
}

TEST(DialableHostTest, AnIpAddressWithoutAZoneOrADnsName) {
  struct Case {
    std::string host;
    bool dialable;
  };
  const std::string label63(63, 'a');
  // 4 labels of 63 and dots: 255 characters; one label of 61 in place of the last makes 253.
  const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
  const Case cases[] = {
      {"203.0.113.7", true},
      {"::ffff:127.0.0.1", true},
      {"2001:db8::1", true},
      {"vpn.example", true},
      {"VPN-1.Example.", true},
      {"_srv.node_1.example", true},
      {"localhost", true},
      {"xn--e1afmkfd.xn--p1ai", true},
      {"a", true},
      {label63 + ".example", true},
      {name253, true},
      {name253 + ".", true},
      // Zones, which the core's IP reader refuses and Go's dialler reads.
      {"::ffff:127.0.0.1%x", false},
      {"[::ffff:127.0.0.1%x]", false},
      {"::1%lo", false},
      {"fe80::1%25eth0", false},
      // Brackets the core left on: a name to the core, an address to Go.
      {"[127.0.0.1]", false},
      {"[::1]", false},
      // Names no DNS name is.
      {"vpn .example", false},
      {"vpn.example/x", false},
      {"vpn.example:443", false},
      {"user@vpn.example", false},
      {"пример.рф", false},
      {"vpn..example", false},
      {".vpn.example", false},
      {"vpn.example..", false},
      {".", false},
      {"", false},
      {std::string(64, 'a') + ".example", false},
      {name253 + "b", false},
      {std::string("vpn\0.example", 12), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_dialable_host(c.host), c.dialable) << c.host;
}

TEST(AuthorityHostTest, TheHostOfAnAuthorityWithOrWithoutItsPort) {
  struct Case {
    const char* authority;
    const char* host;
  };
  const Case cases[] = {
      {"dns.example", "dns.example"},
      {"dns.example:853", "dns.example"},
      {"192.168.1.1:53", "192.168.1.1"},
      {"[::1]:53", "::1"},
      {"[ ::1 ]", " ::1 "},
      {"::1", "::1"},
      {"fe80::1:53", "fe80::1:53"},
      {":53", ""},
      // Around brackets nothing but a port may stand.
      {"[::1]x", ""},
      {"[::1", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(authority_host(c.authority), c.host) << c.authority;
}

TEST(UrlHostTest, TheHostOfAnAddressWithAScheme) {
  struct Case {
    const char* url;
    std::optional<std::string_view> host;
  };
  const Case cases[] = {
      {"https://dns.example/dns-query", "dns.example"},
      {"tcp+local://[ ::1 ]:53", "::1"},
      {"udp://192.168.1.1:53?x", "192.168.1.1"},
      {"h2c://user@127.0.0.1/", ""},
      {"192.168.1.1:53", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(url_host(c.url), c.host) << c.url;
}

}  // namespace
}  // namespace vpn_core
