#pragma once
// TEMPORARY stand-in until the real module lands.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
namespace vpn_core {
struct Ipv4 { std::array<std::uint8_t, 4> octets; };
struct Ipv6 { std::array<std::uint16_t, 8> segments; };
using IpAddress = std::variant<Ipv4, Ipv6>;
inline std::optional<Ipv4> parse_ipv4_literal(std::string_view) { return std::nullopt; }
inline std::optional<Ipv6> parse_ipv6_literal(std::string_view) { return std::nullopt; }
inline bool is_loopback(const IpAddress&) { return false; }
inline bool is_unspecified(const IpAddress&) { return false; }
}
