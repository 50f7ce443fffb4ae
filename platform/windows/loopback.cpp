#include "platform/loopback.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <utility>

#include "platform/windows/winsock_startup.h"

namespace platform {

bool loopback_port_accepts(std::uint16_t port, std::chrono::milliseconds limit) {
  ensure_winsock();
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

namespace platform {
namespace {

std::error_code last_socket_error() { return {WSAGetLastError(), std::system_category()}; }

}  // namespace

std::expected<LoopbackListener, std::error_code> LoopbackListener::open(std::uint16_t port) {
  ensure_winsock();
  SOCKET socket_handle = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket_handle == INVALID_SOCKET) return std::unexpected(last_socket_error());
  LoopbackListener listener(static_cast<std::intptr_t>(socket_handle));
  // No SO_REUSEADDR here: on Windows it would let this socket share a port another program listens on.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket_handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket_handle, 1) != 0) {
    return std::unexpected(last_socket_error());
  }
  return listener;
}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : handle_(std::exchange(other.handle_, static_cast<std::intptr_t>(INVALID_SOCKET))) {}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, static_cast<std::intptr_t>(INVALID_SOCKET));
  }
  return *this;
}

LoopbackListener::~LoopbackListener() { close(); }

void LoopbackListener::close() {
  if (handle_ != static_cast<std::intptr_t>(INVALID_SOCKET)) closesocket(static_cast<SOCKET>(handle_));
  handle_ = static_cast<std::intptr_t>(INVALID_SOCKET);
}

std::expected<std::uint16_t, std::error_code> LoopbackListener::port() const {
  sockaddr_in address{};
  int length = sizeof address;
  if (::getsockname(static_cast<SOCKET>(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::unexpected(last_socket_error());
  }
  return ntohs(address.sin_port);
}

}  // namespace platform
