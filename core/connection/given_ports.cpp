/*
 * Lists the local ports handed to a core and matches the busy port named in its output against
 * that list.
 */
#include "core/connection/given_ports.h"

#include <algorithm>

namespace vpn_core {

std::vector<GivenPort> xray_ports(const CoreSettings& settings) {
  using Use = errors::PortTaken::Use;
  const bool tun = settings.mode == ConnectionMode::Tun;
  // In TUN mode both are marked as chosen by the program; the statistics port is marked so in any
  // mode.
  std::vector<GivenPort> ports = {{settings.socks_port, Use::Socks, tun}, {settings.http_port, Use::Http, tun}};
  if (settings.metrics_port) ports.push_back({*settings.metrics_port, Use::Statistics, true});
  return ports;
}

std::optional<errors::PortTaken> taken_port(const CoreProcess& core, std::span<const GivenPort> given) {
  const std::optional<std::uint16_t> in_use = port_in_use(core.tail().lines());
  if (!in_use) return std::nullopt;
  // If two entries share a port number, the earlier one is reported.
  const auto found = std::ranges::find(given, *in_use, &GivenPort::port);
  if (found == given.end()) return std::nullopt;
  return errors::PortTaken{core.name(), found->port, found->use, found->chosen};
}

}  // namespace vpn_core
