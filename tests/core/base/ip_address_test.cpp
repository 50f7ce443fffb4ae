#include "core/base/ip_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vpn_core {
namespace {

enum class Family { None, V4, V6 };

struct LiteralCase {
  std::string_view text;
  Family family;
  std::string_view formatted;  // format_ip of the parsed address
};

const LiteralCase literal_cases[] = {
    {"0.0.0.0", Family::V4, "0.0.0.0"},
    {"1.2.3.4", Family::V4, "1.2.3.4"},
    {"255.255.255.255", Family::V4, "255.255.255.255"},
    {"10.0.100.9", Family::V4, "10.0.100.9"},
    {"01.2.3.4", Family::None, ""},
    {"1.2.3.04", Family::None, ""},
    {"00.0.0.0", Family::None, ""},
    {"1.2.3.000", Family::None, ""},
    {"256.0.0.1", Family::None, ""},
    {"1.2.3.1000", Family::None, ""},
    {"1.2.3", Family::None, ""},
    {"1.2.3.4.5", Family::None, ""},
    {"1.2.3.4.", Family::None, ""},
    {".1.2.3.4", Family::None, ""},
    {"1..3.4", Family::None, ""},
    {" 1.2.3.4", Family::None, ""},
    {"1.2.3.4 ", Family::None, ""},
    {"1.2.3.4\n", Family::None, ""},
    {"+1.2.3.4", Family::None, ""},
    {"1.2.3.-4", Family::None, ""},
    {"0x7f.0.0.1", Family::None, ""},
    {"127.1", Family::None, ""},
    {"2130706433", Family::None, ""},
    {"\xef\xbc\x91.2.3.4", Family::None, ""},  // a full-width digit one
    {"", Family::None, ""},

    {"::", Family::V6, "::"},
    {"::1", Family::V6, "::1"},
    {"0:0:0:0:0:0:0:1", Family::V6, "::1"},
    {"0:0::1", Family::V6, "::1"},
    {"0000::", Family::V6, "::"},
    {"2001:DB8::1", Family::V6, "2001:db8::1"},
    {"2001:0db8:0000:0000:0000:0000:0000:0001", Family::V6, "2001:db8::1"},
    {"1:2:3:4:5:6:7:8", Family::V6, "1:2:3:4:5:6:7:8"},
    {"1:0:0:2:0:0:0:3", Family::V6, "1:0:0:2::3"},    // the longest run of zeros
    {"1:0:0:2:0:0:3:4", Family::V6, "1::2:0:0:3:4"},  // the first of equal runs
    {"1:0:0:0:1:0:0:0", Family::V6, "1::1:0:0:0"},
    {"1:0:2:3:4:5:6:7", Family::V6, "1:0:2:3:4:5:6:7"},  // a single zero group stays
    {"1:2:3:4:5:6:7::", Family::V6, "1:2:3:4:5:6:7:0"},
    {"::2:3:4:5:6:7:8", Family::V6, "0:2:3:4:5:6:7:8"},
    {"::ffff:127.0.0.1", Family::V6, "::ffff:127.0.0.1"},
    {"::FFFF:7f00:1", Family::V6, "::ffff:127.0.0.1"},
    {"::ffff:0.0.0.0", Family::V6, "::ffff:0.0.0.0"},
    {"::127.0.0.1", Family::V6, "::7f00:1"},  // IPv4-compatible addresses are not written dotted
    {"64:ff9b::192.0.2.33", Family::V6, "64:ff9b::c000:221"},
    {"1:2:3:4:5:6:1.2.3.4", Family::V6, "1:2:3:4:5:6:102:304"},
    {"::1:2:3:4:5:1.2.3.4", Family::V6, "0:1:2:3:4:5:102:304"},
    {"fe80::1%eth0", Family::None, ""},
    {"fe80::1%1", Family::None, ""},
    {"[::1]", Family::None, ""},
    {"1:2:3:4:5:6:7:8:9", Family::None, ""},
    {"1:2:3:4:5:6:7", Family::None, ""},
    {"1:2:3:4:5:6:7:8::", Family::None, ""},
    {"::1:2:3:4:5:6:7:8", Family::None, ""},
    {"1::2::3", Family::None, ""},
    {":::", Family::None, ""},
    {"1:::2", Family::None, ""},
    {":1::", Family::None, ""},
    {"::1:", Family::None, ""},
    {":1", Family::None, ""},
    {"1:", Family::None, ""},
    {"12345::", Family::None, ""},
    {"00000::", Family::None, ""},
    {"g::", Family::None, ""},
    {"::ffff:1.2.3", Family::None, ""},
    {"::ffff:01.2.3.4", Family::None, ""},
    {"::ffff:256.2.3.4", Family::None, ""},
    {"::1.2.3.4:5", Family::None, ""},
    {"1.2.3.4::", Family::None, ""},
    {"1.2.3.4::5", Family::None, ""},
    {"1:2:3:4:5:6:7:1.2.3.4", Family::None, ""},
    {"1:2:3:4:5:6::1.2.3.4", Family::None, ""},
    {"::1:2:3:4:5:6:1.2.3.4", Family::None, ""},
    {" ::1", Family::None, ""},
    {"::1 ", Family::None, ""},
    {"::+1", Family::None, ""},
};

TEST(IpLiteralTest, ParsesAndFormatsTheTable) {
  for (const auto& c : literal_cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto ipv4 = parse_ipv4_literal(c.text);
    const auto ipv6 = parse_ipv6_literal(c.text);
    EXPECT_EQ(ipv4.has_value(), c.family == Family::V4);
    EXPECT_EQ(ipv6.has_value(), c.family == Family::V6);
    const auto address = parse_ip_literal(c.text);
    ASSERT_EQ(address.has_value(), c.family != Family::None);
    if (!address) continue;
    EXPECT_EQ(address->index(), c.family == Family::V4 ? 0u : 1u);
    const std::string formatted = format_ip(*address);
    EXPECT_EQ(formatted, c.formatted);
    EXPECT_EQ(parse_ip_literal(formatted), address) << "the formatted text must read back as the same address";
  }
}

TEST(IpLiteralTest, ReadsGroupsInOrder) {
  EXPECT_EQ(parse_ipv4_literal("192.168.0.77"), (Ipv4{{192, 168, 0, 77}}));
  EXPECT_EQ(parse_ipv6_literal("2001:db8::a:ffff:1.2.3.4"), (Ipv6{{0x2001, 0xdb8, 0, 0, 0xa, 0xffff, 0x0102, 0x0304}}));
  EXPECT_EQ(parse_ipv6_literal("1::8"), (Ipv6{{1, 0, 0, 0, 0, 0, 0, 8}}));
}

TEST(IpLiteralTest, FormatsGroupsWithoutADottedTail) {
  const struct {
    std::string_view text, groups;
  } cases[] = {
      {"::ffff:127.0.0.1", "::ffff:7f00:1"},
      {"::", "::"},
      {"0:0:0:0:0:0:0:1", "::1"},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
      {"abcd:ef01:2345:6789:abcd:ef01:2345:6789", "abcd:ef01:2345:6789:abcd:ef01:2345:6789"},
      {"0:1:0:1:0:1:0:1", "0:1:0:1:0:1:0:1"},
  };
  for (const auto& c : cases) {
    const auto address = parse_ipv6_literal(c.text);
    ASSERT_TRUE(address) << c.text;
    EXPECT_EQ(format_ipv6_groups(*address), c.groups) << c.text;
  }
}

struct SocketCase {
  std::string_view text;
  std::optional<std::string_view> address;  // formatted; nullopt when the text is refused
  std::uint16_t port;
};

const SocketCase socket_cases[] = {
    {"1.2.3.4:53", "1.2.3.4", 53},
    {"0.0.0.0:0", "0.0.0.0", 0},
    {"1.2.3.4:65535", "1.2.3.4", 65535},
    {"1.2.3.4:0053", "1.2.3.4", 53},
    {"[::1]:443", "::1", 443},
    {"[2001:DB8::1]:8388", "2001:db8::1", 8388},
    {"[::ffff:127.0.0.1]:80", "::ffff:127.0.0.1", 80},
    {"1.2.3.4:65536", std::nullopt, 0},
    {"1.2.3.4:99999999999999999999", std::nullopt, 0},
    {"1.2.3.4:", std::nullopt, 0},
    {"1.2.3.4", std::nullopt, 0},
    {"1.2.3.4:+53", std::nullopt, 0},
    {"1.2.3.4:-1", std::nullopt, 0},
    {"1.2.3.4: 53", std::nullopt, 0},
    {"1.2.3.4:53 ", std::nullopt, 0},
    {"1.2.3.4:0x35", std::nullopt, 0},
    {"1.2.3.4:53:54", std::nullopt, 0},
    {"01.2.3.4:53", std::nullopt, 0},
    {"localhost:53", std::nullopt, 0},
    {":53", std::nullopt, 0},
    {"::1:53", std::nullopt, 0},
    {"[::1]", std::nullopt, 0},
    {"[::1]53", std::nullopt, 0},
    {"[::1]:", std::nullopt, 0},
    {"[::1:53", std::nullopt, 0},
    {"[1.2.3.4]:53", std::nullopt, 0},
    {"[fe80::1%2]:53", std::nullopt, 0},
    {"[[::1]]:53", std::nullopt, 0},
    {"", std::nullopt, 0},
};

TEST(SocketAddressTest, ParsesTheTable) {
  for (const auto& c : socket_cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto parsed = parse_socket_address(c.text);
    ASSERT_EQ(parsed.has_value(), c.address.has_value());
    if (!parsed) continue;
    EXPECT_EQ(format_ip(parsed->first), *c.address);
    EXPECT_EQ(parsed->second, c.port);
  }
}

TEST(IpClassificationTest, ClassifiesTheTable) {
  const struct {
    std::string_view text;
    bool loopback, unspecified;
  } cases[] = {
      {"127.0.0.1", true, false},
      {"127.255.255.254", true, false},
      {"126.255.255.255", false, false},
      {"128.0.0.1", false, false},
      {"0.0.0.0", false, true},
      {"0.0.0.1", false, false},
      {"::1", true, false},
      {"::", false, true},
      {"::2", false, false},
      {"1::", false, false},
      {"::ffff:127.0.0.1", false, false},
      {"::ffff:0.0.0.0", false, false},
  };
  for (const auto& c : cases) {
    const auto address = parse_ip_literal(c.text);
    ASSERT_TRUE(address) << c.text;
    EXPECT_EQ(is_loopback(*address), c.loopback) << c.text;
    EXPECT_EQ(is_unspecified(*address), c.unspecified) << c.text;
  }
}

TEST(IpClassificationTest, FindsTheMappedIpv4) {
  EXPECT_EQ(to_ipv4_mapped(*parse_ipv6_literal("::ffff:10.1.2.3")), (Ipv4{{10, 1, 2, 3}}));
  EXPECT_EQ(to_ipv4_mapped(*parse_ipv6_literal("::10.1.2.3")), std::nullopt);
  EXPECT_EQ(to_ipv4_mapped(*parse_ipv6_literal("1::ffff:10.1.2.3")), std::nullopt);
  EXPECT_EQ(to_ipv4_mapped(*parse_ipv6_literal("::fffe:10.1.2.3")), std::nullopt);
}

}  // namespace
}  // namespace vpn_core
