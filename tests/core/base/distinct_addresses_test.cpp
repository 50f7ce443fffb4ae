#include "core/base/distinct_addresses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vpn_core {
namespace {

std::vector<IpAddress> addresses(const std::vector<const char*>& texts) {
  std::vector<IpAddress> parsed;
  for (const char* text : texts) parsed.push_back(parse_ip_literal(text).value());
  return parsed;
}

TEST(DistinctAddresses, EachAddressStaysOnceWhereItFirstCame) {
  struct Case {
    std::vector<const char*> given;
    std::vector<const char*> kept;
  };
  const Case cases[] = {
      {{}, {}},
      {{"203.0.113.7"}, {"203.0.113.7"}},
      {{"203.0.113.9", "203.0.113.7", "203.0.113.9", "203.0.113.8", "203.0.113.7"},
       {"203.0.113.9", "203.0.113.7", "203.0.113.8"}},
      // The same digits as IPv4, as IPv4 mapped into IPv6 and in another spelling of IPv6.
      {{"2001:db8::1", "1.2.3.4", "::ffff:1.2.3.4", "2001:DB8:0::1", "1.2.3.4", "::ffff:102:304"},
       {"2001:db8::1", "1.2.3.4", "::ffff:1.2.3.4"}},
      {{"0.0.0.1", "0.0.1.0", "0.1.0.0", "1.0.0.0", "::1", "::1:0"},
       {"0.0.0.1", "0.0.1.0", "0.1.0.0", "1.0.0.0", "::1", "::1:0"}},
  };
  for (const Case& c : cases) {
    std::vector<IpAddress> given = addresses(c.given);
    drop_repeated_addresses(given);
    EXPECT_EQ(given, addresses(c.kept)) << testing::PrintToString(c.given);
  }
}

}  // namespace
}  // namespace vpn_core
