#pragma once
// A TCP port of 127.0.0.1 on which every connect attempt is refused at once: bound but never listening, so no
// other program can take it while the object lives.

#include <cstdint>

namespace platform_test {

class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  std::intptr_t socket_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace platform_test
