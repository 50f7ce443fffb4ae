#pragma once
// The socket address of a TCP port on 127.0.0.1 (port 0: one the system chooses when binding). Header-only, so
// that the benchmarks can use it without the test support library.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>

namespace orvane_test {

inline sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace orvane_test
