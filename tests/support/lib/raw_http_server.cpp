#include "tests/support/lib/raw_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/lib/loopback_address.h"

namespace orvane_test {

namespace {

constexpr std::size_t kMaxRequestHead = 64 * 1024;

// Waits up to the limit for the descriptor to become readable; false on time-out or error.
bool readable(int fd, int limit_ms) {
  pollfd watched{fd, POLLIN, 0};
  return ::poll(&watched, 1, limit_ms) == 1;
}

std::string read_request_head(int fd) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestHead && readable(fd, 5000)) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  return head;
}

void write_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t wrote = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (wrote <= 0) return;  // the client gave up; nothing more to do
    sent += static_cast<std::size_t>(wrote);
  }
}

}  // namespace

RawHttpServer::RawHttpServer(Answer answer, const std::string& address_text, std::uint16_t port)
    : answer_(std::move(answer)), address_(address_text) {
  sockaddr_in address = loopback_address(port);
  socklen_t length = sizeof address;
  if (::inet_pton(AF_INET, address_.c_str(), &address.sin_addr) != 1) {
    throw std::runtime_error("the raw HTTP server was given no IPv4 address: " + address_);
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener_ >= 0) ::close(listener_);
    throw std::runtime_error("the raw HTTP server could not listen on " + address_);
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer() {
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

std::string RawHttpServer::url(const std::string& path) const {
  return "http://" + address_ + ":" + std::to_string(port_) + path;
}

void RawHttpServer::serve() {
  while (!stopping_) {
    if (!readable(listener_, 20)) continue;  // a short poll so that the destructor is never kept waiting
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    ++connections_;
    write_all(connection, answer_(read_request_head(connection)));
    ::shutdown(connection, SHUT_WR);
    ::close(connection);
  }
}

}  // namespace orvane_test
