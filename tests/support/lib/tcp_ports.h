#pragma once
// Two kinds of unhelpful TCP ports on 127.0.0.1 for testing failures without leaving the machine:
// - ClosedPort: bound but not listening, so every connect attempt is refused at once; the port stays reserved
//   for the object's life, so no other test can take it meanwhile.
// - UnansweredPort: a listener that never accepts, whose accept queue is kept full, so the kernel ignores further
//   handshakes and a connect attempt hangs until the client's own limit.
// - OpenPort: a listener that accepts every connection and closes it at once, counting them.
// - LateAnsweringPort: an UnansweredPort that makes room in its accept queue once a given time has passed. The
//   kernel answers a handshake whose first SYN it ignored when the client sends that SYN again (Linux waits
//   1 s for the first repeat), so a connect started before that time completes about 1 s after it began: a
//   server that is really slow to answer the TCP handshake. It answers one waiting client at a time.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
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
  // Closes the connections that keep the queue full and accepts what they left in it: the next handshake
  // (or the next repeat of a waiting one) is answered. Call it once, from one thread.
  void make_room();

 private:
  int listener_ = -1;
  std::vector<int> fillers_;
  std::uint16_t port_ = 0;
};

class OpenPort {
 public:
  OpenPort();
  ~OpenPort();
  OpenPort(const OpenPort&) = delete;
  OpenPort& operator=(const OpenPort&) = delete;

  std::uint16_t port() const { return port_; }
  int accepted() const { return accepted_.load(); }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> accepted_{0};
  std::jthread acceptor_;
};

class LateAnsweringPort {
 public:
  explicit LateAnsweringPort(std::chrono::milliseconds room_after);
  ~LateAnsweringPort();
  LateAnsweringPort(const LateAnsweringPort&) = delete;
  LateAnsweringPort& operator=(const LateAnsweringPort&) = delete;

  std::uint16_t port() const { return full_.port(); }

 private:
  UnansweredPort full_;
  std::jthread drainer_;
};

}  // namespace orvane_test
