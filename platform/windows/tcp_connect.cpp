#include "platform/tcp_connect.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>

#include "platform/windows/wide_text.h"
#include "platform/windows/winsock_startup.h"

namespace platform {
namespace {

// FormatMessage's text for a Winsock error, without its closing period and line break.
std::string system_text(int error) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::unique_ptr<wchar_t, decltype(&LocalFree)> owner(buffer, LocalFree);
  if (length == 0 || !buffer) return "ошибка Windows " + std::to_string(error);
  std::string text = from_wide(std::wstring_view(buffer, length));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

std::unexpected<TcpConnectFailure> failed(int error) {
  return std::unexpected(TcpConnectFailure{TcpConnectFailure::Kind::Failed, system_text(error)});
}

class SocketHandle {
 public:
  explicit SocketHandle(SOCKET handle) : handle_(handle) {}
  ~SocketHandle() {
    if (handle_ != INVALID_SOCKET) closesocket(handle_);
  }
  SocketHandle(const SocketHandle&) = delete;
  SocketHandle& operator=(const SocketHandle&) = delete;
  SOCKET get() const { return handle_; }

 private:
  SOCKET handle_;
};

}  // namespace

std::expected<void, TcpConnectFailure> connect_tcp_once(const std::string& numeric_address, std::uint16_t port,
                                                        std::chrono::milliseconds limit) {
  ensure_winsock();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* answers = nullptr;
  const std::string service = std::to_string(port);
  if (const int status = getaddrinfo(numeric_address.c_str(), service.c_str(), &hints, &answers); status != 0) {
    return failed(status);
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(answers, freeaddrinfo);

  SocketHandle socket_handle(::socket(answers->ai_family, SOCK_STREAM, IPPROTO_TCP));
  if (socket_handle.get() == INVALID_SOCKET) return failed(WSAGetLastError());
  if (answers->ai_family == AF_INET6) {
    // Windows sockets are IPv6-only unless told otherwise; an IPv4-mapped address needs the dual-stack form.
    DWORD v6_only = 0;
    setsockopt(socket_handle.get(), IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&v6_only), sizeof v6_only);
  }
  u_long non_blocking = 1;
  if (ioctlsocket(socket_handle.get(), FIONBIO, &non_blocking) != 0) return failed(WSAGetLastError());
  if (::connect(socket_handle.get(), answers->ai_addr, static_cast<int>(answers->ai_addrlen)) == 0) return {};
  if (const int error = WSAGetLastError(); error != WSAEWOULDBLOCK) return failed(error);

  fd_set writable;
  fd_set failures;
  FD_ZERO(&writable);
  FD_ZERO(&failures);
  FD_SET(socket_handle.get(), &writable);
  FD_SET(socket_handle.get(), &failures);
  timeval wait{static_cast<long>(limit.count() / 1000), static_cast<long>((limit.count() % 1000) * 1000)};
  const int ready = ::select(0, nullptr, &writable, &failures, &wait);
  if (ready == 0) return std::unexpected(TcpConnectFailure{TcpConnectFailure::Kind::TimedOut, {}});
  if (ready == SOCKET_ERROR) return failed(WSAGetLastError());
  if (FD_ISSET(socket_handle.get(), &failures)) {
    int error = 0;
    int length = sizeof error;
    getsockopt(socket_handle.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
    return failed(error != 0 ? error : WSAECONNREFUSED);
  }
  return {};
}

}  // namespace platform
