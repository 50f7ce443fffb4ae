#pragma once
// Whether something accepts TCP connections on a port of 127.0.0.1: how a freshly started core is seen to be
// ready.

#include <chrono>
#include <cstdint>

namespace platform {

// Tries one connection and closes it at once. False on refusal, error, or when `limit` passes first.
bool loopback_port_accepts(std::uint16_t port, std::chrono::milliseconds limit);

}  // namespace platform
