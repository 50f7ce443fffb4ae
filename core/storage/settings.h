#pragma once
// AppSettings: everything the user can adjust, kept in data/settings.json, and CoreSettings, the copy of it that
// the Xray and sing-box documents are built from.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/core_error.h"
#include "core/base/json.h"
#include "core/storage/dns_server.h"
#include "core/storage/settings_rules.h"

namespace vpn_core {

enum class ConnectionMode { Proxy, Tun };
enum class RoutingMode { Provider, Global };

std::string_view connection_mode_word(ConnectionMode mode);
std::string_view routing_mode_word(RoutingMode mode);

// Fields in the order of the record's keys, which both JSON forms keep. A default-built record holds the defaults.
struct AppSettings {
  ConnectionMode mode = ConnectionMode::Proxy;
  std::uint16_t socks_port = kDefaultSocksPort;
  std::uint16_t http_port = kDefaultHttpPort;
  bool enable_ipv6 = kDefaultEnableIpv6;
  bool strict_route = kDefaultStrictRoute;
  std::string tun_stack{kDefaultTunStack};
  std::uint32_t mtu = kDefaultMtu;
  std::string dns_remote{kDefaultDnsRemote};
  std::string dns_local{kDefaultDnsLocal};
  std::string log_level{kDefaultLogLevel};
  bool auto_update_subscriptions = true;
  bool traffic_stats = true;
  bool provider_configs = true;
  bool autostart = false;
  bool start_minimized = true;
  bool connect_on_launch = false;
  bool close_to_tray = true;
  bool run_as_admin = true;
  RoutingMode routing_mode = RoutingMode::Provider;
  bool telegram_via_vpn = true;
  bool operator==(const AppSettings&) const = default;
};

// What the sing-box document of TUN mode reads besides the SOCKS port of CoreSettings, whose Xray inbound it
// forwards to. A default-built value holds the defaults.
struct TunSettings {
  std::vector<std::string> process_names{"xray.exe", "sing-box.exe"};  // executables whose traffic goes direct
  std::string interface_name{"Orvane"};
  std::string stack{kDefaultTunStack};
  std::string dns_remote{kDefaultDnsRemote};
  std::string dns_local{kDefaultDnsLocal};
  std::string log_level{"warn"};  // sing-box's words: "debug", "info", "warn", "error"
  std::uint32_t mtu = kDefaultMtu;
  bool strict_route = kDefaultStrictRoute;
  bool enable_ipv6 = kDefaultEnableIpv6;
  bool operator==(const TunSettings&) const = default;
};

// The settings reshaped for the two configuration documents. Connecting fills in metrics_port and may replace
// the ports with free ones.
struct CoreSettings {
  std::string log_level;  // Xray's level, the settings' word as stored
  std::optional<std::uint16_t> metrics_port;
  std::uint16_t socks_port = kDefaultSocksPort;
  std::uint16_t http_port = kDefaultHttpPort;
  bool socks_udp = true;
  RoutingMode routing_mode = RoutingMode::Provider;
  bool telegram_via_vpn = true;
  TunSettings tun;
  ConnectionMode mode = ConnectionMode::Proxy;
  bool traffic_stats = true;
  bool operator==(const CoreSettings&) const = default;
};

AppSettings default_settings();
TunSettings default_core_settings();

// Reads a settings value: an object (missing keys take their defaults, unknown keys are skipped) or an array of
// the values in key order. The same rules serve settings.json and the page's argument.
std::expected<AppSettings, JsonError> settings_from_json(const Json& value);
// settings.json's text: one JSON value and nothing but JSON white space around it.
std::expected<AppSettings, JsonError> parse_settings(std::string_view text);

OrderedJson settings_to_ordered_json(const AppSettings& settings);
// The reply form: compact.
std::string settings_to_json(const AppSettings& settings);
// The settings.json form: pretty, two-space indent, no final line break.
std::string settings_to_file_text(const AppSettings& settings);

// Never fails: a missing file gives the defaults silently, an unreadable or broken one gives the defaults and a
// warning, bad values are repaired one by one. Writes nothing.
AppSettings load_settings(const std::filesystem::path& path);

// Puts the values the program cannot use back to their defaults, silently.
void repair_settings(AppSettings& settings);

// The checks before a save; the first failing one gives InvalidSettings with its message.
Result<void> validate_settings(const AppSettings& settings);

// The direct resolver must parse; wraps the parser's message as "прямой DNS: ...".
Result<DnsServer> check_local_dns(std::expected<DnsServer, std::string> parsed);

// extra_process_names: in practice the program's own executable name, when it is known.
CoreSettings core_settings(const AppSettings& settings, std::span<const std::string> extra_process_names);

}  // namespace vpn_core
