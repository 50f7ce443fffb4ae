#include "core/import/link_url.h"

#include <gtest/gtest.h>

namespace vpn_core {
namespace {

// The quick reading of plain links must give exactly the URL that the full parser gives, and leave everything else
// to it.
TEST(PlainLinkUrl, AgreesWithTheFullParserOrStepsAside) {
  struct Case {
    std::string link;
    bool plain;
  };
  const std::vector<Case> cases = {
      {"vless://b831381d-6324-4d53-ad4f-8cda48b30811@Host.Example:443?security=reality&sni=a#%F0%9F%87%B3%20NL", true},
      {"trojan://p%40ss@h:0443/?peer=x&allowInsecure=1#name#more", true},
      {"hy2://user:pass@h/?a=1'", true},
      {"hy2://user:pass@h:", true},
      {"hysteria2://a@[2001:DB8:0::1]:8443?x", false},  // IPv6 literals are normalised by the full parser
      {"hysteria2://a@[::ffff:1.2.3.4]", false},
      {"vless://u@h:443?a=b?c=d&e==f", true},
      {"vless://u@h/a//b/?q", true},
      {"VLESS://u@h:443", true},
      {"vless://h:443", true},
      {"vless://u@h:65536", false},  // refused by both
      {"vless://u@h:44a", false},
      {"vless://u@:443", false},
      {"vless:///x", false},
      {"vless://u@[zz]:1", false},
      {"vless://u@[::1]x", false},
      {"vless://u@h h:1", false},        // white space
      {"vless://u@сервер.рф:1", false},  // non-ASCII, encoded by the full parser
      {"vless://u@h%41:1", false},
      {"vless://u@h:1/./a", false},  // dot segments are resolved
      {"vless://u@h:1/%2e%2E/a", false},
      {"vless://u:p:q@h:1", false},  // a second ":" is encoded
      {"vless://u;x@h:1", false},
      {"vless://a@b@h:1", false},
      {"vless://u@h:1?a=<b>", false},
      {"vless://u@h:1#a b", false},
      {"vless://u@h:1#a`b", false},
      {"vless://u@h^:1", false},
      {"vless://u@h:1?\tx", false},
      {"http://u@h:1", false},  // special schemes are not links
      {"1vless://u@h:1", false},
  };
  for (const auto& [link, plain] : cases) {
    SCOPED_TRACE(link);
    const auto quick = parse_plain_link_url(link);
    EXPECT_EQ(quick.has_value(), plain);
    if (quick) {
      const auto full = parse_url(link);
      ASSERT_TRUE(full.has_value());
      EXPECT_EQ(quick->to_url().href(), full->href());
      EXPECT_TRUE(quick->to_url() == *full);
    }
  }
}

}  // namespace
}  // namespace vpn_core
