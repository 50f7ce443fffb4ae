#pragma once
// TCP on 127.0.0.1: whether something accepts connections on a port (how a freshly started core is seen to be
// ready), and listeners held open for a moment (how a port is found free).

#include <chrono>
#include <cstdint>
#include <expected>
#include <system_error>

namespace platform {

// Tries one connection and closes it at once. False on refusal, error, or when `limit` passes first.
bool loopback_port_accepts(std::uint16_t port, std::chrono::milliseconds limit);

// A listening TCP socket on 127.0.0.1, closed when it goes. Address reuse follows what the cores' own listeners
// do on the platform, so a port that a listener here can take is one a core can take too.
class LoopbackListener {
 public:
  // Port 0 lets the system choose a free port.
  static std::expected<LoopbackListener, std::error_code> open(std::uint16_t port);

  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&& other) noexcept;
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();

  // The port the listener is bound to, as the system reports it.
  std::expected<std::uint16_t, std::error_code> port() const;

 private:
  explicit LoopbackListener(std::intptr_t handle) : handle_(handle) {}
  void close();

  std::intptr_t handle_;
};

}  // namespace platform
