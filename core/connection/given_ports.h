#pragma once
// The ports of 127.0.0.1 the program gives a core to listen on, and the one of them a core that ended at its start
// could not take because another program holds it.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/base/core_error.h"
#include "core/connection/core_process.h"
#include "core/storage/settings.h"

namespace vpn_core {

struct GivenPort {
  std::uint16_t port = 0;
  errors::PortTaken::Use use = errors::PortTaken::Use::Statistics;
  // Chosen by the program, which may choose another; a port of the settings is the user's to change.
  bool chosen = false;
};

// Xray's: the SOCKS and HTTP inbounds (chosen in TUN mode, where nothing outside the program talks to them and a
// busy one is moved) and the statistics listener when there is one.
std::vector<GivenPort> xray_ports(const CoreSettings& settings);

// The given port the output of the ended core says it could not listen on; nothing when it names none of them.
std::optional<errors::PortTaken> taken_port(const CoreProcess& core, std::span<const GivenPort> given);

}  // namespace vpn_core
