#pragma once
// The local ports a connection opens on 127.0.0.1: whether one is free, and free ones chosen by the system.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "core/base/core_error.h"

namespace vpn_core {

// Succeeds when a listener can be bound on 127.0.0.1 at the port (it is closed again at once); any failure to
// bind is PortBusy.
Result<void> ensure_port_free(std::uint16_t port);
bool port_is_busy(std::uint16_t port);

// A port the system gave a listener that was closed again at once. Failure: Io "поиск свободного порта".
Result<std::uint16_t> find_free_port();
// Two different such ports: the second listener is bound while the first is still open.
Result<std::pair<std::uint16_t, std::uint16_t>> find_two_free_ports();

// How connecting chooses the ports it picks itself: the two above unless a test gives others. A port found free is
// closed again before the core binds it, so another program may take it in between.
struct FreePortPicker {
  std::function<Result<std::uint16_t>()> one = find_free_port;
  std::function<Result<std::pair<std::uint16_t, std::uint16_t>>()> two = find_two_free_ports;
};

}  // namespace vpn_core
