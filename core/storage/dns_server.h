#pragma once
// DNS server addresses as the user types them in the settings: "1.1.1.1", "dns.example:5353",
// "tls://1.1.1.1", "https://dns.example/dns-query".

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

namespace vpn_core {

struct DnsUdp {
  std::string host;
  std::uint16_t port = 53;
  bool operator==(const DnsUdp&) const = default;
};
struct DnsTcp {
  std::string host;
  std::uint16_t port = 53;
  bool operator==(const DnsTcp&) const = default;
};
struct DnsTls {
  std::string host;
  std::uint16_t port = 853;
  bool operator==(const DnsTls&) const = default;
};
struct DnsHttps {
  std::string host;
  std::uint16_t port = 443;
  std::string path;  // always begins with "/", never holds a query or a fragment
  bool operator==(const DnsHttps&) const = default;
};

using DnsServer = std::variant<DnsUdp, DnsTcp, DnsTls, DnsHttps>;

// The server, or one Russian sentence saying why the text cannot be used. Pure: no I/O, no lookups.
std::expected<DnsServer, std::string> parse_dns_server(std::string_view text);

// True when the host is an IPv4 or IPv6 address literal rather than a name.
bool dns_server_is_ip(const DnsServer& server);

const std::string& dns_server_host(const DnsServer& server);
std::uint16_t dns_server_port(const DnsServer& server);

}  // namespace vpn_core
