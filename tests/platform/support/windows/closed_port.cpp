/*
 * Holds a loopback port with a bound TCP socket that never listens, inside a Winsock session that
 * lasts as long as the object. The socket is closed before the session ends.
 */
#include "tests/platform/support/closed_port.h"

#include <winsock2.h>

#include <stdexcept>

namespace platform_test {

ClosedPort::ClosedPort() {
  WSADATA data{};
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
  const SOCKET fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (fd == INVALID_SOCKET || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The destructor does not run when a constructor throws, so the socket and the session are
    // released here.
    if (fd != INVALID_SOCKET) ::closesocket(fd);
    ::WSACleanup();
    throw std::runtime_error("no port of 127.0.0.1 could be bound");
  }
  socket_ = static_cast<std::intptr_t>(fd);
  port_ = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() {
  ::closesocket(static_cast<SOCKET>(socket_));
  ::WSACleanup();
}

}  // namespace platform_test
