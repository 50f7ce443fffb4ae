#pragma once
// IP address literals, read strictly: the grammar of Rust's std::net parsers, which the stored files were
// written with. No white space, no zones, no shorthand IPv4 forms (those belong to URLs, see url.h).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vpn_core {

struct Ipv4 {
  std::array<std::uint8_t, 4> octets{};
  bool operator==(const Ipv4&) const = default;
};

struct Ipv6 {
  std::array<std::uint16_t, 8> segments{};
  bool operator==(const Ipv6&) const = default;
};

using IpAddress = std::variant<Ipv4, Ipv6>;

// Exactly four decimal parts 0..255 joined by "."; a part has no leading zero unless it is "0".
std::optional<Ipv4> parse_ipv4_literal(std::string_view text);

// Hexadecimal groups of 1-4 digits (either case) joined by ":", at most one "::", optionally ending in a
// dotted IPv4 tail that fills the last two groups ("::ffff:127.0.0.1"). No brackets, no "%zone".
std::optional<Ipv6> parse_ipv6_literal(std::string_view text);

// IPv4 first, then IPv6.
std::optional<IpAddress> parse_ip_literal(std::string_view text);

// IPv4 dotted; IPv6 in the compressed lower-case form of RFC 5952, except that an IPv4-mapped address keeps
// its dotted tail ("::ffff:127.0.0.1").
std::string format_ip(const IpAddress& address);

// RFC 5952 compressed lower-case form with every group in hexadecimal, IPv4-mapped ones included
// ("::ffff:7f00:1"): how the URL Standard serializes an IPv6 host.
std::string format_ipv6_groups(const Ipv6& address);

// "1.2.3.4:53" or "[v6]:53"; the port is decimal digits only (leading zeros allowed), at most 65535.
std::optional<std::pair<IpAddress, std::uint16_t>> parse_socket_address(std::string_view text);

// 127.0.0.0/8 or ::1. An IPv4-mapped ::ffff:127.0.0.1 is not loopback, as in Rust.
bool is_loopback(const IpAddress& address);

// 0.0.0.0 or ::.
bool is_unspecified(const IpAddress& address);

// The IPv4 address inside ::ffff:a.b.c.d, if it is one.
std::optional<Ipv4> to_ipv4_mapped(const Ipv6& address);

}  // namespace vpn_core
