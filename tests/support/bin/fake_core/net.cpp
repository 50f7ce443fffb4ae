#include "net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "counters.h"

namespace fake_core {

int bind_loopback(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool listen_on(int fd) { return listen(fd, 64) == 0; }

bool is_loopback_destination(std::string_view host) {
  if (host == "localhost" || host == "::1" || host == "[::1]") return true;
  in_addr v4{};
  std::string text(host);
  return inet_pton(AF_INET, text.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

int connect_loopback(const std::string& address, std::uint16_t port) {
  if (!is_loopback_destination(address)) return -1;
  std::string host = address;
  if (host == "localhost") host = "127.0.0.1";
  if (host == "[::1]") host = "::1";
  int fd = -1;
  if (host == "::1") {
    sockaddr_in6 target{};
    target.sin6_family = AF_INET6;
    target.sin6_port = htons(port);
    target.sin6_addr = in6addr_loopback;
    fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) return fd;
  } else {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &target.sin_addr);
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) return fd;
  }
  if (fd >= 0) close(fd);
  return -1;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool read_exact(int fd, void* buffer, std::size_t size) {
  auto* bytes = static_cast<char*>(buffer);
  while (size > 0) {
    ssize_t got = recv(fd, bytes, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

void relay_both_ways(int client, int destination) {
  pollfd fds[2] = {{client, POLLIN, 0}, {destination, POLLIN, 0}};
  char buffer[16384];
  bool open[2] = {true, true};
  while (open[0] || open[1]) {
    fds[0].events = open[0] ? POLLIN : 0;
    fds[1].events = open[1] ? POLLIN : 0;
    if (poll(fds, 2, 1000) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int side = 0; side < 2; ++side) {
      if (!open[side] || !(fds[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = recv(fds[side].fd, buffer, sizeof buffer, 0);
      if (got <= 0) {
        // Half-close: pass the end of stream on and keep reading the other direction.
        open[side] = false;
        shutdown(fds[1 - side].fd, SHUT_WR);
        continue;
      }
      if (!write_all(fds[1 - side].fd, std::string_view(buffer, static_cast<std::size_t>(got)))) return;
      if (side == 0) {
        add_uplink(static_cast<std::uint64_t>(got));
      } else {
        add_downlink(static_cast<std::uint64_t>(got));
      }
    }
  }
}

}  // namespace fake_core
