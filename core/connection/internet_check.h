#pragma once
// The internet check: one request through the connection's local HTTP inbound, proving that traffic flows through
// the tunnel and measuring how long the answer takes. Its outcome lands in the Status's check state, but only
// while the connection it was started for is still the connected one.

#include <chrono>
#include <cstdint>
#include <string>

#include "core/base/core_error.h"
#include "core/connection/manager.h"

namespace vpn_core {

inline constexpr auto kInternetCheckLimit = std::chrono::seconds(10);
// Any address answering a plain HTTP GET with a 2xx status would do; ORVANE_CONNECTIVITY_CHECK_URL replaces it.
inline constexpr std::string_view kDefaultConnectivityCheckUrl = "http://connectivitycheck.gstatic.com/generate_204";

std::string connectivity_check_url();

// The latency of one check through the HTTP proxy on the port, or why it failed.
Result<std::uint32_t> measure_internet_access(std::uint16_t http_port);

// Runs check_internet in the manager's background group and returns at once.
void spawn_internet_check(Manager& manager, std::uint64_t generation, std::uint16_t http_port);
void check_internet(Manager& manager, std::uint64_t generation, std::uint16_t http_port);

// Marks the check as running and starts a new one; NotConnected unless connected. The outcome comes through the
// status channel.
Result<void> recheck_connection(Manager& manager);

}  // namespace vpn_core
