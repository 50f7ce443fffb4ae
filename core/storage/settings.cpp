// The settings record's defaults, load repair, save validation and the core settings derived from it.

#include "core/storage/settings.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "core/base/char_prefix.h"
#include "core/base/text.h"

namespace vpn_core {
namespace {

template <std::size_t N>
bool is_one_of(std::string_view value, const std::string_view (&words)[N]) {
  return std::ranges::find(words, value) != std::end(words);
}

// The upper bound is the type's own maximum, so 0 is the one value that fails.
bool port_usable(std::uint16_t port) { return port >= kPortMin && port <= kPortMax; }

bool ports_usable(const AppSettings& settings) {
  return port_usable(settings.socks_port) && port_usable(settings.http_port) &&
         settings.socks_port != settings.http_port;
}

bool mtu_usable(std::uint32_t mtu) { return mtu >= kMtuMin && mtu <= kMtuMax; }

// Translates the settings' word into sing-box's: "warning" becomes "warn", and "none", which
// TunSettings does not list, becomes "error", the quietest word it has. An unknown word also gives
// "warn".
std::string_view sing_box_log_level(std::string_view level) {
  if (level == "debug" || level == "info" || level == "error") return level;
  if (level == "none") return "error";
  return "warn";
}

CoreError invalid(std::string text) { return errors::InvalidSettings{std::move(text)}; }

}  // namespace

std::string_view connection_mode_word(ConnectionMode mode) { return mode == ConnectionMode::Tun ? "tun" : "proxy"; }

std::string_view routing_mode_word(RoutingMode mode) { return mode == RoutingMode::Global ? "global" : "provider"; }

AppSettings default_settings() { return AppSettings{}; }

TunSettings default_core_settings() { return TunSettings{}; }

void repair_settings(AppSettings& settings) {
  const AppSettings defaults = default_settings();
  // The ports are reset as a pair. Replacing just the bad one could create a clash: with SOCKS 0
  // and HTTP 10808, a default SOCKS port of 10808 would equal the HTTP port.
  if (!ports_usable(settings)) {
    settings.socks_port = defaults.socks_port;
    settings.http_port = defaults.http_port;
  }
  if (!is_one_of(settings.tun_stack, kTunStacks)) settings.tun_stack = defaults.tun_stack;
  // A value out of range goes to the default, not to the nearest limit: 1000 becomes 9000, not
  // 1280.
  if (!mtu_usable(settings.mtu)) settings.mtu = defaults.mtu;
  if (!is_one_of(settings.log_level, kLogLevels)) settings.log_level = defaults.log_level;
  if (!parse_dns_server(settings.dns_remote)) settings.dns_remote = defaults.dns_remote;
  // Parsing is not enough here: the direct resolver looks up the other names, so one given by name
  // would itself need resolving.
  const auto local = parse_dns_server(settings.dns_local);
  if (!local || !dns_server_is_ip(*local)) settings.dns_local = defaults.dns_local;
}

Result<DnsServer> check_local_dns(std::expected<DnsServer, std::string> parsed) {
  if (!parsed) return std::unexpected(invalid(fmt::format("прямой DNS: {}", parsed.error())));
  return std::move(*parsed);
}

// Holds a record to the same rules as repair_settings but refuses instead of replacing. The order
// decides which message the user sees: two zero ports are reported as zero, not as equal. A rule
// added to one of the two functions belongs in the other as well.
Result<void> validate_settings(const AppSettings& settings) {
  if (!port_usable(settings.socks_port) || !port_usable(settings.http_port)) {
    return std::unexpected(invalid(std::string(kZeroPortText)));
  }
  if (settings.socks_port == settings.http_port) return std::unexpected(invalid(std::string(kEqualPortsText)));
  if (!is_one_of(settings.tun_stack, kTunStacks)) {
    return std::unexpected(invalid(fmt::format("неизвестный сетевой стек «{}» — допустимо: {}",
                                               quoted_input(settings.tun_stack), fmt::join(kTunStacks, ", "))));
  }
  if (!mtu_usable(settings.mtu)) return std::unexpected(invalid(fmt::format(kMtuRangeText, kMtuMin, kMtuMax)));
  if (!is_one_of(settings.log_level, kLogLevels)) {
    return std::unexpected(invalid(fmt::format("неизвестный уровень журнала «{}»", quoted_input(settings.log_level))));
  }
  if (auto remote = parse_dns_server(settings.dns_remote); !remote) {
    return std::unexpected(invalid(fmt::format("DNS через туннель: {}", remote.error())));
  }
  auto local = check_local_dns(parse_dns_server(settings.dns_local));
  if (!local) return std::unexpected(std::move(local).error());
  if (!dns_server_is_ip(*local)) {
    return std::unexpected(invalid("прямой DNS должен быть задан IP-адресом: через него разрешаются остальные имена"));
  }
  return {};
}

// Starts from a default-built CoreSettings and copies the stored values over it, so what is not
// assigned here, such as the TUN interface name, keeps its default. The values are not checked
// again; they are expected to have passed repair_settings or validate_settings.
CoreSettings core_settings(const AppSettings& settings, std::span<const std::string> extra_process_names) {
  CoreSettings core;
  core.tun.process_names = default_core_settings().process_names;
  for (const std::string& name : extra_process_names) {
    // The comparison runs against the growing list, so it drops repeats among the extra names as
    // well as the built-in ones: "Xray.exe" is not added beside "xray.exe".
    const bool known = std::ranges::any_of(core.tun.process_names, [&name](const std::string& listed) {
      return equals_ignoring_ascii_case(listed, name);
    });
    if (!known) core.tun.process_names.push_back(name);
  }
  core.tun.stack = settings.tun_stack;
  core.tun.dns_remote = settings.dns_remote;
  core.tun.dns_local = settings.dns_local;
  // The two cores get different words for one setting: a stored "warning" is "warn" here and stays
  // "warning" in core.log_level below.
  core.tun.log_level = sing_box_log_level(settings.log_level);
  core.tun.mtu = settings.mtu;
  core.tun.strict_route = settings.strict_route;
  core.tun.enable_ipv6 = settings.enable_ipv6;

  core.log_level = settings.log_level;
  core.metrics_port.reset();
  core.socks_port = settings.socks_port;
  core.http_port = settings.http_port;
  core.socks_udp = true;
  core.routing_mode = settings.routing_mode;
  core.telegram_via_vpn = settings.telegram_via_vpn;
  core.mode = settings.mode;
  core.traffic_stats = settings.traffic_stats;
  return core;
}

}  // namespace vpn_core
