#include "platform/loopback.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

namespace platform {

bool loopback_port_accepts(std::uint16_t port, std::chrono::milliseconds limit) {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
  });
  SOCKET socket_handle = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket_handle == INVALID_SOCKET) return false;
  u_long non_blocking = 1;
  ioctlsocket(socket_handle, FIONBIO, &non_blocking);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool accepted = ::connect(socket_handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (!accepted && WSAGetLastError() == WSAEWOULDBLOCK) {
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket_handle, &writable);
    FD_SET(socket_handle, &failed);
    timeval wait{static_cast<long>(limit.count() / 1000), static_cast<long>((limit.count() % 1000) * 1000)};
    accepted = ::select(0, nullptr, &writable, &failed, &wait) > 0 && FD_ISSET(socket_handle, &writable) &&
               !FD_ISSET(socket_handle, &failed);
  }
  closesocket(socket_handle);
  return accepted;
}

}  // namespace platform
