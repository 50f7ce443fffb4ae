#pragma once
// A TCP port of 127.0.0.1 for a program that binds it later (a core started by the code under test, a v2ray
// server). A port the kernel chose with bind(0) and gave back is free only for a moment: the next bind(0) or
// outgoing connection of any process may take it before the program binds it. A ReservedPort avoids both:
// - it lies below the range the kernel hands out for bind(0) and outgoing connections (ip_local_port_range), so
//   nothing takes it unasked;
// - it is held against the other test processes (ctest -j) and the other reservations of this one by a lock on a
//   file named after it, for the object's life;
// - it was free when reserved (a bind test), so no program that stays up holds it.
// The socket is not kept open: whoever the port is for can bind it at any time.

#include <cstdint>

namespace orvane_test {

class ReservedPort {
 public:
  ReservedPort();
  ~ReservedPort();
  ReservedPort(ReservedPort&& other) noexcept;
  ReservedPort& operator=(ReservedPort&& other) noexcept;
  ReservedPort(const ReservedPort&) = delete;
  ReservedPort& operator=(const ReservedPort&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  int lock_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace orvane_test
