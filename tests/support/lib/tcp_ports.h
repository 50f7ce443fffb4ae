#pragma once
// Two kinds of unhelpful TCP ports on 127.0.0.1 for testing failures without leaving the machine:
// - ClosedPort: bound but not listening, so every connect attempt is refused at once; the port stays reserved
//   for the object's life, so no other test can take it meanwhile.
// - UnansweredPort: a listener that never accepts, whose accept queue is kept full, so the kernel ignores further
//   handshakes and a connect attempt hangs until the client's own limit.

#include <cstdint>
#include <vector>

namespace orvane_test {

class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  int socket_ = -1;
  std::uint16_t port_ = 0;
};

class UnansweredPort {
 public:
  UnansweredPort();
  ~UnansweredPort();
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::vector<int> fillers_;
  std::uint16_t port_ = 0;
};

}  // namespace orvane_test
