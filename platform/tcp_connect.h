#pragma once
// One TCP connection opened under a time limit and closed again at once: how a server's latency is measured.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

namespace platform {

struct TcpConnectFailure {
  enum class Kind { TimedOut, Failed };
  Kind kind = Kind::Failed;
  // The system's own text for the failure (Failed only), for example "Connection refused".
  std::string system_text;
};

// Connects to a numeric IPv4 or IPv6 address ("203.0.113.7", "2001:db8::1", "::ffff:127.0.0.1") and the port,
// waiting at most `limit` for the handshake; nothing is sent, and the connection is closed before returning.
std::expected<void, TcpConnectFailure> connect_tcp_once(const std::string& numeric_address, std::uint16_t port,
                                                        std::chrono::milliseconds limit);

}  // namespace platform
