// Web addresses as Go's net/url parses them for http.NewRequest: an address it refuses gives no request at all.
#include "core/base/go_url.h"

#include <gtest/gtest.h>

namespace vpn_core {
namespace {

TEST(GoUrl, OnlyHttpAddressesGoParsesWithAHostAndADigitPortAreTaken) {
  struct Case {
    const char* text;
    bool taken;
  };
  const Case cases[] = {
      {"http://example.com:8080/path?q=1", true},
      {"https://probe.example/generate_204", true},
      {"HTTPS://Probe.Example", true},
      {"http://example.com:/", true},
      {"http://example.com:65536/", true},
      {"http://user:pass@example.com/", true},
      {"http://[2001:db8::1]:443/", true},
      {"http://example.com/a b", true},
      {"http://example.com/?q=%zz", true},
      {"http://example.com/x#frag", true},
      {"http://\u043f\u0440\u0438\u043c\u0435\u0440.\u0440\u0444/", true},
      // A port with other characters, a bracket not closed, an escape that is no escape: url.Parse fails.
      {"http://example.com:80a/", false},
      {"http://example.com:-1/", false},
      {"http://[2001:db8::1/", false},
      {"http://[2001:db8::1]x/", false},
      {"http://example.com/%zz", false},
      {"http://example.com/%4", false},
      {"http://example.com/#%zz", false},
      {"http://us er@example.com/", false},
      {"http://exa mple.com/", false},
      {"http://example.com/\x01", false},
      {"http://exam\x7fple.com/", false},
      // Not an http(s) address with a host.
      {"ftp://example.com/", false},
      {"http:example.com", false},
      {"//example.com/", false},
      {"http://", false},
      {"http:///path", false},
      {"", false},
      // Refused where Go would take it but the address is odd anyway.
      {"http://[fe80::1%25en0]/", false},
      {"http://a:b:80/", false},
      {"http://ex%41mple.com/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_go_http_url(c.text), c.taken) << c.text;
  }
}

}  // namespace
}  // namespace vpn_core
