// TEMPORARY stand-in for the DNS address parser, which is landing from another branch; removed on merge.
#include <variant>

#include "core/base/ip_address.h"
#include "core/storage/dns_server.h"

namespace vpn_core {

// Tries three forms in turn: a text with "://", a bare IP literal, then a host with an optional
// port, which becomes plain UDP. An empty text or an unknown scheme gives an error text meant for
// the user.
std::expected<DnsServer, std::string> parse_dns_server(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("адрес DNS-сервера не указан"));
  auto split = [](std::string_view rest, std::uint16_t fallback) {
    std::string host(rest);
    std::uint16_t port = fallback;
    if (!host.empty() && host.front() == '[') {
      const auto close = host.find(']');
      if (close + 1 < host.size()) port = static_cast<std::uint16_t>(std::stoi(host.substr(close + 2)));
      host = host.substr(1, close - 1);
    } else if (const auto colon = host.find(':'); colon != std::string::npos && host.find(':', colon + 1) == std::string::npos) {
      port = static_cast<std::uint16_t>(std::stoi(host.substr(colon + 1)));
      host = host.substr(0, colon);
    }
    return std::pair{host, port};
  };
  if (const auto scheme = text.find("://"); scheme != std::string_view::npos) {
    const std::string_view name = text.substr(0, scheme);
    std::string_view rest = text.substr(scheme + 3);
    const auto slash = rest.find('/');
    // The path keeps its leading slash. Without a slash the position is npos, and the substr below
    // then keeps the whole rest as the host part.
    std::string path = slash == std::string_view::npos ? "" : std::string(rest.substr(slash));
    rest = rest.substr(0, slash);
    if (name == "https") {
      auto [host, port] = split(rest, 443);
      if (path.empty() || path == "/") path = "/dns-query";
      return DnsHttps{host, port, path};
    }
    if (name == "tls") { auto [host, port] = split(rest, 853); return DnsTls{host, port}; }
    if (name == "tcp") { auto [host, port] = split(rest, 53); return DnsTcp{host, port}; }
    if (name == "udp") { auto [host, port] = split(rest, 53); return DnsUdp{host, port}; }
    return std::unexpected("протокол DNS «" + std::string(name) + "» не поддерживается — используйте udp, tcp, tls или https");
  }
  if (auto address = parse_ip_literal(text)) return DnsUdp{format_ip(*address), 53};
  auto [host, port] = split(text, 53);
  return DnsUdp{host, port};
}

// Returns a reference into the server's active alternative, valid while that server lives
// unchanged. The lambda's explicit return type prevents a copy.
const std::string& dns_server_host(const DnsServer& server) {
  return std::visit([](const auto& s) -> const std::string& { return s.host; }, server);
}
std::uint16_t dns_server_port(const DnsServer& server) {
  return std::visit([](const auto& s) { return s.port; }, server);
}
bool dns_server_is_ip(const DnsServer& server) { return parse_ip_literal(dns_server_host(server)).has_value(); }

}  // namespace vpn_core
