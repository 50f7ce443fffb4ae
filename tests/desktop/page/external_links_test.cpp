/*
 * Checks a table of addresses against may_open_externally(), which accepts filled-in http, https,
 * mailto and tel addresses and refuses other schemes and plain paths.
 */
#include "desktop/page/external_links.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(ExternalLinks, OpensWebMailAndTelephoneAddressesOnly) {
  const struct {
    const char* address;
    bool opens;
  } cases[] = {
      {"https://example.com/support", true},
      {"http://example.com", true},
      {"HTTPS://Example.com/", true},
      {"mailto:help@example.com", true},
      {"tel:+79990000000", true},
      {"file:///etc/passwd", false},
      {"file://C:/Windows/System32/cmd.exe", false},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"orvane://app/index.html", false},
      {"ms-settings:network", false},
      {"C:\\Windows\\notepad.exe", false},
      {"/etc/passwd", false},
      {"https://", false},
      {"https://example.com/a b", false},
      {"https://example.com/\n", false},
      {"mailto:", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(may_open_externally(c.address), c.opens) << c.address;
}

}  // namespace
}  // namespace orvane
