#pragma once
// The local ports a connection opens on 127.0.0.1: whether one is free, and free ones chosen by the system.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/base/core_error.h"

namespace vpn_core {

// Succeeds when a listener can be bound on 127.0.0.1 at the port (it is closed again at once); any failure to
// bind is PortBusy.
Result<void> ensure_port_free(std::uint16_t port);
bool port_is_busy(std::uint16_t port);

// A port the system gave a listener that was closed again at once. Failure: Io "поиск свободного порта".
Result<std::uint16_t> find_free_port();
// `count` different such ports: each listener is bound while the ones before it are still open.
Result<std::vector<std::uint16_t>> find_free_ports(std::size_t count);

// How connecting chooses the ports it picks itself (find_free_ports unless a test gives another). A port found free
// is closed again before the core binds it, so another program may take it in between.
using FreePortPicker = std::function<Result<std::vector<std::uint16_t>>(std::size_t count)>;

}  // namespace vpn_core
