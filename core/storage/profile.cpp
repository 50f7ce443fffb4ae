#include "core/storage/profile.h"

#include <fmt/format.h>

#include <array>

#include "core/base/char_prefix.h"
#include "core/base/ip_address.h"
#include "core/base/text.h"
#include "core/storage/server_host.h"

namespace vpn_core {
namespace {

constexpr std::array<std::string_view, 7> kNetworkWords = {"tcp",         "ws",    "grpc",    "http",
                                                           "httpupgrade", "xhttp", "hysteria"};
constexpr std::array<std::string_view, 3> kSecurityWords = {"none", "tls", "reality"};

bool is_placeholder_host(std::string_view address) {
  if (auto ipv4 = parse_ipv4_literal(address)) {
    const auto& octets = ipv4->octets;
    return octets[0] == 127 || (octets[0] == 0 && octets[1] == 0 && octets[2] == 0 && octets[3] == 0);
  }
  if (auto ipv6 = parse_ipv6_literal(address)) {
    const IpAddress ip = *ipv6;
    return is_unspecified(ip) || is_loopback(ip);
  }
  return address.empty() || equals_ignoring_ascii_case(address, "localhost");
}

}  // namespace

std::string_view network_word(Network network) { return kNetworkWords[static_cast<std::size_t>(network)]; }
std::string_view security_word(Security security) { return kSecurityWords[static_cast<std::size_t>(security)]; }

std::optional<Network> network_from_word(std::string_view word) {
  for (std::size_t i = 0; i < kNetworkWords.size(); ++i) {
    if (kNetworkWords[i] == word) return static_cast<Network>(i);
  }
  return std::nullopt;
}

std::optional<Security> security_from_word(std::string_view word) {
  for (std::size_t i = 0; i < kSecurityWords.size(); ++i) {
    if (kSecurityWords[i] == word) return static_cast<Security>(i);
  }
  return std::nullopt;
}

std::string_view protocol_kind(const ProtocolSettings& protocol) {
  static constexpr std::array<std::string_view, 5> kKinds = {"vless", "vmess", "trojan", "shadowsocks", "hysteria"};
  return kKinds[protocol.index()];
}

bool is_placeholder(const Profile& profile) {
  if (profile.port == 0 || profile.port == 1) return true;
  if (is_dialled_as_written(profile.address)) return is_placeholder_host(profile.address);
  // Judged as dialled (a full-width "localhost" is one); a name that cannot be dialled is refused on connect.
  const auto host = dialled_host(profile.address);
  return host && is_placeholder_host(*host);
}

Result<void> reject_placeholder_profile(const Profile& profile) {
  if (!is_placeholder(profile)) return {};
  return std::unexpected(errors::UnusableProfile{
      fmt::format("«{}» — информационная запись подписки, а не сервер", quoted_input(profile.name))});
}

Result<Network> parse_network(std::string_view word) {
  const std::string lowered = ascii_lower(trim_whitespace(word));
  struct Alias {
    std::string_view word;
    Network network;
  };
  static constexpr Alias kAliases[] = {
      {"", Network::Tcp},
      {"tcp", Network::Tcp},
      {"raw", Network::Tcp},
      {"ws", Network::Ws},
      {"websocket", Network::Ws},
      {"grpc", Network::Grpc},
      {"gun", Network::Grpc},
      {"http", Network::Http},
      {"h2", Network::Http},
      {"httpupgrade", Network::HttpUpgrade},
      {"xhttp", Network::Xhttp},
      {"splithttp", Network::Xhttp},
      {"hysteria", Network::Hysteria},
      {"hysteria2", Network::Hysteria},
      {"hy2", Network::Hysteria},
  };
  for (const Alias& alias : kAliases) {
    if (alias.word == lowered) return alias.network;
  }
  return std::unexpected(errors::UnsupportedTransport{quoted_input(lowered)});
}

}  // namespace vpn_core
