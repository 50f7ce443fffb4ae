#include "core/connection/local_ports.h"

#include "core/base/result.h"
#include "platform/loopback.h"

namespace vpn_core {
namespace {

CoreError search_error(const std::error_code& code) {
  return io_error("поиск свободного порта", IoError::from_error_code(code));
}

}  // namespace

Result<void> ensure_port_free(std::uint16_t port) {
  if (!platform::LoopbackListener::open(port)) return std::unexpected(errors::PortBusy{port});
  return {};
}

bool port_is_busy(std::uint16_t port) { return !ensure_port_free(port); }

Result<std::uint16_t> find_free_port() {
  auto listener = platform::LoopbackListener::open(0);
  if (!listener) return std::unexpected(search_error(listener.error()));
  auto port = listener->port();
  if (!port) return std::unexpected(search_error(port.error()));
  return *port;
}

Result<std::pair<std::uint16_t, std::uint16_t>> find_two_free_ports() {
  auto first = platform::LoopbackListener::open(0);
  if (!first) return std::unexpected(search_error(first.error()));
  auto second = platform::LoopbackListener::open(0);
  if (!second) return std::unexpected(search_error(second.error()));
  auto first_port = first->port();
  if (!first_port) return std::unexpected(search_error(first_port.error()));
  auto second_port = second->port();
  if (!second_port) return std::unexpected(search_error(second_port.error()));
  return std::pair{*first_port, *second_port};
}

}  // namespace vpn_core
