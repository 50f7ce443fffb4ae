/*
 * Tries to bind listeners on the loopback address, either to test one given port or to collect
 * free ones that the system chooses when asked for port 0. The listeners are local to the
 * functions here, so a returned number describes that moment and reserves nothing.
 */
#include "core/connection/local_ports.h"

#include <vector>

#include "core/base/result.h"
#include "platform/loopback.h"

namespace vpn_core {
namespace {

CoreError search_error(const std::error_code& code) {
  return io_error("поиск свободного порта", IoError::from_error_code(code));
}

// `count` different ports: each listener is bound while the ones before it are still open.
Result<std::vector<std::uint16_t>> find_free_ports(std::size_t count) {
  std::vector<platform::LoopbackListener> held;
  std::vector<std::uint16_t> ports;
  held.reserve(count);
  ports.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto listener = platform::LoopbackListener::open(0);
    // Returning early drops the listeners held so far, so the caller gets either `count` ports or
    // an error.
    if (!listener) return std::unexpected(search_error(listener.error()));
    auto port = listener->port();
    if (!port) return std::unexpected(search_error(port.error()));
    held.push_back(std::move(*listener));
    ports.push_back(*port);
  }
  return ports;
}

}  // namespace

Result<void> ensure_port_free(std::uint16_t port) {
  if (!platform::LoopbackListener::open(port)) return std::unexpected(errors::PortBusy{port});
  return {};
}

// The negation is true when the result holds an error, so a failed bind of whatever cause reads as
// busy.
bool port_is_busy(std::uint16_t port) { return !ensure_port_free(port); }

Result<std::uint16_t> find_free_port() {
  TRY_ASSIGN(std::vector<std::uint16_t> ports, find_free_ports(1));
  return ports.front();
}

Result<std::pair<std::uint16_t, std::uint16_t>> find_two_free_ports() {
  TRY_ASSIGN(std::vector<std::uint16_t> ports, find_free_ports(2));
  return std::pair(ports[0], ports[1]);
}

}  // namespace vpn_core
