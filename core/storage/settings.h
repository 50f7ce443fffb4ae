#pragma once
// TEMPORARY stand-in for the settings record until it lands; only the core-facing part.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vpn_core {

enum class ConnectionMode { Proxy, Tun };
enum class RoutingMode { Provider, Global };

struct TunSettings {
  std::vector<std::string> process_names{"xray.exe", "sing-box.exe"};
  std::string interface_name = "Orvane";
  std::string stack = "mixed";
  std::string dns_remote = "https://1.1.1.1/dns-query";
  std::string dns_local = "8.8.8.8";
  std::string log_level = "warn";
  std::uint32_t mtu = 9000;
  std::uint16_t socks_port = 10808;
  bool strict_route = true;
  bool enable_ipv6 = false;
};

struct CoreSettings {
  std::string log_level = "warning";
  std::optional<std::uint16_t> metrics_port;
  std::uint16_t socks_port = 10808;
  std::uint16_t http_port = 10809;
  bool socks_udp = true;
  RoutingMode routing_mode = RoutingMode::Provider;
  bool telegram_via_vpn = true;
  TunSettings tun;
  ConnectionMode mode = ConnectionMode::Proxy;
  bool traffic_stats = true;
};

}  // namespace vpn_core
