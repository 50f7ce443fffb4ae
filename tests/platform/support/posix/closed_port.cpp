/*
 * Binds a TCP socket to a loopback port but never listens on it, so the port stays taken while
 * connections to it are refused; the destructor closes the socket and frees the port.
 */
#include "tests/platform/support/closed_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace platform_test {

ClosedPort::ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is still zero here, so bind picks a free one and getsockname reports which.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("no port of 127.0.0.1 could be bound");
  }
  socket_ = fd;
  port_ = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() { ::close(static_cast<int>(socket_)); }

}  // namespace platform_test
