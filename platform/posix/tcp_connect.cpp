#include "platform/tcp_connect.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

namespace platform {
namespace {

std::unexpected<TcpConnectFailure> failed(int error) {
  return std::unexpected(TcpConnectFailure{TcpConnectFailure::Kind::Failed, std::system_category().message(error)});
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::expected<void, TcpConnectFailure> connect_tcp_once(const std::string& numeric_address, std::uint16_t port,
                                                        std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* answers = nullptr;
  const std::string service = std::to_string(port);
  if (const int status = ::getaddrinfo(numeric_address.c_str(), service.c_str(), &hints, &answers); status != 0) {
    return std::unexpected(TcpConnectFailure{TcpConnectFailure::Kind::Failed, ::gai_strerror(status)});
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(answers, ::freeaddrinfo);

  Descriptor socket(::socket(answers->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.get() < 0) return failed(errno);
  if (::connect(socket.get(), answers->ai_addr, answers->ai_addrlen) == 0) return {};
  if (errno != EINPROGRESS) return failed(errno);

  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd watched{socket.get(), POLLOUT, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return failed(errno);
    if (ready == 0) continue;  // the loop re-reads the clock and ends once the deadline has passed
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return failed(errno);
    if (error != 0) return failed(error);
    return {};
  }
  return std::unexpected(TcpConnectFailure{TcpConnectFailure::Kind::TimedOut, {}});
}

}  // namespace platform
